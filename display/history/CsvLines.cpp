/*
 * Cuts chunks into lines and lines into fields, copying text only where it must. Feed carries an
 * unfinished line over in partial_ and passes each completed one through EndLine to the sink;
 * Finish belongs after the last chunk. SplitLine is independent of that state, but its fields
 * point into the line or into the unquoted texts, so both must outlive them.
 */
#include "display/history/CsvLines.h"

namespace history {

// The unquoted texts live in a deque: adding one must not move the others,
// which earlier fields still point into.
bool SplitLine(std::string_view line, std::size_t maxFields, std::vector<std::string_view>& fields,
               std::deque<std::string>& unquoted) {
  fields.clear();
  std::size_t used = 0;  // entries of `unquoted` in use
  std::size_t pos = 0;
  while (true) {
    if (fields.size() == maxFields) return false;
    if (pos < line.size() && line[pos] == '"') {
      // Entries left from an earlier line are reused, which overwrites the texts that line's
      // quoted fields point to.
      if (used == unquoted.size()) unquoted.emplace_back();
      std::string& text = unquoted[used++];
      text.clear();
      ++pos;
      while (true) {
        const std::size_t quote = line.find('"', pos);
        if (quote == std::string_view::npos) return false;
        text.append(line.substr(pos, quote - pos));
        pos = quote + 1;
        // A doubled quote stands for one quote and the field goes on: "a""b" reads as a"b.
        if (pos < line.size() && line[pos] == '"') {
          text.push_back('"');
          ++pos;
          continue;
        }
        break;
      }
      fields.push_back(text);
      if (pos == line.size()) return true;
      if (line[pos] != ',') return false;  // text after the closing quote
      ++pos;
    } else {
      const std::size_t comma = line.find(',', pos);
      if (comma == std::string_view::npos) {
        // After a trailing comma pos equals the line's size and this adds an empty field, so "a,"
        // has two fields and an empty line has one.
        fields.push_back(line.substr(pos));
        return true;
      }
      fields.push_back(line.substr(pos, comma - pos));
      pos = comma + 1;
    }
  }
}

bool LineCutter::Feed(std::string_view chunk) {
  while (!chunk.empty()) {
    const std::size_t newline = chunk.find('\n');
    const std::string_view piece = chunk.substr(0, newline);
    if (!overlong_ && partial_.size() + piece.size() > maxLineBytes_) {
      overlong_ = true;
      // Swapping releases the storage, which clear would keep.
      std::string().swap(partial_);
    }
    if (newline == std::string_view::npos) {
      if (!overlong_) partial_.append(piece);
      return true;
    }
    if (!EndLine(piece)) return false;
    chunk.remove_prefix(newline + 1);
  }
  return true;
}

bool LineCutter::Finish() {
  if (overlong_) return sink_.Overlong();
  return partial_.empty() || sink_.Line(partial_);
}

bool LineCutter::EndLine(std::string_view piece) {
  bool go = false;
  if (overlong_) {
    go = sink_.Overlong();
  } else if (partial_.empty()) {
    go = sink_.Line(piece);  // whole within the chunk: no copy
  } else {
    partial_.append(piece);
    go = sink_.Line(partial_);
  }
  // The sink's view may point into partial_, so it holds only during the call.
  partial_.clear();
  overlong_ = false;
  return go;
}

}  // namespace history
