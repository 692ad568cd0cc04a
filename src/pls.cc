/*
 * Finds and reads entries by byte offset, keeping nothing between calls. pls_first, pls_after and
 * pls_before scan line by line for a File line and return its offset, or no_entry when none is
 * left. pls_read takes such an offset and fills a text_entry from that line and its neighbours.
 */
#include "pls.h"

#include <strings.h>

namespace {

// The key of a "KeyN=value" line split into its word and number; false
// when the line is no such line.
bool key_of(const std::string& line, std::string* word, std::string* number) {
  size_t equals = line.find('=');
  if (equals == std::string::npos) return false;
  // Walks back over the digits: "File12=a" has its '=' at 6 and stops at 4, giving "File" and
  // "12". "File=a" and "12=a" both fail.
  size_t digits = equals;
  while (digits > 0 && line[digits - 1] >= '0' && line[digits - 1] <= '9') --digits;
  if (digits == equals || digits == 0) return false;
  *word = line.substr(0, digits);
  *number = line.substr(digits, equals - digits);
  return true;
}

bool is_file(const std::string& bytes, size_t at, std::string* number) {
  std::string word;
  return key_of(trimmed_line(bytes, at), &word, number) && strcasecmp(word.c_str(), "File") == 0;
}

size_t file_from(const std::string& bytes, size_t at) {
  std::string number;
  for (; at != no_entry; at = next_line(bytes, at))
    if (is_file(bytes, at, &number)) return at;
  return no_entry;
}

// Cuts at the first '=', so later ones stay in the value. The line must have one, as key_of
// checks.
std::string value_of(const std::string& line) { return trimmed_line(line, line.find('=') + 1); }

// Takes the line's Title or Length into `entry` when it is the entry's.
void take(const std::string& line, const std::string& number, text_entry& entry) {
  std::string word, own;
  if (!key_of(line, &word, &own) || own != number) return;
  // The first title that is not empty wins; an empty one leaves the place open for a later line.
  if (strcasecmp(word.c_str(), "Title") == 0 && !entry.has_title) {
    entry.title = value_of(line);
    entry.has_title = !entry.title.empty();
  } else if (strcasecmp(word.c_str(), "Length") == 0 && entry.length_ms < 0) {
    entry.length_ms = seconds_as_ms(value_of(line));
  }
}

}  // namespace

size_t pls_first(const std::string& bytes) { return bytes.empty() ? no_entry : file_from(bytes, 0); }

size_t pls_after(const std::string& bytes, size_t at) {
  return file_from(bytes, next_line(bytes, at));
}

size_t pls_before(const std::string& bytes, size_t at) {
  std::string number;
  for (at = line_before(bytes, at); at != no_entry; at = line_before(bytes, at))
    if (is_file(bytes, at, &number)) return at;
  return no_entry;
}

text_entry pls_read(const std::string& bytes, size_t at) {
  text_entry entry;
  std::string number, other;
  std::string line = trimmed_line(bytes, at);
  is_file(bytes, at, &number);
  entry.location = value_of(line);
  // Lines after the File line are taken first, so they win over those before it.
  for (size_t next = next_line(bytes, at); next != no_entry && !is_file(bytes, next, &other);
       next = next_line(bytes, next))
    take(trimmed_line(bytes, next), number, entry);
  for (size_t before = line_before(bytes, at);
       before != no_entry && !is_file(bytes, before, &other); before = line_before(bytes, before))
    take(trimmed_line(bytes, before), number, entry);
  return entry;
}
