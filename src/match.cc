/*
 * Finds the library file that stands for a wanted track by trying three tests in turn, from the
 * most telling to the least: path tail, recording id, folded tags. find_in stops at the first test
 * that gives a file; a test that finds none, or cannot decide, hands on to the next. The tag test
 * leans on the text helpers: next_code decodes UTF-8 for folded, and without_version_note cuts
 * titles before they are folded. No state is kept between calls, and a result points into the
 * caller's vector, so it holds only while that vector is unchanged.
 */
#include "match.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <unordered_map>

namespace {

// The base letter of each Latin-1 and Latin Extended-A letter, from
// U+00C0: what "é" is to one who types "e". Zero: no letter of its own.
const char latin_bases[] =
    "AAAAAAACEEEEIIII"  // U+00C0
    "DNOOOOO\0OUUUUYTs"  // U+00D0 (U+00D7 is the multiplication sign)
    "aaaaaaaceeeeiiii"  // U+00E0
    "dnooooo\0ouuuuyty"  // U+00F0 (U+00F7 is the division sign)
    "AaAaAaCcCcCcCcDd"  // U+0100
    "DdEeEeEeEeEeGgGg"  // U+0110
    "GgGgHhHhIiIiIiIi"  // U+0120
    "IiJjJjKkkLlLlLlL"  // U+0130
    "lLlNnNnNnnNnOoOo"  // U+0140
    "OoOoRrRrRrSsSsSs"  // U+0150
    "SsTtTtTtUuUuUuUu"  // U+0160
    "UuUuWwYyYZzZzZzs";  // U+0170

// What a byte that begins no UTF-8 character is taken for.
const uint32_t not_a_character = 0xfffd;

// Decodes the UTF-8 character at `at`, moving past it.
uint32_t next_code(const std::string& text, size_t* at) {
  // `*at` must be below the text's size. A malformed or cut-off character moves on by one byte
  // only, so the byte after it is read afresh and a good letter behind a bad byte is kept.
  unsigned char c = static_cast<unsigned char>(text[*at]);
  int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
  if (c >= 0x80 && (extra == 0 || *at + extra >= text.size())) {
    ++*at;
    return not_a_character;
  }
  if (extra == 0) {
    ++*at;
    return c;
  }
  // The lead byte keeps fewer payload bits the longer the character is. "é" is C3 A9: extra is 1,
  // C3 & 1F gives 3, and 3 << 6 | 29 gives E9.
  uint32_t code = c & (0x3f >> extra);
  for (int i = 1; i <= extra; ++i) {
    unsigned char more = static_cast<unsigned char>(text[*at + i]);
    if ((more & 0xc0) != 0x80) {
      ++*at;
      return not_a_character;
    }
    code = (code << 6) | (more & 0x3f);
  }
  *at += extra + 1;
  return code;
}

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// Works on the folded note, so case and brackets do not matter and "Remastered" counts by its
// beginning.
bool is_version_note(const std::string& note) {
  std::string lower = folded(note);
  return contains(lower, "remaster") || contains(lower, "remix") || contains(lower, "live");
}

// Empty parts are dropped, so leading, doubled and trailing slashes make no difference: "/a//b/"
// gives "a" and "b".
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at < path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// The path of `file` below the root it lies in, as components.
std::vector<std::string> below_root(const std::string& path, const std::vector<std::string>& roots) {
  // The slash asked for after the root keeps "/music" from claiming "/music2/x". A file under no
  // root is compared by its whole path.
  for (const std::string& root : roots)
    if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
        path[root.size()] == '/')
      return components(path.substr(root.size()));
  return components(path);
}

std::string file_name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

match_result by_path(const std::vector<library_file>& files, const std::vector<std::string>& roots,
                     const wanted_track& wanted) {
  // Only files with the wanted file name can share a tail with it, so the index spares comparing
  // each path with the whole library.
  std::unordered_map<std::string, std::vector<const library_file*>> by_name;
  for (const library_file& file : files) by_name[file_name(file.path)].push_back(&file);
  const library_file* best = nullptr;
  size_t best_length = 0;
  bool tied = false;
  for (const std::string& path : wanted.paths) {
    std::vector<std::string> asked = components(path);
    if (asked.empty()) continue;
    auto found = by_name.find(asked.back());
    if (found == by_name.end()) continue;
    for (const library_file* file : found->second) {
      std::vector<std::string> have = below_root(file->path, roots);
      size_t length = 0;
      // Counts equal components from the end: Artist/Album/01.flac against old/Album/01.flac gives
      // 2. The file name alone, a length of 1, is enough when no other file ties with it.
      while (length < have.size() && length < asked.size() &&
             have[have.size() - 1 - length] == asked[asked.size() - 1 - length])
        ++length;
      if (length > best_length) {
        // A longer tail also settles any tie among shorter ones.
        best = file;
        best_length = length;
        tied = false;
      } else if (length == best_length && file != best) {
        // The same file reached again through another of the track's paths is no tie, hence the
        // test against `best`.
        tied = true;
      }
    }
  }
  // Two files as near as each other: the path cannot tell which.
  if (!best || tied) return {};
  return {found_by::path, best};
}

// The track's ids are tried in their order, and the first file carrying one is taken; unlike
// paths, duplicates here are no tie. The comparison is exact, so both sides must be in lower case.
match_result by_identifier(const std::vector<library_file>& files, const wanted_track& wanted) {
  for (const std::string& id : wanted.recording_ids)
    for (const library_file& file : files)
      if (!file.recording_id.empty() && file.recording_id == id) return {found_by::identifier, &file};
  return {};
}

// A difference of exactly this much still passes.
const int64_t duration_slack_ms = 3000;

match_result by_tags(const std::vector<library_file>& files, const wanted_track& wanted) {
  if (wanted.title.empty() || wanted.creator.empty()) return {};
  std::string title = folded(without_version_note(wanted.title));
  std::string creator = folded(wanted.creator);
  std::string album = folded(wanted.album);
  const library_file* best = nullptr;
  // Better is smaller: the album unknown, how far the length is off, and
  // the track number unlike the list's.
  auto rank = [&](const library_file& file) {
    // The tuple compares left to right, so a later part counts only when the earlier ones are
    // equal.
    bool album_unknown = !album.empty() && file.album.empty();
    // With either length unknown the file ranks as if it were 3000 ms off, the worst that passes
    // the filter below: a file known to be 1000 ms off beats it.
    int64_t off = wanted.duration_ms >= 0 && file.length_ms >= 0
                      ? std::llabs(file.length_ms - wanted.duration_ms)
                      : duration_slack_ms;
    bool number_unlike = wanted.track_number >= 0 && file.track_number != wanted.track_number;
    return std::make_tuple(album_unknown, off, number_unlike);
  };
  for (const library_file& file : files) {
    if (folded(file.artist) != creator || folded(without_version_note(file.title)) != title)
      continue;
    // Only two known albums can disagree; a file without one stays in, ranked lower.
    if (!album.empty() && !file.album.empty() && folded(file.album) != album) continue;
    if (wanted.duration_ms >= 0 && file.length_ms >= 0 &&
        std::llabs(file.length_ms - wanted.duration_ms) > duration_slack_ms)
      continue;
    // Strictly smaller, so of files that rank the same the first in the list stays.
    if (!best || rank(file) < rank(*best)) best = &file;
  }
  if (!best) return {};
  return {found_by::tags, best};
}

}  // namespace

// A separator is only remembered in `space` and written before the next letter, which leaves no
// space at either end: " Beyoncé - Don't!" becomes "beyonce dont".
std::string folded(const std::string& text) {
  std::string out;
  bool space = false;
  for (size_t at = 0; at < text.size();) {
    size_t start = at;
    uint32_t code = next_code(text, &at);
    char base = 0;
    if (code < 0x80) {
      base = static_cast<char>(code);
    } else if (code == 0xdf) {
      // "ß" is written "ss" by one who has no key for it.
      if (space && !out.empty()) out += ' ';
      space = false;
      out += "ss";
      continue;
    } else if (code >= 0xc0 && code < 0xc0 + sizeof latin_bases - 1) {
      // The table's zeros, at the multiplication and division signs, are not alphanumeric and so
      // part words below as punctuation does.
      base = latin_bases[code - 0xc0];
    } else if (code == not_a_character || (code >= 0x80 && code < 0xc0)) {
      base = ' ';  // Latin-1's signs and punctuation, or no character
    } else {
      // A letter of another script stays as it is written.
      if (space && !out.empty()) out += ' ';
      space = false;
      out.append(text, start, at - start);
      continue;
    }
    if (std::isalnum(static_cast<unsigned char>(base))) {
      if (space && !out.empty()) out += ' ';
      space = false;
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(base)));
    } else if (base != '\'') {
      // "Don't" is "dont": an apostrophe parts no words.
      space = true;
    }
  }
  return out;
}

// Takes off one note a round until none is left: "Song (Live) [Remastered 2011]" becomes "Song
// (Live)", then "Song".
std::string without_version_note(const std::string& title) {
  std::string text = title;
  for (;;) {
    size_t end = text.find_last_not_of(" \t");
    if (end == std::string::npos) return text;
    text.erase(end + 1);
    char close = text.back();
    if (close == ')' || close == ']') {
      // An opening bracket at position 0 is left alone, so a title that is nothing but a note does
      // not become empty.
      size_t open = text.find_last_of(close == ')' ? '(' : '[');
      if (open != std::string::npos && open > 0 && is_version_note(text.substr(open))) {
        text.erase(open);
        continue;
      }
    }
    // Also reached when the closing bracket held no note: "Song - Live (Paris)" is cut at the
    // dash.
    size_t dash = text.rfind(" - ");
    if (dash != std::string::npos && dash > 0 && is_version_note(text.substr(dash + 3))) {
      text.erase(dash);
      continue;
    }
    return text;
  }
}

std::string recording_id_of(const std::string& identifier) {
  static const char* const prefixes[] = {"https://musicbrainz.org/recording/",
                                         "http://musicbrainz.org/recording/"};
  for (const char* prefix : prefixes) {
    std::string start = prefix;
    if (identifier.compare(0, start.size(), start) != 0) continue;
    std::string id = identifier.substr(start.size());
    // With no such character the position is npos, which min brings down to the size, and nothing
    // is erased.
    id.erase(std::min(id.find_first_of("?#/ \t\r\n"), id.size()));
    // A recording id is a UUID, whose text is 36 characters long with its dashes.
    if (id.size() != 36) return "";
    for (char& c : id) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-') return "";
    }
    return id;
  }
  return "";
}

match_result find_in(const std::vector<library_file>& files, const std::vector<std::string>& roots,
                     const wanted_track& wanted) {
  match_result found = by_path(files, roots, wanted);
  if (found.file) return found;
  found = by_identifier(files, wanted);
  if (found.file) return found;
  return by_tags(files, wanted);
}
