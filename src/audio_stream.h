// One stream of the players' own output: the server's side, which the
// PulseAudio client keeps, and libVLC's side, which the output keeps. All
// of it under the client's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct pa_stream;
struct pa_operation;

struct stream {
  // The server's side, the client's own.
  pa_stream* server = nullptr;
  unsigned rate = 0, channels = 0;
  size_t frame_bytes = 0;
  bool heard_out = false;    // the server has played all that was written
  pa_operation* draining = nullptr;  // a drain asked for before a pause
  int64_t read_seen = 0;     // where the server read by its last report, and when
  int64_t read_seen_at = 0;
  int64_t contact_at = 0;    // the server's last word on the stream: a report, a request
  bool read_moving = false;
  bool dead = false;         // the server stopped answering: never wait again
  int64_t written = 0;       // bytes written since the stream opened, holes too
  bool written_unknown = false;  // after a flush: as far as the server read
  bool written_guessed = false;  // so taken, till the server's own count is known
  int64_t guessed_from = 0;      // `written` when so taken
  pa_operation* report = nullptr;  // a timing report asked for
  unsigned asked_rate = 0;   // the rate last asked of the server
  int64_t over_at = 0;       // when the server's side ended; 0 while it runs
  int64_t sink_us = 0;       // what the sink held beyond what it read, at the last look
  int64_t heard_end_at = 0;  // when the last sample is heard, as the drain's reports said
  bool long_queue = false;   // PipeWire's long cycle asked for
  // Bytes that may be written beyond what the server asked for (after a
  // first sample held back), and at most how many were: none once the
  // server asks for more.
  size_t may_pass = 0;
  size_t past_asked = 0;
  std::string failure;       // why the server failed the stream; the first reason
  // The last bytes written, to be written again into a new stream when
  // the server went away before they were heard: the end of the track
  // before, whose libVLC input is gone. Its end is at `written`.
  std::vector<uint8_t> kept;
  size_t kept_at = 0;        // where the next byte goes
  int64_t kept_bytes = 0;    // how many of them are valid

  // libVLC's side, the output's (audio_output.cc).
  bool first = true;         // no block of this track written yet
  bool drained = false;      // the track's last block is handed over
  int64_t first_heard_at = 0;  // when its first sample was to be heard
  bool start_measured = false;
  int64_t written_until_pts = 0;  // libVLC's time of the end of what was written
  bool resyncing = false;    // waiting for libVLC's flush of a move asked for
  int64_t resync_until = 0;
  int64_t offset_us = 0;     // heard this much after libVLC's play times
  int64_t rate_checked_at = 0;
  int64_t track_from = -1;   // `written` at this track's first sample; -1: none yet
  // Its bytes since then are its time since its start, one for one: no
  // move, no flush, no picture's rate. Where the server had played it to
  // is then told by them, not by libVLC's clock, which lags the sound.
  bool track_plain = false;
  // libVLC 3 drains a decoder once in its life: after a move back from
  // its end (a resume after the server came back, a seek in the last
  // moments), its next end is a plain flush. Once its drain came, a flush
  // waits for what follows: a block (a move, and the queue goes) or the
  // input's end (the queue is the track's end, and is heard).
  bool drain_spent = false;
  bool flush_due = false;
};
