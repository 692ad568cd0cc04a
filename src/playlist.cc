#include "playlist.h"

#include <pugixml.hpp>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "console.h"
#include "options.h"

namespace {

const char* text_of(const pugi::xml_node& track, const char* name) {
  pugi::xml_node node = track.child(name);
  return node ? node.child_value() : nullptr;
}

void pause_after_track() {
  // Computed in 64 bits so that no value wraps; a negative pause is none.
  int64_t milliseconds = int64_t(pause_seconds) * 1000;
  if (milliseconds > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

void walk_playlist(const char* path, const walk_style& style) {
  // pugixml would take a folder's size for a file's and report that it ran
  // out of memory; say what is really wrong.
  struct stat info;
  if (stat(path, &info) == 0 && S_ISDIR(info.st_mode)) {
    style.report(path, "Is a directory", 0);
    return;
  }
  // The whole document stays in memory while it plays. Keeping an
  // element's text in the element itself, not in a child node of its own,
  // saves a node of 64 bytes a field: a third of a large list's cost.
  // child_value() reads the same text either way.
  pugi::xml_document doc;
  pugi::xml_parse_result result = doc.load_file(
      path, pugi::parse_default | pugi::parse_embed_pcdata, pugi::encoding_auto);
  // A file with no element at all is an empty list, not a failure.
  if (!result && result.status != pugi::status_no_document_element) {
    style.report(path, result.description(), result.offset);
    return;
  }
  std::string base = playlist_base_uri(path);
  pugi::xml_node track = doc.child("playlist").child("trackList").child("track");
  for (; track; track = track.next_sibling("track")) {
    track_fields fields;
    fields.title = text_of(track, "title");
    fields.creator = text_of(track, "creator");
    fields.album = text_of(track, "album");
    fields.location = track.child_value("location");
    style.play(fields, resolve_location(base, fields.location));
    say(style.waiting_format, pause_seconds);
    pause_after_track();
    say("%s", style.waiting_blank);
  }
}

void report_lines(const char* path, const char* description, ptrdiff_t offset) {
  say("XML [%s] parsed with errors!\n", path);
  say("Error description: %s\n", description);
  say("Error offset: %lld\n", static_cast<long long>(offset));
}

void report_pieces(const char* path, const char* description, ptrdiff_t offset) {
  say("XML [");
  say("%s", path);
  say("] parsed with errors!\n");
  say("Error description: ");
  say("%s", description);
  say("\n");
  say("Error offset: ");
  say("%lld", static_cast<long long>(offset));
  say(" (error at [...");
  say("%s", error_excerpt(path, offset).c_str());
  say("]\n\n");
}

std::string error_excerpt(const char* path, ptrdiff_t offset) {
  char piece[61] = "";
  FILE* file = offset >= 0 ? fopen(path, "rb") : nullptr;
  if (!file) return "";
  size_t length = 0;
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0)
    length = fread(piece, 1, sizeof piece - 1, file);
  fclose(file);
  std::string text(piece, length);
  size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  // A zero byte would end the text early; show it like any control byte.
  for (char& c : text)
    if (c == '\0') c = '\1';
  return clean_text(text.c_str());
}
