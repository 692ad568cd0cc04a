// The PulseAudio client's one connection for the run and the waits on it,
// under which its two rooms work: streams and writes (pulse_client), and
// timing and drains (pulse_timing). Its state is theirs alone; the clock
// and the limit are everyone's.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "audio_stream.h"
#include "pulse_library.h"

// The monotonic clock, in microseconds: libVLC's play times are on it.
int64_t now_us();

// How long the server may leave a connection, a new stream, a write or a
// drain unanswered before it counts as gone (a daemon stopped with
// SIGSTOP answers nothing and says nothing); well within the limits of a
// track, so that the track is given up and the list goes on.
extern const int64_t server_limit_ms;

namespace pulse_room {

// The one connection of the run. Its loop's lock guards all of it but
// `life` and `cancelled`, and every stream.
struct connection_state {
  pa_threaded_mainloop* loop = nullptr;
  // Held while the loop is freed, and by the signals' thread while it
  // uses the loop to silence the sound: a quit may come at any moment.
  std::mutex life;
  pa_context* context = nullptr;
  bool on_pipewire = false;
  // How much later than the first report said a new stream's first
  // sample is heard: PipeWire's reports leave out its graph until the
  // stream runs.
  int64_t start_error_us = 0;
  std::string stream_name;  // what the sound settings show
  // A skip or a quit: every wait ends. Set from any thread.
  std::atomic<bool> cancelled{false};
};
extern connection_state& conn;

void wake_on_time(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*);
void wake_on_done(pa_stream*, int, void*);

// A time limit that counts only the time the process ran: a look more
// than a second after the one before (the process was stopped by SIGSTOP
// or a debugger, and the server may have dropped its side meanwhile)
// counts as `step_us`, so that a stop is never taken for a server that
// did not answer.
struct run_limit {
  int64_t left_us;
  int64_t step_us;
  int64_t looked_at = now_us();
  // True once the limit has run out.
  bool over() {
    int64_t now = now_us();
    int64_t elapsed = now - looked_at;
    looked_at = now;
    left_us -= elapsed < 0 ? 0 : elapsed > 1000000 ? step_us : elapsed;
    return left_us <= 0;
  }
};

// How often a wait looks at the clock of its limit.
const int64_t wait_step_us = 250000;

// Waits, the loop's lock held, until `done()` or `limit_us` of the time the
// process ran have passed; a skip or a quit ends the wait too. False when
// `done()` is not true.
template <typename test>
bool wait_for(test done, int64_t limit_us) {
  if (done()) return true;
  run_limit limit{limit_us, wait_step_us};
  bool ok;
  while (!(ok = done()) && !conn.cancelled) {
    if (limit.over()) break;
    pa_time_event* timer =
        pulse.timer_new(conn.context, pulse.rtclock_now() + std::min(limit.left_us, wait_step_us),
                        wake_on_time, nullptr);
    pulse.wait(conn.loop);
    if (timer) pulse.api(conn.loop)->time_free(timer);
  }
  return ok;
}

// The first reason the server failed the stream for.
void note_failure(stream* s, const std::string& why);

// On PipeWire, the long queue of plain playing, or the short one under
// which a first or a last sample is placed; the short one is in use when
// this returns.
void set_long_queue(stream* s, bool long_queue);

}  // namespace pulse_room

// True once the server's side of `s` is gone or failed, or it was given up.
bool stream_over(const stream* s);

// The server left a wait on `s` unanswered for the whole limit: the
// stream is given up.
void client_gave_up(stream* s);
