// The lines of a CSV file: a stream of chunks cut into lines, each line split
// into its fields. Plain C++, no Qt; nothing here knows what the fields mean.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace history {

// One line split at its commas; a field in double quotes may hold commas and
// doubled quotes. False when a quote is not closed on the line or the line has
// more than `maxFields` fields. The texts of quoted fields are kept in
// `unquoted`, which `fields` then point into.
bool SplitLine(std::string_view line, std::size_t maxFields, std::vector<std::string_view>& fields,
               std::deque<std::string>& unquoted);

// What a LineCutter hands its lines to. Either call returns false once
// reading must stop.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // One line without its newline.
  virtual bool Line(std::string_view line) = 0;
  // A line longer than the limit, of which nothing was kept.
  virtual bool Overlong() = 0;
};

// Cuts a stream of chunks into lines for a LineSink, keeping at most the
// limit of one line: the rest of a longer line is passed over unread.
class LineCutter {
 public:
  LineCutter(LineSink& sink, std::size_t maxLineBytes) : sink_(sink), maxLineBytes_(maxLineBytes) {}

  // False once the sink says stop.
  bool Feed(std::string_view chunk);
  // The last line, when the file does not end with a newline.
  bool Finish();

 private:
  bool EndLine(std::string_view piece);

  LineSink& sink_;
  std::size_t maxLineBytes_;
  std::string partial_;  // the start of a line that goes on in the next chunk
  bool overlong_ = false;
};

}  // namespace history
