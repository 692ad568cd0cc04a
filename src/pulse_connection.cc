/*
 * Holds the run's one connection and the callbacks that signal its loop, so that a sleeping
 * wait_for tests its condition again; giving a stream up marks it dead for stream_over.
 */
#include "pulse_connection.h"

#include <chrono>

const int64_t server_limit_ms = 5000;

int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace pulse_room {

// libpulse's thread may still be there at exit: never destroyed.
connection_state& conn = *new connection_state;

// Without this timer's signal, a silent server would keep wait_for asleep past its limit.
void wake_on_time(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*) {
  pulse.signal(conn.loop, 0);
}

void wake_on_done(pa_stream*, int, void*) { pulse.signal(conn.loop, 0); }

void note_failure(stream* s, const std::string& why) {
  if (s->failure.empty()) s->failure = why;
}

}  // namespace pulse_room

bool stream_over(const stream* s) {
  // A null `server` never reaches libpulse; a stream still being created counts as good.
  return s->dead || !s->server || !PA_STREAM_IS_GOOD(pulse.stream_state(s->server));
}

void client_gave_up(stream* s) {
  s->dead = true;
  pulse_room::note_failure(s, "the sound server stopped taking sound for " +
                      std::to_string(server_limit_ms / 1000) + " s");
}

