/*
 * Turns a small text file of `name = value` lines into the words a command line would have held.
 * config_words reads the file whole, cuts it into lines and looks each name up in config_rows; the
 * kind found there tells take how to check the value and which words to append. A line that fails
 * adds no words and is reported with its number, and reading goes on with the next. Words keep the
 * order of the lines.
 */
#include "config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "options.h"
#include "private_file.h"

namespace {

enum class value_kind { number, flag, loudness, decibels, path };

// The options a config file may set, by their long names.
struct config_row {
  const char* name;
  value_kind kind;
};

// Names stand here without their dashes, which take puts in front. The kind decides both the check
// and whether a value word follows.
const config_row config_rows[] = {
    {"pause", value_kind::number},         {"shuffle", value_kind::flag},
    {"repeat", value_kind::flag},          {"resume", value_kind::flag},
    {"replaygain", value_kind::loudness},  {"replaygain-preamp", value_kind::decibels},
    {"ipc", value_kind::path},             {"library", value_kind::path},
};

// A config file is a few lines: one far larger is no config file.
const long most_config_bytes = 64 * 1024;

std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  // The + 1 counts the last kept character: " a b " has first 1 and last 3, so three characters
  // are taken.
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool is_yes(const std::string& v) { return v == "yes" || v == "true" || v == "on" || v == "1"; }
bool is_no(const std::string& v) { return v == "no" || v == "false" || v == "off" || v == "0"; }

// The words of one line's option, or why it cannot be taken.
std::string take(const config_row& row, const std::string& value,
                 std::vector<std::string>* words) {
  // Each case checks before it appends, so a returned reason means that `words` is unchanged.
  std::string option = std::string("--") + row.name;
  switch (row.kind) {
    case value_kind::number: {
      int32_t n;
      if (!read_decimal(value.c_str(), &n)) return "\"" + value + "\" is no number";
      words->insert(words->end(), {option, value});
      return "";
    }
    case value_kind::flag:
      if (is_yes(value)) {
        words->push_back(option);
        return "";
      }
      // A no is valid but adds no word: the option is simply not given.
      return is_no(value) ? "" : "\"" + value + "\" is neither yes nor no";
    case value_kind::loudness:
      if (value != "track" && value != "album") return "\"" + value + "\" is neither track nor album";
      words->insert(words->end(), {option, value});
      return "";
    case value_kind::decibels: {
      char* end = nullptr;
      // strtod reports a number out of range through errno but never clears it, so an older error
      // would count against this value.
      errno = 0;
      strtod(value.c_str(), &end);
      if (value.empty() || *end || errno) return "\"" + value + "\" is no number of dB";
      words->insert(words->end(), {option, value});
      return "";
    }
    case value_kind::path: {
      if (value.empty()) return "no path";
      // With HOME unset or empty the path keeps its ~ as written. Otherwise only the ~ is
      // replaced: with HOME=/home/u, ~/x becomes /home/u/x.
      const char* home = getenv("HOME");
      // As a shell would read it: ~/ is the home folder.
      std::string path = value.rfind("~/", 0) == 0 && home && *home
                             ? std::string(home) + value.substr(1)
                             : value;
      words->insert(words->end(), {option, path});
      return "";
    }
  }
  return "";
}

}  // namespace

std::string config_path() {
  std::string config = user_folder("XDG_CONFIG_HOME", ".config");
  return config.empty() ? "" : config + "/tarvolin/config";
}

std::vector<std::string> config_words(const std::string& path) {
  std::vector<std::string> words;
  FILE* file = path.empty() ? nullptr : fopen(path.c_str(), "re");
  if (!file) {
    // A missing file is normal and stays silent.
    if (!path.empty() && errno != ENOENT)
      say_error("%s: %s; no config is read\n", clean_text(path.c_str()).c_str(), strerror(errno));
    return words;
  }
  std::string text;
  char chunk[4096];
  size_t got;
  // Sixteen full chunks make exactly 65536 bytes, which still passes, so a seventeenth read finds
  // out whether there is more.
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0 &&
         text.size() <= static_cast<size_t>(most_config_bytes))
    text.append(chunk, got);
  fclose(file);
  if (text.size() > static_cast<size_t>(most_config_bytes)) {
    say_error("%s: longer than 64 KiB; no config is read\n", clean_text(path.c_str()).c_str());
    return words;
  }
  size_t at = 0;
  // Blank and comment lines are counted too, so the number reported matches an editor's.
  for (int number = 1; at < text.size(); ++number) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    // A # starts a comment anywhere, even inside a value.
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    line = trimmed(line);
    if (line.empty()) continue;
    std::string why;
    size_t equals = line.find('=');
    std::string name = trimmed(line.substr(0, equals));
    const config_row* row = nullptr;
    for (const config_row& r : config_rows)
      if (name == r.name) row = &r;
    // This test comes first: without an "=", `equals + 1` would wrap to 0 and take the whole line
    // as the value.
    if (equals == std::string::npos)
      why = "no \"=\"";
    else if (!row)
      why = "no option \"" + name + "\"";
    else
      why = take(*row, trimmed(line.substr(equals + 1)), &words);
    if (!why.empty())
      say_error("%s:%d: %s; the line is passed over\n", clean_text(path.c_str()).c_str(), number,
                clean_text(why.c_str()).c_str());
  }
  return words;
}
