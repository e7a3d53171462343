#!/usr/bin/env bash
# The link check passes on the documents, and fails, naming the file and the
# link, for each broken link planted in a copy of them; links that resolve
# by GitHub's heading rules (Chinese headings, punctuation, code spans) pass.
#   check-links-test.sh <source dir>
set -euo pipefail
source_dir="$1"
check_links="$source_dir/scripts/check-links"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# shellcheck source=../tools/planted-cases.sh
source "$source_dir/tests/tools/planted-cases.sh"

run_check() { "$check_links" "$1"; }

fresh_copy() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  cp "$source_dir/README.md" "$work/tree/"
  cp -r "$source_dir/docs" "$work/tree/"
}

"$check_links" "$source_dir" >/dev/null || { echo "the documents themselves fail the link check"; "$check_links" "$source_dir"; exit 1; }

failures=0

# file to plant in | text appended | what the report must name
broken=(
  'README.md|See [nothing](docs/no-such-document.md).|README.md:'
  'README.md|See [nothing](docs/no-such-document.md).|docs/no-such-document.md: no file docs/no-such-document.md'
  'docs/guide.md|An old path: ![RM4620](docs/RM4620.png)|docs/guide.md:'
  'docs/guide.md|An old path: ![RM4620](docs/RM4620.png)|docs/RM4620.png: no file docs/docs/RM4620.png'
  'docs/guide.md|See [counters](troubleshooting.md#the-counter).|troubleshooting.md#the-counter: no heading #the-counter in docs/troubleshooting.md'
  'docs/troubleshooting.md|See [above](#symptoms).|docs/troubleshooting.md:'
  'docs/troubleshooting.md|See [above](#symptoms).|#symptoms: no heading #symptoms in docs/troubleshooting.md'
  'docs/packaging.md|See [the guide](#the-window).|#the-window: no heading #the-window in docs/packaging.md'
  'docs/architecture.md|A link over\n[two\nlines](no-such-file.md).|docs/architecture.md:'
  'docs/architecture.md|A link over\n[two\nlines](no-such-file.md).|no-such-file.md: no file docs/no-such-file.md'
)
plant_each_case append "${broken[@]}"

# A heading renamed under the links that point to it: each of them is named.
fresh_copy
sed -i 's/^## Trends$/## Trend windows/' "$work/tree/docs/guide.md"
if output="$("$check_links" "$work/tree")"; then
  echo "FAIL: renaming the heading 'Trends' passed the check"
  failures=$((failures + 1))
else
  for expected in 'README.md:' 'docs/guide.md:' 'docs/packaging.md:' 'guide.md#trends: no heading #trends in docs/guide.md'; do
    if [[ "$output" != *"$expected"* ]]; then
      echo "FAIL: renaming the heading 'Trends'; expected '$expected' in:"
      echo "$output"
      failures=$((failures + 1))
    fi
  done
fi

# Links that resolve: Chinese headings, punctuation dropped, repeated
# headings numbered, code spans and code blocks are no links.
fresh_copy
cat >>"$work/tree/docs/guide.md" <<'EOF'

## 通讯诊断 (计数)

## The "=" and "~" of `lbl_U_Pa`

## Topics

See [the counters](#通讯诊断-计数), [the flags](#the--and--of-lbl_u_pa),
[the second topics](#topics-1) and [the window](guide.md#the-window).
Not links: `[x](missing.md)` and

```
[y](missing-too.md)
```
EOF
if ! output="$("$check_links" "$work/tree")"; then
  echo "FAIL: links that resolve were reported:"
  echo "$output"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "link check: ${#broken[@]} planted breaks, a renamed heading and resolving links all judged right"
exit "$failures"
