#include "content.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

namespace {

// Formats whose first bytes say what they are, libVLC's demuxer for each,
// and the names such files carry, between spaces.
struct content_kind {
  const char* magic;
  size_t magic_at;
  const char* demux;
  const char* extensions;
};

const content_kind kinds[] = {
    {.magic = "OggS", .magic_at = 0, .demux = "ogg",
     .extensions = " ogg oga ogv opus spx ogx "},
    {.magic = "fLaC", .magic_at = 0, .demux = "flac", .extensions = " flac "},
    {.magic = "\x1A\x45\xDF\xA3", .magic_at = 0, .demux = "mkv",
     .extensions = " mkv mka webm mk3d "},
    {.magic = "ftyp", .magic_at = 4, .demux = "mp4",
     .extensions = " mp4 m4a m4v m4b mov 3gp 3g2 "},
};

int hex_value(char c) {
  return isdigit(static_cast<unsigned char>(c)) ? c - '0' : (tolower(c) - 'a' + 10);
}

// The local path of a file:// URI with an empty or local host, or empty.
std::string local_path(const std::string& uri) {
  std::string rest;
  if (strncasecmp(uri.c_str(), "file:///", 8) == 0)
    rest = uri.substr(7);
  else if (strncasecmp(uri.c_str(), "file://localhost/", 17) == 0)
    rest = uri.substr(16);
  else
    return "";
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
        isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
      path += static_cast<char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2]));
      i += 2;
    } else {
      path += rest[i];
    }
  }
  return path;
}

}  // namespace

std::string demux_by_content(const std::string& uri) {
  std::string path = local_path(uri);
  if (path.empty() || path.find('\0') != std::string::npos) return "";
  // Not blocking: the name may stand for a pipe nobody writes.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "";
  char head[8] = {};
  struct stat info;
  bool read_it = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                 pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
  close(fd);
  if (!read_it) return "";
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  std::string extension =
      dot == std::string::npos || (slash != std::string::npos && dot < slash)
          ? ""
          : path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  for (const content_kind& kind : kinds) {
    if (memcmp(head + kind.magic_at, kind.magic, strlen(kind.magic)) != 0) continue;
    bool named_so = !extension.empty() &&
                    strstr(kind.extensions, (" " + extension + " ").c_str()) != nullptr;
    return named_so ? "" : kind.demux;
  }
  return "";
}

bool is_local_folder(const std::string& uri) {
  std::string path = local_path(uri);
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
