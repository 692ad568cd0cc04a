#include "folder.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace {

// How far down subfolders are walked, and how many files a folder may
// give: a folder of a whole disk, or a link that loops, is not walked for
// ever.
const int most_depth = 8;
const size_t most_files = 1000000;

// The names of the files libVLC plays that a music folder holds; cover
// pictures, texts and the lists beside them are passed over.
const char* const media_extensions[] = {
    "aac", "aif", "aiff", "alac", "ape", "au",   "avi", "flac", "m4a", "m4b", "mka",
    "mkv", "mov", "mp2",  "mp3",  "mp4", "mpc",  "oga", "ogg",  "ogv", "opus", "spx",
    "wav", "weba", "webm", "wma", "wmv", "wv",
};

bool is_media_name(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const char* extension = name.c_str() + dot + 1;
  for (const char* known : media_extensions)
    if (strcasecmp(extension, known) == 0) return true;
  return false;
}

struct walk_state {
  std::vector<std::string> files;
  std::set<std::pair<dev_t, ino_t>> seen;  // folders walked, against loops
  std::string why;
};

void walk(const std::string& root, const std::string& relative, int depth, walk_state& state) {
  std::string path = relative.empty() ? root : root + "/" + relative;
  DIR* folder = opendir(path.c_str());
  if (!folder) {
    if (depth == 0) state.why = strerror(errno);
    return;
  }
  std::vector<std::string> files, folders;
  while (dirent* entry = readdir(folder)) {
    std::string name = entry->d_name;
    // Hidden entries (a player's caches, a trash) are not music.
    if (name[0] == '.') continue;
    struct stat info;
    if (stat((path + "/" + name).c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode))
      folders.push_back(name);
    else if (S_ISREG(info.st_mode) && is_media_name(name))
      files.push_back(name);
  }
  closedir(folder);
  std::sort(files.begin(), files.end(), natural_less);
  std::sort(folders.begin(), folders.end(), natural_less);
  std::string prefix = relative.empty() ? "" : relative + "/";
  for (const std::string& name : files) {
    if (state.files.size() >= most_files) {
      state.why = "the folder holds more than " + std::to_string(most_files) +
                  " media files; the rest are not played";
      return;
    }
    state.files.push_back(prefix + name);
  }
  if (depth >= most_depth) return;
  for (const std::string& name : folders) {
    struct stat info;
    if (stat((path + "/" + name).c_str(), &info) != 0 ||
        !state.seen.insert({info.st_dev, info.st_ino}).second)
      continue;
    walk(root, prefix + name, depth + 1, state);
  }
}

}  // namespace

bool natural_less(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isdigit(static_cast<unsigned char>(a[i])) && isdigit(static_cast<unsigned char>(b[j]))) {
      // By value: leading zeros aside, the longer run is the larger.
      size_t zi = i, zj = j;
      while (zi < a.size() && a[zi] == '0') ++zi;
      while (zj < b.size() && b[zj] == '0') ++zj;
      size_t ei = zi, ej = zj;
      while (ei < a.size() && isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      if (ei - zi != ej - zj) return ei - zi < ej - zj;
      int order = a.compare(zi, ei - zi, b, zj, ej - zj);
      if (order != 0) return order < 0;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  return a < b;  // "01" and "1": one order still
}

std::vector<std::string> folder_tracks(const std::string& folder, std::string* why) {
  walk_state state;
  struct stat info;
  if (stat(folder.c_str(), &info) == 0) state.seen.insert({info.st_dev, info.st_ino});
  walk(folder, "", 0, state);
  *why = state.why;
  return state.files;
}
