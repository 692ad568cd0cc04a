/*
 * Copies a file's embedded picture into a cache folder and hands back its URL. cover_art_url()
 * names the copy by a hash of its bytes, so a picture seen before is found by name and only has
 * its time renewed. A new one is written, and keep_newest() then prunes by those same times.
 */
#include "cover_art.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "location.h"
#include "private_file.h"
#include "tags.h"

const size_t art_kept = 200;

namespace {

// A name for the bytes: the same picture in a thousand files is one file.
std::string content_name(const std::string& bytes) {
  // Unsigned overflow wraps, as the hash needs; 16 hex digits and the ending null fill `name`.
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  char name[17];
  snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  return name;
}

struct image_kind {
  const char* mime;
  const char* extension;
};

// What panels open by the name's end.
const image_kind image_kinds[] = {
    {"image/jpeg", ".jpg"}, {"image/jpg", ".jpg"},   {"image/png", ".png"},
    {"image/gif", ".gif"},  {"image/webp", ".webp"}, {"image/bmp", ".bmp"},
};

// The match is exact; an unlisted type leaves the cached name without an extension.
std::string extension_of(const std::string& mime) {
  for (const image_kind& kind : image_kinds)
    if (mime == kind.mime) return kind.extension;
  return "";
}

}  // namespace

void keep_newest(const std::string& folder, size_t keep) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::pair<int64_t, std::string>> files;  // last used, name
  while (dirent* entry = readdir(dir)) {
    struct stat info;
    // Hidden names, links and folders are neither counted nor removed.
    if (entry->d_name[0] == '.' ||
        fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode))
      continue;
    files.emplace_back(int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                       entry->d_name);
  }
  // Without this test the unsigned subtraction below would wrap. With 203 files and 200 to keep,
  // the first three after sorting go, the oldest.
  if (files.size() > keep) {
    std::sort(files.begin(), files.end());
    for (size_t i = 0; i < files.size() - keep; ++i)
      unlinkat(dirfd(dir), files[i].second.c_str(), 0);
  }
  closedir(dir);
}

std::string cover_art_url(const std::string& path) {
  embedded_picture picture = read_picture(path);
  std::string cache = user_folder("XDG_CACHE_HOME", ".cache");
  if (picture.bytes.empty() || cache.empty()) return "";
  std::string folder = cache + "/tarvolin/art";
  std::string file = folder + "/" + content_name(picture.bytes) + extension_of(picture.mime);
  // Kept: used now, it is the last to go.
  if (utimensat(AT_FDCWD, file.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) != 0) {
    // Reached when renewing the time failed, as it does for a picture not yet cached.
    std::string why;
    if (!write_private_file(file, picture.bytes, &why)) return "";
    // Only a write adds a file, so only then is the folder pruned.
    keep_newest(folder, art_kept);
  }
  return file_uri(file.c_str());
}
