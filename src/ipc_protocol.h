// The control socket's lines, in mpv's form: one JSON object a line. A
// request `{"command": ["NAME", ARGS...], "request_id": N}` gets a reply
// `{"request_id": N, "error": "success", "data": ...}`, or an "error" that
// says what was wrong; events `{"event": "NAME", ...}` go to every client.
#pragma once

#include <cstdint>
#include <string>

#include "events.h"
#include "mpris.h"

// What a request asks for: an event for the loop, the status, or nothing
// it can do (`error` says why).
struct ipc_request {
  enum class kind { event, status, error } asks = kind::error;
  event e{event_kind::toggle};
  std::string error;
  std::string request_id = "0";  // as given, in JSON
};

ipc_request ipc_parse(const std::string& line);

// The reply to `request`: success, with the status as `data` for
// get-status; or its error.
std::string ipc_reply(const ipc_request& request, const std::string& error,
                      const std::string& data_json = "");

// The status as get-status answers it, from what the desktop was told
// last, its position moved on to `now_ms` (steady clock) while it plays.
std::string ipc_status(const now_playing& told, int64_t now_ms);

// Events. The track's fields are those of get-status.
std::string ipc_track_event(const char* name, const now_playing& told);
std::string ipc_plain_event(const char* name);
std::string ipc_seek_event(int64_t position_ms);
std::string ipc_volume_event(int volume, bool muted);
std::string ipc_end_event(const char* reason);
std::string ipc_title_event(const std::string& title);
