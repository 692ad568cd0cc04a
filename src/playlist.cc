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
#include <string>
#include <vector>

#include "command.h"
#include "console.h"
#include "interrupt.h"
#include "location.h"
#include "pause.h"

namespace {

const char xspf_namespace[] = "http://xspf.org/ns/0/";

// A playlist is read whole, from a file or a pipe alike; this much is more
// than any playlist (3.5 million tracks), and keeps a sparse file or a
// device that never ends (/dev/zero) from eating all memory.
const size_t most_playlist_bytes = size_t(256) << 20;
const char too_large[] = "The playlist is larger than 256 MiB";
// A pipe is read in pieces of this size, put together once its end came:
// a buffer that grows copies itself, and its peak is twice what it holds.
const size_t pipe_piece_bytes = size_t(1) << 20;

// The namespace bound to `prefix` where `node` stands, or null.
const char* namespace_of(pugi::xml_node node, const std::string& prefix) {
  std::string attribute = "xmlns:" + prefix;
  for (; node.type() == pugi::node_element; node = node.parent()) {
    pugi::xml_attribute bound = node.attribute(attribute.c_str());
    if (bound) return bound.value();
  }
  return nullptr;
}

// XSPF's element `name`: written without a prefix, whatever default
// namespace it has (many files declare none, or a wrong one), or with a
// prefix bound to the XSPF namespace, as ElementTree writes it.
bool is_xspf(pugi::xml_node node, const char* name) {
  if (node.type() != pugi::node_element) return false;
  const char* full = node.name();
  const char* colon = strchr(full, ':');
  if (!colon) return strcmp(full, name) == 0;
  if (strcmp(colon + 1, name) != 0) return false;
  const char* bound = namespace_of(node, std::string(full, colon));
  return bound && strcmp(bound, xspf_namespace) == 0;
}

pugi::xml_node xspf_sibling(pugi::xml_node node, const char* name) {
  while (node && !is_xspf(node, name)) node = node.next_sibling();
  return node;
}

pugi::xml_node xspf_child(pugi::xml_node node, const char* name) {
  return xspf_sibling(node.first_child(), name);
}

pugi::xml_node xspf_next(pugi::xml_node node, const char* name) {
  return xspf_sibling(node.next_sibling(), name);
}

pugi::xml_node xspf_previous(pugi::xml_node node, const char* name) {
  for (node = node.previous_sibling(); node && !is_xspf(node, name);)
    node = node.previous_sibling();
  return node;
}

const char* text_of(pugi::xml_node track, const char* name) {
  pugi::xml_node node = xspf_child(track, name);
  return node ? node.child_value() : nullptr;
}

// The base URI inside `node`: its xml:base resolved against the base of
// its parent, or that base when it has none.
location_result base_inside(pugi::xml_node node, const location_result& outer) {
  pugi::xml_attribute base = node.attribute("xml:base");
  if (!base || !outer.ok) return outer;
  location_result inner = resolve_reference(outer.uri, base.value());
  if (!inner.ok) inner.why = "its xml:base cannot be resolved: " + inner.why;
  return inner;
}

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
void read_stream(int fd, playlist_source& source) {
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

void open_source(const char* path, playlist_source& source) {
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
  // pugixml would take a folder's size for a file's and report that it
  // ran out of memory.
  if (S_ISDIR(info.st_mode)) source.failure = "Is a directory";
  // Refused before a byte is read: pugixml would read it all first.
  if (source.regular && static_cast<uint64_t>(info.st_size) > most_playlist_bytes)
    source.failure = too_large;
  // pugixml asks a file's size first, which a pipe does not have.
  if (!source.regular && !source.failure) read_stream(fd, source);
  close(fd);
}

// Loads the playlist into `doc`; false, with `failure` filled, when it
// does not load.
bool load(const playlist_source& source, pugi::xml_document& doc,
          load_failure* failure) {
  *failure = {source.path.c_str(), "", 0, nullptr};
  if (source.failure) {
    failure->description = source.failure;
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
    result = doc.load_buffer(source.bytes.data(), source.bytes.size(), options,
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
void notice_no_playlist(const char* path, const pugi::xml_document& doc) {
  pugi::xml_node root = doc.document_element();
  std::string found = root ? "its root element is <" + clean_text(root.name()) + ">"
                           : std::string("it has no XML element at all");
  say_error("%s holds no XSPF playlist: %s\n", clean_text(path).c_str(),
            found.c_str());
}

}  // namespace

playlist_source open_playlist(const char* path) {
  playlist_source source;
  open_source(path, source);
  return source;
}

void walk_playlist(const playlist_source& source, const walk_style& style,
                   int32_t pause_seconds) {
  const char* path = source.path.c_str();
  pugi::xml_document doc;
  load_failure failure;
  if (!load(source, doc, &failure)) {
    style.report(failure);
    return;
  }
  pugi::xml_node playlist = xspf_child(doc, "playlist");
  if (!playlist) {
    notice_no_playlist(path, doc);
    return;
  }
  // Locations in a pipe or on standard input are relative to the working
  // folder, in a file to the file; xml:base on any element down to the location replaces that.
  // An empty base (the working folder is unknown) still plays URIs.
  location_result base = {true, file_uri(source.regular && !names_stdin(path) ? path : "./"), ""};
  base = base_inside(playlist, base);
  pugi::xml_node list = xspf_child(playlist, "trackList");
  base = base_inside(list, base);
  int number = 1;
  for (pugi::xml_node track = xspf_child(list, "track"); track && !command_quit_posted();) {
    track_fields fields;
    fields.number = number;
    fields.title = text_of(track, "title");
    fields.creator = text_of(track, "creator");
    fields.album = text_of(track, "album");
    pugi::xml_node location = xspf_child(track, "location");
    fields.location = location.child_value();
    location_result where = base_inside(location, base_inside(track, base));
    track_end end = style.play(fields, where.ok ? resolve_location(where.uri, fields.location) : where);
    if (end == track_end::quit || command_quit_posted()) return;
    if (end == track_end::previous) {
      // The first track starts again.
      if (pugi::xml_node before = xspf_previous(track, "track")) {
        track = before;
        --number;
      }
      continue;
    }
    // A track skipped to the next has no pause after it.
    if (end == track_end::done || end == track_end::skipped) {
      track_end after = pause_between_tracks(pause_seconds,
                                             {style.waiting_format, style.waiting_blank});
      if (after == track_end::quit || command_quit_posted()) return;
      if (after == track_end::previous) continue;  // the track that just ended, again
    }
    track = xspf_next(track, "track");
    ++number;
  }
}

void report_lines(const load_failure& failure) {
  say("XML [%s] parsed with errors!\n", clean_text(failure.path).c_str());
  say("Error description: %s\n", failure.description);
  say("Error offset: %lld\n", static_cast<long long>(failure.offset));
}

void report_pieces(const load_failure& failure) {
  say("XML [");
  say("%s", clean_text(failure.path).c_str());
  say("] parsed with errors!\n");
  say("Error description: ");
  say("%s", failure.description);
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
