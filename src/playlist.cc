#include "playlist.h"

#include <fcntl.h>
#include <poll.h>
#include <pugixml.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "events.h"
#include "console.h"
#include "fetch.h"
#include "interrupt.h"
#include "location.h"

// pugixml's own words when a document does not fit in memory: a list read
// from a pipe or the web says the same as one read from a file.
const char out_of_memory[] = "Could not allocate memory";

namespace {

// A playlist is read whole, from a file or a pipe alike; this much is more
// than any playlist (3.5 million tracks), and keeps a sparse file or a
// device that never ends (/dev/zero) from eating all memory.
const size_t most_playlist_bytes = size_t(256) << 20;
const char too_large[] = "The playlist is larger than 256 MiB";

// A copy of a document read from a pipe this large would be a second
// one in memory.
const size_t parsed_in_place_from = size_t(16) << 20;
// A pipe is read in pieces of this size, put together once its end came:
// a buffer that grows copies itself, and its peak is twice what it holds.
const size_t pipe_piece_bytes = size_t(1) << 20;

// A path of standard input or another inherited descriptor: it leads to
// wherever the shell's redirection points (`tarvolin /dev/stdin < list`
// finds the file itself), but the user means the working folder.
bool names_stdin(const char* path) {
  return strcmp(path, "/dev/stdin") == 0 || strncmp(path, "/dev/fd/", 8) == 0 ||
         strncmp(path, "/proc/self/fd/", 14) == 0;
}

// Waits until `fd` has bytes or its end, or a signal asks to quit; false
// on a failure or the quit.
bool wait_readable(int fd, ssize_t* failed) {
  struct pollfd ends[2] = {{fd, POLLIN, 0}, {quit_descriptor(), POLLIN, 0}};
  while (!quit_requested()) {
    if (poll(ends, quit_descriptor() >= 0 ? 2 : 1, -1) >= 0) return !quit_requested();
    if (errno != EINTR) {
      *failed = -1;
      return false;
    }
  }
  return false;
}

// Reads a pipe or a device to its end, or one byte past the limit.
void read_pieces(int fd, playlist_source& source) {
  std::vector<std::string> pieces;
  size_t total = 0;
  ssize_t n = 0;
  while (total <= most_playlist_bytes && wait_readable(fd, &n)) {
    if (pieces.empty() || pieces.back().size() == pipe_piece_bytes) {
      pieces.emplace_back();
      pieces.back().reserve(pipe_piece_bytes);
    }
    std::string& piece = pieces.back();
    size_t had = piece.size();
    piece.resize(pipe_piece_bytes);
    n = read(fd, piece.data() + had, pipe_piece_bytes - had);
    piece.resize(had + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  if (n < 0) {
    source.failure = strerror(errno);
    return;
  }
  if (total > most_playlist_bytes) {
    source.failure = too_large;
    return;
  }
  source.bytes.reserve(total);
  for (std::string& piece : pieces) {
    source.bytes += piece;
    std::string().swap(piece);
  }
}

// A list that does not fit in memory fails as any unreadable one does.
void read_stream(int fd, playlist_source& source) {
  try {
    read_pieces(fd, source);
  } catch (const std::bad_alloc&) {
    std::string().swap(source.bytes);
    source.failure = out_of_memory;
  }
}

// What the first bytes of a regular file say it is; an M3U or PLS list is
// read whole now, as a pipe is.
void sniff_file(int fd, playlist_source& source) {
  char head[64];
  ssize_t n = pread(fd, head, sizeof head, 0);
  source.kind = kind_by_content(head, n > 0 ? static_cast<size_t>(n) : 0, source.path);
  if (source.kind == list_kind::m3u || source.kind == list_kind::pls ||
      source.kind == list_kind::jspf)
    read_stream(fd, source);
}

void open_source(const char* path, playlist_source& source, bool any_kind) {
  source.path = path;
  // Not held in the open by a pipe that has no writer yet: a signal that
  // asks to quit must end the wait.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    // pugixml's own words for a file that is not there, the system's for
    // anything else (permission, a symlink loop, a name too long).
    source.failure = errno == ENOENT ? "File was not found" : strerror(errno);
    if (fd >= 0) close(fd);
    return;
  }
  source.regular = S_ISREG(info.st_mode);
  if (S_ISDIR(info.st_mode) && any_kind) {
    source.kind = list_kind::folder;
    source.regular = false;
    close(fd);
    return;
  }
  // pugixml would take a folder's size for a file's and report that it
  // ran out of memory.
  if (S_ISDIR(info.st_mode)) source.failure = "Is a directory";
  // Refused before a byte is read: pugixml would read it all first.
  if (source.regular && static_cast<uint64_t>(info.st_size) > most_playlist_bytes)
    source.failure = too_large;
  // pugixml asks a file's size first, which a pipe does not have.
  if (!source.regular && source.failure.empty()) read_stream(fd, source);
  if (any_kind && source.regular && source.failure.empty()) sniff_file(fd, source);
  // A pipe's bytes are gone once read: a media file in one has nothing
  // left to play, and is left to the XML reader to say what it is not.
  if (any_kind && !source.regular && source.failure.empty()) {
    source.kind = kind_by_content(source.bytes.data(), source.bytes.size(), source.path);
    if (source.kind == list_kind::media) source.kind = list_kind::xspf;
  }
  close(fd);
}

void fetch_source(const char* url, playlist_source& source) {
  source.path = url;
  source.regular = false;
  fetched body = fetch_list(url, most_playlist_bytes);
  source.failure = body.too_large ? too_large : body.out_of_memory ? out_of_memory : body.failure;
  source.zone = body.zone;
  source.base_uri = body.final_url;
  source.bytes = std::move(body.bytes);
  if (body.media)
    source.kind = list_kind::media;
  else
    source.kind = kind_by_content(source.bytes.data(), source.bytes.size(), body.final_url);
}

}  // namespace

bool playlist_load(playlist_source& source, pugi::xml_document& doc, load_failure* failure) {
  *failure = {source.path.c_str(), "", 0, nullptr};
  if (!source.failure.empty()) {
    failure->description = source.failure.c_str();
    return false;
  }
  // The whole document stays in memory while it plays. Keeping an
  // element's text in the element itself, not in a child node of its
  // own, saves a node of 64 bytes a field: a third of a large list.
  const unsigned options = pugi::parse_default | pugi::parse_embed_pcdata;
  pugi::xml_parse_result result;
  if (source.regular) {
    result = doc.load_file(source.path.c_str(), options, pugi::encoding_auto);
  } else {
    // A large document is parsed in place, where a copy would hold it
    // twice; a small one is copied, so that the bytes at an error are
    // still those that were read.
    if (source.bytes.size() < parsed_in_place_from)
      result = doc.load_buffer(source.bytes.data(), source.bytes.size(), options,
                               pugi::encoding_auto);
    else
      result = doc.load_buffer_inplace(source.bytes.data(), source.bytes.size(), options,
                                       pugi::encoding_auto);
    failure->bytes = &source.bytes;
  }
  // A file with no element at all is an empty list, not a failure.
  if (!result && result.status != pugi::status_no_document_element) {
    failure->description = result.description();
    failure->offset = result.offset;
    return false;
  }
  return true;
}

// A document that holds no playlist plays as an empty one, but the user
// should learn that the file was not what they took it for.
void playlist_notice_none(const char* path, const pugi::xml_document& doc) {
  pugi::xml_node root = doc.document_element();
  std::string found = root ? "its root element is <" + clean_text(root.name()) + ">"
                           : std::string("it has no XML element at all");
  say_error("%s holds no XSPF playlist: %s\n", clean_text(path).c_str(),
            found.c_str());
}


playlist_source open_playlist(const char* path) {
  playlist_source source;
  open_source(path, source, false);
  return source;
}

playlist_source open_any_playlist(const char* path) {
  playlist_source source;
  // A file of that name comes first, as with every argument.
  if (is_web_url(path) && access(path, F_OK) != 0)
    fetch_source(path, source);
  else
    open_source(path, source, true);
  return source;
}

std::string playlist_base_uri(const playlist_source& source) {
  // Locations in a pipe or on standard input are relative to the working
  // folder, in a file to the file.
  if (!source.base_uri.empty()) return source.base_uri;
  const char* path = source.path.c_str();
  if (source.kind == list_kind::folder) return file_uri((source.path + "/").c_str());
  return file_uri(source.regular && !names_stdin(path) ? path : "./");
}

void report_lines(const load_failure& failure) {
  say("XML [%s] parsed with errors!\n", clean_text(failure.path).c_str());
  say("Error description: %s\n", clean_text(failure.description).c_str());
  say("Error offset: %lld\n", static_cast<long long>(failure.offset));
}

void report_pieces(const load_failure& failure) {
  say("XML [");
  say("%s", clean_text(failure.path).c_str());
  say("] parsed with errors!\n");
  say("Error description: ");
  say("%s", clean_text(failure.description).c_str());
  say("\n");
  say("Error offset: ");
  say("%lld", static_cast<long long>(failure.offset));
  say(" (error at [...");
  say("%s", error_excerpt(failure).c_str());
  say("]\n\n");
}

std::string error_excerpt(const load_failure& failure) {
  std::string text;
  const size_t most = 60;
  if (failure.offset < 0) return "";
  size_t offset = static_cast<size_t>(failure.offset);
  if (failure.bytes) {
    if (offset < failure.bytes->size()) text = failure.bytes->substr(offset, most);
  } else {
    // Non-blocking, and read only when it is a regular file: the name may
    // now stand for a pipe that nobody writes.
    int fd = open(failure.path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info;
    if (fd < 0) return "";
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      char piece[most];
      ssize_t n = pread(fd, piece, most, static_cast<off_t>(offset));
      if (n > 0) text.assign(piece, static_cast<size_t>(n));
    }
    close(fd);
  }
  size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  // A zero byte would end the text early; show it like any control byte.
  for (char& c : text)
    if (c == '\0') c = '\1';
  return clean_text(text.c_str());
}
