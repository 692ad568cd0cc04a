/*
 * Turns the command line into settings by way of tables that pair an option's name with its
 * handler. Arranging the words puts the path at index 1, which is why the scan begins at 2.
 * Handlers store values with little checking; the loudness values stay text until they are turned
 * into libVLC options, and complaints about them arise there. No state outlives a call: each
 * result is returned or written through a pointer.
 */
#include "options.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>

namespace {

// Steps onto the value even when there is none; index then equals argc, which ends the scan. An
// unreadable number leaves pause_seconds as it was, 4 by default.
void pause_handler(char** argv, int argc, int* index, settings* into) {
  ++*index;
  if (*index < argc) read_decimal(argv[*index], &into->pause_seconds);
}

void wait_handler(char**, int, int*, settings* into) { into->wait_for_enter = true; }

void shuffle_handler(char**, int, int*, settings* into) { into->shuffle = true; }

void repeat_handler(char**, int, int*, settings* into) { into->repeat = true; }

void resume_handler(char**, int, int*, settings* into) { into->resume = true; }

void replaygain_handler(char** argv, int argc, int* index, settings* into) {
  ++*index;
  // "?": given, but without a value.
  into->replaygain = *index < argc && *argv[*index] ? argv[*index] : "?";
}

// The "?" is no number, so a missing or empty value ends in a complaint instead of passing for an
// option that was not given.
void preamp_handler(char** argv, int argc, int* index, settings* into) {
  ++*index;
  into->replaygain_preamp = *index < argc && *argv[*index] ? argv[*index] : "?";
}

void ipc_handler(char** argv, int argc, int* index, settings* into) {
  ++*index;
  if (*index < argc) into->ipc_path = argv[*index];
}

void no_config_handler(char**, int, int*, settings* into) { into->no_config = true; }

// Repeated options add up in the order given, whereas for the other options with a value a later
// one replaces the earlier.
void library_handler(char** argv, int argc, int* index, settings* into) {
  ++*index;
  if (*index < argc) into->libraries.push_back(argv[*index]);
}

void fix_handler(char** argv, int argc, int* index, settings* into) {
  ++*index;
  if (*index < argc) into->fix_path = argv[*index];
}

// start_given records the option itself, even when its value is missing. An unreadable value sets
// 0, the first track.
void start_handler(char** argv, int argc, int* index, settings* into) {
  ++*index;
  into->start_given = true;
  if (*index < argc && !read_decimal(argv[*index], &into->start)) into->start = 0;
}

}  // namespace

// The order of rows matters to the scan. With "--pause --wait" the first handler steps onto
// "--wait", reads no number there, and the next row then matches that same word, so waiting is set
// as well. A row placed above the one that took the value would not see it.
const option_entry full_options[12] = {
    {.name = "--pause", .handler = pause_handler, .takes_value = true},
    {.name = "--wait", .handler = wait_handler, .takes_value = false},
    {.name = "--shuffle", .handler = shuffle_handler, .takes_value = false},
    {.name = "--repeat", .handler = repeat_handler, .takes_value = false},
    {.name = "--start", .handler = start_handler, .takes_value = true},
    {.name = "--resume", .handler = resume_handler, .takes_value = false},
    {.name = "--replaygain", .handler = replaygain_handler, .takes_value = true},
    {.name = "--replaygain-preamp", .handler = preamp_handler, .takes_value = true},
    {.name = "--ipc", .handler = ipc_handler, .takes_value = true},
    {.name = "--no-config", .handler = no_config_handler, .takes_value = false},
    {.name = "--library", .handler = library_handler, .takes_value = true},
    {.name = "--fix", .handler = fix_handler, .takes_value = true},
};

const option_entry pause_options[1] = {
    {.name = "--pause", .handler = pause_handler, .takes_value = true},
};

settings scan_options(int argc, char** argv, const option_entry* table, size_t rows) {
  settings read;
  for (int index = 2; index < argc; ++index) {
    // A handler that consumes a value moves index, so the later rows are
    // compared with that value in the same pass.
    for (size_t row = 0; row < rows && index < argc; ++row)
      if (strcmp(table[row].name, argv[index]) == 0)
        table[row].handler(argv, argc, &index, &read);
  }
  return read;
}

namespace {

// Matches the whole name only; null when no row has it. The pointer leads into the caller's table.
const option_entry* find_option(const std::string& word, const option_entry* table,
                                size_t rows) {
  for (size_t row = 0; row < rows; ++row)
    if (word == table[row].name) return &table[row];
  return nullptr;
}

// compare copes with words shorter than two characters, which are simply unequal.
bool is_option_like(const std::string& word) { return word.compare(0, 2, "--") == 0; }

}  // namespace

std::vector<std::string> arrange_arguments(int argc, char** argv,
                                           const option_entry* table, size_t rows) {
  std::vector<std::string> words(argv, argv + argc);
  // The check for a file lets a list whose own name begins with "--" stay the path.
  bool options_first = argc > 1 && is_option_like(words[1]) && access(argv[1], F_OK) != 0;
  // From the path on, or from argv[1] when the path may come later.
  std::vector<std::string> split(words.begin(), words.begin() + (options_first ? 1 : std::min(argc, 2)));
  // Starts behind what was copied whole, so a path at argv[1] that contains '=' is not split.
  for (size_t i = split.size(); i < words.size(); ++i) {
    // Only the first '=' separates: "--library=/a=b" gives "--library" and "/a=b".
    size_t equals = words[i].find('=');
    const option_entry* option =
        is_option_like(words[i]) && equals != std::string::npos
            ? find_option(words[i].substr(0, equals), table, rows)
            : nullptr;
    // A word such as "--shuffle=1", whose option takes no value, stays in one piece and so matches
    // no row later.
    if (option && option->takes_value) {
      split.push_back(words[i].substr(0, equals));
      split.push_back(words[i].substr(equals + 1));
    } else {
      split.push_back(words[i]);
    }
  }
  if (!options_first) return split;
  // Looks for the path: in "--pause 0 list.xspf --wait" the 0 is skipped as a value, and list.xspf
  // moves to index 1, giving "list.xspf --pause 0 --wait" after the program's name.
  for (size_t i = 1; i < split.size(); ++i) {
    const option_entry* option = find_option(split[i], table, rows);
    if (option) {
      if (option->takes_value) ++i;
      continue;
    }
    if (is_option_like(split[i])) continue;
    // Copied before the erase, which destroys the element. The other words keep their order.
    std::string path = split[i];
    split.erase(split.begin() + static_cast<ptrdiff_t>(i));
    split.insert(split.begin() + 1, path);
    return split;
  }
  // No path among them: the first argument stays the path, as before.
  return std::vector<std::string>(words);
}

// On false *value is untouched, so callers keep their default.
bool read_decimal(const char* text, int32_t* value) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (isspace(*p)) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (!isdigit(*p)) return false;
  // Saturate while reading: a long run of digits must not overflow.
  int64_t magnitude = 0;
  // One above INT32_MAX, the magnitude of INT32_MIN, so that the lowest number can still be read.
  const int64_t limit = int64_t(INT32_MAX) + 1;
  // Further digits are passed over once the limit is reached. The largest step is 2147483647 * 10
  // + 9, which fits easily in 64 bits.
  for (; isdigit(*p); ++p)
    if (magnitude < limit) magnitude = magnitude * 10 + (*p - '0');
  if (magnitude > limit) magnitude = limit;
  int64_t number = negative ? -magnitude : magnitude;
  // Only the positive side needs this: 2147483648 becomes 2147483647, while -2147483648 is already
  // in range.
  if (number > INT32_MAX) number = INT32_MAX;
  *value = static_cast<int32_t>(number);
  return true;
}

std::vector<std::string> loudness_arguments(const settings& chosen, std::string* complaint) {
  std::vector<std::string> arguments;
  // Cleared first, so that an empty complaint afterwards means that nothing was left out.
  complaint->clear();
  if (chosen.replaygain.empty()) {
    if (!chosen.replaygain_preamp.empty())
      *complaint = "--replaygain-preamp: it adds to --replaygain, which is not given";
    return arguments;
  }
  if (chosen.replaygain != "track" && chosen.replaygain != "album") {
    *complaint = "--replaygain: it takes track or album; no gain is applied";
    return arguments;
  }
  arguments.push_back("--audio-replay-gain-mode=" + chosen.replaygain);
  // libVLC lowers a file without tags by 7 dB unless told otherwise.
  arguments.push_back("--audio-replay-gain-default=0");
  arguments.push_back("--audio-replay-gain-peak-protection");
  if (!chosen.replaygain_preamp.empty()) {
    char* end = nullptr;
    // The end pointer shows both failures: at the start, no number was read; before the
    // terminator, text follows, as in "3dB". The test for finite values is needed for NaN, which
    // passes both comparisons with the bounds.
    double db = strtod(chosen.replaygain_preamp.c_str(), &end);
    // libVLC's own bounds for it.
    if (*end != '\0' || end == chosen.replaygain_preamp.c_str() || !std::isfinite(db) ||
        db < -20 || db > 20) {
      *complaint = "--replaygain-preamp: it takes decibels from -20 to 20; 0 is used";
      // The mode, default and peak options already gathered are still returned; only the preamp is
      // dropped.
      return arguments;
    }
    char option[64];
    // At most 33 characters, with "-20.00" as the longest value, so the buffer holds it.
    snprintf(option, sizeof option, "--audio-replay-gain-preamp=%.2f", db);
    arguments.push_back(option);
  }
  return arguments;
}
