# Shared by the tests of the project's own checks (sourced, not run): plants
# one fault at a time in a fresh copy of the tree and expects the check to
# fail with a message naming it.
#
# The sourcing script defines
#   fresh_copy       makes "$work/tree" a clean copy of what the check reads
#   run_check <dir>  runs the check on <dir>, printing its report
# and sets `work` (a scratch directory) and `failures` (a count).
#
#   plant_each_case <how> 'file|text planted|what the report must name' ...
# where <how> is "append" (the text after an empty line, \n for line breaks)
# or "line" (the text as one line).
plant_each_case() {
  local how="$1"; shift
  local entry target planted expected output
  for entry in "$@"; do
    IFS='|' read -r target planted expected <<<"$entry"
    fresh_copy
    case "$how" in
      append) printf '\n%b\n' "$planted" >>"$work/tree/$target" ;;
      line) printf '%s\n' "$planted" >>"$work/tree/$target" ;;
    esac
    if output="$(run_check "$work/tree")"; then
      echo "FAIL: planting '$planted' in $target passed the check"
      failures=$((failures + 1))
    elif [[ "$output" != *"$expected"* ]]; then
      echo "FAIL: planting '$planted' in $target; expected '$expected' in:"
      echo "$output"
      failures=$((failures + 1))
    fi
  done
}
