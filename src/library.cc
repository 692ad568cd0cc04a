/*
 * Finds tracks in the user's music folders. library_use fixes the roots, and the first
 * library_search walks them, takes over tags from the saved index for files whose size and time
 * are unchanged, reads the rest on several threads and saves the index again if it differs. All of
 * this lives in one file-wide state without a lock, filled once per run, so library_use has to
 * come before a search. The remaining functions decide whether a track needs the library, gather
 * what it can be matched by, and put the search and its outcome into words.
 */
#include "library.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <utility>

#include "console.h"
#include "location.h"
#include "private_file.h"
#include "tags.h"

namespace {

using json = nlohmann::json;

struct library_state {
  bool in_use = false;
  // Set when the build starts and never cleared, so the folders are walked at most once a run and
  // files added later are not seen until the next.
  bool built = false;
  std::vector<std::string> roots;  // real paths, without a trailing '/'
  // Sorted by path, and left alone once built, so pointers into it stay valid for the rest of the
  // run.
  std::vector<library_file> files;
};

library_state library;

// What the library holds of its files: sound alone, by its name.
const char* const sound_endings[] = {".flac", ".ogg", ".oga", ".opus", ".mp3", ".m4a", ".mp4",
                                     ".aac",  ".wav", ".wma", ".ape",  ".wv",  ".mpc", ".aiff",
                                     ".aif",  ".spx"};

bool is_sound_file(const std::string& name) {
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  // The ending keeps its dot and is lowered before the comparison: "Song.FLAC" gives ".flac". Only
  // the last dot counts, so "a.mp3.part" is no sound file.
  std::string ending = name.substr(dot);
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* known : sound_endings)
    if (ending == known) return true;
  return false;
}

std::string home_folder() {
  const char* home = getenv("HOME");
  return home && *home ? home : "";
}

bool inside(const std::string& path, const std::string& root) {
  // The '/' after the root's length keeps out neighbours that merely share a beginning: "/m/rock"
  // is inside "/m", "/music" is not.
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

bool inside_a_root(const std::string& path) {
  for (const std::string& root : library.roots)
    if (inside(path, root)) return true;
  return false;
}

// Every sound file under `folder`. A link is followed only to what lies in
// the library itself; a FIFO or a device is never opened.
void walk(const std::string& folder, std::set<std::pair<dev_t, ino_t>>& seen,
          std::vector<library_file>& found) {
  DIR* dir = opendir(folder.c_str());
  // A folder that cannot be opened is passed over silently; build reports only on the roots.
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // Besides hidden files this drops "." and "..", without which the walk would go back up.
    if (name.empty() || name[0] == '.') continue;
    std::string path = folder + "/" + name;
    struct stat info;
    // lstat rather than stat, so that a link shows up as a link and its target can be checked
    // before it is followed.
    if (lstat(path.c_str(), &info) != 0) continue;
    if (S_ISLNK(info.st_mode)) {
      char real[PATH_MAX];
      // The closing stat replaces the link's own details with the target's, which the tests below
      // and the stored size and time then use. The path kept is still the link's.
      if (!realpath(path.c_str(), real) || !inside_a_root(real) || stat(real, &info) != 0)
        continue;
    }
    if (S_ISDIR(info.st_mode)) {
      // Device and inode name a folder whatever path leads to it, so a link back to a parent ends
      // here instead of recursing without end.
      if (seen.insert({info.st_dev, info.st_ino}).second) walk(path, seen, found);
    } else if (S_ISREG(info.st_mode) && is_sound_file(name)) {
      library_file file;
      file.path = path;
      file.size = info.st_size;
      file.mtime_ns = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
      found.push_back(std::move(file));
    }
  }
  closedir(dir);
}

// The index of the run before, by path; empty when there is none or it is
// damaged, which is said once.
std::unordered_map<std::string, library_file> read_cache(const std::string& path) {
  std::unordered_map<std::string, library_file> kept;
  if (path.empty()) return kept;
  std::ifstream in(path, std::ios::binary);
  if (!in) return kept;
  std::stringstream text;
  text << in.rdbuf();
  try {
    json doc = json::parse(text.str());
    // An index of another version counts as none, without a message. The row positions below must
    // match the order in write_cache; a new layout needs a new number in both places.
    if (doc.at("version").get<int>() != 1) return kept;
    for (const json& row : doc.at("files")) {
      library_file file;
      file.path = row.at(0).get<std::string>();
      file.size = row.at(1).get<int64_t>();
      file.mtime_ns = row.at(2).get<int64_t>();
      file.title = row.at(3).get<std::string>();
      file.artist = row.at(4).get<std::string>();
      file.album = row.at(5).get<std::string>();
      file.recording_id = row.at(6).get<std::string>();
      file.track_number = row.at(7).get<int64_t>();
      file.length_ms = row.at(8).get<int64_t>();
      kept.emplace(file.path, std::move(file));
    }
  } catch (const json::exception&) {
    say_error("The library's index %s is damaged: it is made again\n",
              clean_text(path.c_str()).c_str());
    // A missing column or a wrong type throws partway through, so the rows already taken are
    // dropped too and every file is read afresh.
    kept.clear();
  }
  return kept;
}

// The index written whole or not at all; a run cut short keeps the old one.
void write_cache(const std::string& path) {
  if (path.empty()) return;
  json rows = json::array();
  for (const library_file& f : library.files)
    rows.push_back({f.path, f.size, f.mtime_ns, f.title, f.artist, f.album, f.recording_id,
                    f.track_number, f.length_ms});
  // Tags that are not UTF-8 are kept as the replacement character.
  std::string text = json{{"version", 1}, {"files", rows}}.dump(-1, ' ', false,
                                                                 json::error_handler_t::replace);
  std::string why;
  write_private_file(path, text, &why);
}

// The tags of `files` that the index does not hold yet, read on every
// core; a progress line on a terminal once it takes longer than a second.
void read_all_tags(std::vector<library_file*>& unread) {
  // next hands out indexes and done counts finished files. Each index goes to one thread only, so
  // the files themselves need no lock.
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  auto work = [&] {
    for (size_t i; (i = next++) < unread.size(); ++done) {
      library_file& file = *unread[i];
      // A file whose tags cannot be read keeps its place with empty texts. It goes into the index
      // like the others, so it is not tried again until its size or time changes.
      if (!read_tags(file)) file.title = file.artist = file.album = "";
    }
  };
  // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1.
  unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::thread> workers;
  // Counting from 1 leaves room for the lead thread: 8 cores give 7 workers and the lead. Up to 64
  // files are left to the lead alone.
  for (unsigned i = 1; i < cores && unread.size() > 64; ++i) workers.emplace_back(work);
  std::thread lead(work);
  auto start = std::chrono::steady_clock::now();
  bool shown = false;
  bool terminal = isatty(STDOUT_FILENO);
  // This thread reads no tags; it only watches the count, so that progress can be shown while the
  // others work.
  while (done < unread.size()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (terminal && std::chrono::steady_clock::now() - start > std::chrono::seconds(1)) {
      say("Reading the library: %zu of %zu files\r", done.load(), unread.size());
      shown = true;
    }
  }
  lead.join();
  for (std::thread& worker : workers) worker.join();
  // Sixty blanks wipe the progress line, and the return puts the cursor back at its start.
  if (shown) say("%*s\r", 60, "");
}

void build() {
  library.built = true;
  std::vector<library_file> found;
  std::set<std::pair<dev_t, ino_t>> seen;
  for (const std::string& root : library.roots) {
    struct stat info;
    // The first check that fails gives the reason. Listing a folder takes read permission, and
    // reaching its entries takes search permission.
    int why = stat(root.c_str(), &info) != 0             ? errno
              : !S_ISDIR(info.st_mode)                    ? ENOTDIR
              : access(root.c_str(), R_OK | X_OK) != 0    ? errno
                                                          : 0;
    if (why != 0) {
      say_error("The library %s cannot be read: %s\n", clean_text(root.c_str()).c_str(),
                strerror(why));
      continue;
    }
    // The set is shared by all roots, so with "/m" and "/m/rock" both given, the files of
    // "/m/rock" are listed once, whichever comes first.
    if (seen.insert({info.st_dev, info.st_ino}).second) walk(root, seen, found);
  }
  // readdir gives names in no fixed order; sorting makes the list the same from run to run.
  std::sort(found.begin(), found.end(),
            [](const library_file& a, const library_file& b) { return a.path < b.path; });
  std::string cache = library_cache_path();
  std::unordered_map<std::string, library_file> kept = read_cache(cache);
  // These point into found, which must not grow or be reordered until the tags are read.
  std::vector<library_file*> unread;
  size_t reused = 0;
  for (library_file& file : found) {
    auto old = kept.find(file.path);
    if (old != kept.end() && old->second.size == file.size && old->second.mtime_ns == file.mtime_ns) {
      file = old->second;
      ++reused;
    } else {
      unread.push_back(&file);
    }
  }
  read_all_tags(unread);
  library.files = std::move(found);
  // The second test catches files that have gone: with 10 rows kept and 9 reused, nothing is
  // unread, yet the index is written again to drop the tenth.
  if (!unread.empty() || reused != kept.size()) write_cache(cache);
}

}  // namespace

std::string music_dir_of(const std::string& user_dirs, const std::string& home) {
  std::istringstream lines(user_dirs);
  std::string line, found;
  while (std::getline(lines, line)) {
    size_t at = line.find_first_not_of(" \t");
    // 14 is the length of "XDG_MUSIC_DIR=". A line starting with '#' fails this test, and of
    // several valid lines the last one wins.
    if (at == std::string::npos || line.compare(at, 14, "XDG_MUSIC_DIR=") != 0) continue;
    std::string value = line.substr(at + 14);
    if (value.size() < 2 || value.front() != '"') continue;
    size_t close = value.find('"', 1);
    if (close == std::string::npos) continue;
    value = value.substr(1, close - 1);
    // With home "/h", "$HOME/Songs" becomes "/h/Songs". The check of the sixth character keeps
    // "$HOMES/x" from being taken for the home folder, and a relative value leaves found as it
    // was.
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
      found = home.empty() ? "" : home + value.substr(5);
    else if (!value.empty() && value[0] == '/')
      found = value;
  }
  // A music folder set to the home folder itself means none.
  if (found == home) return "";
  return found;
}

void library_use(const std::vector<std::string>& given) {
  std::vector<std::string> folders = given;
  if (folders.empty()) {
    std::string home = home_folder();
    std::string config = user_folder("XDG_CONFIG_HOME", ".config");
    std::ifstream in(config.empty() ? "" : config + "/user-dirs.dirs");
    std::stringstream text;
    if (in) text << in.rdbuf();
    std::string music = music_dir_of(text.str(), home);
    if (music.empty() && !home.empty()) music = home + "/Music";
    // A music folder of the desktop's that is not there means no library,
    // and nothing to say about it.
    struct stat info;
    // Returning here leaves in_use false, which turns every later search into an empty answer.
    // Folders given by the user skip this check, and build reports the bad ones.
    if (music.empty() || stat(music.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    folders.push_back(music);
  }
  for (const std::string& folder : folders) {
    char real[PATH_MAX];
    // A folder that is not there yet is kept as written: it says so when
    // it is searched.
    std::string root = realpath(folder.c_str(), real) ? real : folder;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // Roots are real paths where possible because walk compares them with the realpath of each
    // link.
    library.roots.push_back(root);
  }
  library.in_use = !library.roots.empty();
}

bool library_in_use() { return library.in_use; }

library_answer library_search(const wanted_track& wanted) {
  if (!library.in_use) return {};
  if (!library.built) build();
  match_result match = find_in(library.files, library.roots, wanted);
  return {match.file, match.how};
}

std::string library_cache_path() {
  std::string cache = user_folder("XDG_CACHE_HOME", ".cache");
  return cache.empty() ? "" : cache + "/tarvolin/library.json";
}
bool location_may_play(const track_location& location) {
  // A location that was refused counts as one that cannot play, so it does not hold back a search.
  if (!location.where.ok || location.where.uri.empty()) return false;
  if (location.where.uri.rfind("file:", 0) != 0) return true;
  struct stat info;
  return stat(path_of_uri(location.where.uri).c_str(), &info) == 0;
}

bool library_wanted_for(const list_track& track) {
  // Checked first so that no location is looked up on disk when there is no library. A track
  // without locations gets true below.
  if (!library.in_use) return false;
  for (const track_location& location : track.locations)
    if (location_may_play(location)) return false;
  return true;
}

wanted_track wanted_of(const list_track& track) {
  wanted_track wanted;
  for (const track_location& location : track.locations) {
    // The resolved address comes first, and the list's own text stands in where there is none.
    // Whatever yields no path is left out.
    std::string written = !location.where.uri.empty() ? location.where.uri
                          : location.text             ? tidied_text(location.text, false)
                                                      : "";
    std::string path = path_of_uri(written);
    if (!path.empty()) wanted.paths.push_back(path);
  }
  for (const std::string& identifier : track.identifiers) {
    std::string id = recording_id_of(tidied_text(identifier.c_str(), false));
    if (!id.empty()) wanted.recording_ids.push_back(id);
  }
  const track_fields& fields = track.fields;
  // Fields the list does not give are null, and their texts stay empty.
  if (fields.creator) wanted.creator = tidied_text(fields.creator, true);
  if (fields.title) wanted.title = tidied_text(fields.title, true);
  if (fields.album) wanted.album = tidied_text(fields.album, true);
  wanted.duration_ms = fields.duration_hint;
  wanted.track_number = fields.track_number;
  return wanted;
}

std::string looked_for(const wanted_track& wanted) {
  std::vector<std::string> parts;
  if (!wanted.title.empty())
    parts.push_back(wanted.creator.empty() ? wanted.title : wanted.creator + " - " + wanted.title);
  for (const std::string& id : wanted.recording_ids) parts.push_back("recording " + id);
  // Without a '/' find_last_of gives npos, and adding 1 wraps to 0, so the whole name is kept.
  for (const std::string& path : wanted.paths)
    parts.push_back(path.substr(path.find_last_of('/') + 1));
  std::string line;
  for (const std::string& part : parts) line += (line.empty() ? "" : ", ") + part;
  return line.empty() ? "nothing to look for" : line;
}

const char* found_by_name(found_by how) {
  // There is no default, so a compiler can warn when a new value of found_by has no case here.
  switch (how) {
    case found_by::path: return "path";
    case found_by::identifier: return "identifier";
    case found_by::tags: return "tags";
    case found_by::nothing: break;
  }
  return "nothing";
}
