/*
 * Reads one request line into an ipc_request and writes the JSON text of replies, status and
 * events, keeping no state and touching no socket. ipc_parse settles what is asked: an event ready
 * to post, the status, or an error. The caller hands the same request to ipc_reply, which puts its
 * id into the answer. ipc_status gives bare JSON for ipc_reply to embed, while replies and events
 * end in a newline.
 */
#include "ipc_protocol.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// The commands: their names, and the event each posts.
struct command_row {
  const char* name;
  event_kind kind;
};

const command_row plain_commands[] = {
    {"pause", event_kind::pause},   {"play", event_kind::resume},
    {"play-pause", event_kind::toggle}, {"next", event_kind::next},
    {"previous", event_kind::previous}, {"quit", event_kind::quit},
};

ipc_request failed(ipc_request r, const char* why) {
  r.asks = ipc_request::kind::error;
  r.error = why;
  return r;
}

json track_of(const now_playing& told) {
  return {{"index", told.number}, {"title", told.title}, {"creator", told.artist},
          {"album", told.album},  {"location", told.url}};
}

// Newlines inside strings are escaped by the dump, so the one added here is the only one and marks
// the line's end.
std::string line(const json& j) {
  // Text that is not valid UTF-8 is shown replaced, never refused.
  return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace

ipc_request ipc_parse(const std::string& text) {
  ipc_request r;
  // With exceptions off, bad text gives a discarded value instead of a throw.
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return failed(r, "the line is no JSON object");
  // Read before the command is checked, so that errors found there carry the id too. It is kept as
  // JSON text: 7 stays 7 and "a" keeps its quotes.
  if (j.contains("request_id")) r.request_id = j["request_id"].dump();
  if (!j.contains("command") || !j["command"].is_array() || j["command"].empty() ||
      !j["command"][0].is_string())
    return failed(r, "the command is no list that begins with its name");
  const json& command = j["command"];
  std::string name = command[0];
  for (const command_row& row : plain_commands)
    if (name == row.name) {
      if (command.size() != 1) return failed(r, "invalid parameter");
      r.asks = ipc_request::kind::event;
      r.e = {row.kind, 0};
      return r;
    }
  if (name == "get-status") {
    r.asks = ipc_request::kind::status;
    return r;
  }
  if (name == "seek" || name == "set-volume") {
    // The size comes first, since indexing a const array past its end is undefined.
    if (command.size() < 2 || !command[1].is_number()) return failed(r, "invalid parameter");
    double value = command[1];
    if (!std::isfinite(value)) return failed(r, "invalid parameter");
    if (name == "set-volume") {
      if (command.size() != 2) return failed(r, "invalid parameter");
      // Clamped, then cut to a whole number: 150 gives 100, -5 gives 0 and 49.9 gives 49.
      r.e = {event_kind::volume_to, static_cast<int64_t>(std::clamp(value, 0.0, 100.0))};
    } else {
      // A third element that is missing or no string counts as relative.
      std::string mode = command.size() > 2 && command[2].is_string() ? command[2] : "relative";
      if (command.size() > 3 || (mode != "relative" && mode != "absolute"))
        return failed(r, "invalid parameter");
      // Within a day either way: a wider number moves no further.
      int64_t ms = static_cast<int64_t>(std::clamp(value, -86400.0, 86400.0) * 1000);
      r.e = {mode == "relative" ? event_kind::seek_by : event_kind::seek_to, ms};
    }
    r.asks = ipc_request::kind::event;
    return r;
  }
  return failed(r, "unknown command");
}

std::string ipc_reply(const ipc_request& request, const std::string& error,
                      const std::string& data_json) {
  // The id is JSON already and goes in as it is; the error is plain text, quoted and escaped here.
  std::string reply = "{\"request_id\":" + request.request_id +
                      ",\"error\":" + json(error).dump(-1, ' ', false, json::error_handler_t::replace);
  if (!data_json.empty()) reply += ",\"data\":" + data_json;
  return reply + "}\n";
}

std::string ipc_status(const now_playing& told, int64_t now_ms) {
  std::string status_text = told.status;
  bool playing = status_text == "Playing";
  const char* state = status_text == "Stopped" ? "stopped"
                      : told.between          ? "between"
                      : playing               ? "playing"
                                              : "paused";
  json status = {{"state", state}, {"volume", told.volume}, {"muted", told.muted}};
  if (told.number > 0) {
    int64_t at = told.position_ms;
    if (playing && !told.between) {
      int64_t since = now_ms - std::chrono::duration_cast<std::chrono::milliseconds>(
                                   told.position_at.time_since_epoch()).count();
      // A position of 61000 told 1500 ms ago gives 62500, or 62000 when the track is that long.
      // The caller may read its clock before a newer status is published, so a negative age counts
      // as zero.
      at += std::max<int64_t>(since, 0);
      if (told.length_ms > 0) at = std::min(at, told.length_ms);
    }
    status["position"] = at / 1000.0;
    // A length of zero or less is answered as null and does not cap the position.
    status["duration"] = told.length_ms > 0 ? json(told.length_ms / 1000.0) : json(nullptr);
    status["track"] = track_of(told);
  } else {
    status["position"] = nullptr;
    status["duration"] = nullptr;
    status["track"] = nullptr;
  }
  return status.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string ipc_track_event(const char* name, const now_playing& told) {
  return line({{"event", name}, {"track", track_of(told)}});
}

std::string ipc_plain_event(const char* name) { return line({{"event", name}}); }

// Seconds with a fraction, as in the status: 1500 ms gives 1.5.
std::string ipc_seek_event(int64_t position_ms) {
  return line({{"event", "seek"}, {"position", position_ms / 1000.0}});
}

std::string ipc_volume_event(int volume, bool muted) {
  return line({{"event", "volume"}, {"volume", volume}, {"muted", muted}});
}

std::string ipc_end_event(const char* reason) {
  return line({{"event", "track-end"}, {"reason", reason}});
}

std::string ipc_title_event(const std::string& title) {
  return line({{"event", "title-change"}, {"title", title}});
}
