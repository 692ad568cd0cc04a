/*
 * Walks an M3U list by byte offsets with nothing kept between calls: a place is the offset of an
 * entry's line, and no_entry stands for past either end. Going forward and going back skip blank
 * lines and lines starting with '#' by the same test, so both stop on the same entries. Reading an
 * entry takes its line as the location, then looks back through the comments above it for a length
 * and title.
 */
#include "m3u.h"

#include <cstring>

namespace {

bool is_entry(const std::string& bytes, size_t at) {
  std::string line = trimmed_line(bytes, at);
  return !line.empty() && line[0] != '#';
}

// The first entry from the line at `at` on.
size_t entry_from(const std::string& bytes, size_t at) {
  for (; at != no_entry; at = next_line(bytes, at))
    if (is_entry(bytes, at)) return at;
  return no_entry;
}

// What "#EXTINF:length attributes,title" says; the title begins after the
// first comma outside the quoted attribute values.
void read_extinf(const std::string& line, text_entry& entry) {
  std::string rest = line.substr(strlen("#EXTINF:"));
  entry.length_ms = seconds_as_ms(rest);
  bool quoted = false;
  size_t comma = std::string::npos;
  // In `215 id="a,b",Ann - Sea` the quoted comma is passed over; the next one leaves "Ann - Sea",
  // split below into creator "Ann" and title "Sea".
  for (size_t i = 0; i < rest.size() && comma == std::string::npos; ++i) {
    if (rest[i] == '"') quoted = !quoted;
    if (rest[i] == ',' && !quoted) comma = i;
  }
  if (comma == std::string::npos) return;
  std::string title = trimmed_line(rest, comma + 1);
  if (title.empty()) return;
  size_t dash = title.find(" - ");
  if (dash != std::string::npos && dash > 0 && dash + 3 < title.size()) {
    entry.creator = title.substr(0, dash);
    entry.has_creator = true;
    title = title.substr(dash + 3);
  }
  entry.title = title;
  entry.has_title = true;
}

}  // namespace

size_t m3u_first(const std::string& bytes) { return bytes.empty() ? no_entry : entry_from(bytes, 0); }

size_t m3u_after(const std::string& bytes, size_t at) {
  return entry_from(bytes, next_line(bytes, at));
}

size_t m3u_before(const std::string& bytes, size_t at) {
  for (at = line_before(bytes, at); at != no_entry; at = line_before(bytes, at))
    if (is_entry(bytes, at)) return at;
  return no_entry;
}

text_entry m3u_read(const std::string& bytes, size_t at) {
  text_entry entry;
  entry.location = trimmed_line(bytes, at);
  // The nearest #EXTINF among the comments since the entry before.
  for (size_t line = line_before(bytes, at); line != no_entry; line = line_before(bytes, line)) {
    // An #EXTINF above this line belongs to the entry before; without the stop, an entry with none
    // would borrow it.
    if (is_entry(bytes, line)) break;
    std::string text = trimmed_line(bytes, line);
    if (text.compare(0, 8, "#EXTINF:") == 0) {
      read_extinf(text, entry);
      break;
    }
  }
  return entry;
}
