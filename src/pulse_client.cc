#include "pulse_client.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "audio_clock.h"
#include "pulse_connection.h"
#include "pulse_library.h"
#include "pulse_volume.h"

// What the server holds ahead of what it plays, and how much it asks for
// at a time. The server gives the sink the rest as its latency, 220 - 2 x
// 100 = 20 ms, so that it works in blocks of 20 ms (asked for less, it ran
// at 0.5 ms, 2,000 wake-ups a second). Measured on a sink that keeps time
// like a card: with more than about 23 ms there, the server's reports put
// each sample up to 42.6 ms later than it was heard, and a picture would
// lag its sound; a queue of 220 ms lets one track's last samples run on
// until the next one's first.
extern const unsigned buffered_ms = 220;
const unsigned asked_ms = 100;
// PipeWire rounds that latency down to a power of two frames of its
// graph, 20 ms to 512, a cycle twice as often as libVLC's own output gets
// (1024). 32 ms gives 1024 at 44.1 and 48 kHz: a new stream's first sample
// and a drain's last are placed within half of that.
const unsigned pipewire_buffered_ms = 232;
// A stream without a picture that has played a while runs in the cycle
// paplay and pw-play get, 2048 frames at 44.1 and 48 kHz (66 ms asked):
// the server and pipewire-pulse wake half as often, and take about a
// third less CPU. A short track keeps the short cycle throughout: a
// change of cycle just before its drain would move its end.
const unsigned pipewire_long_ms = 266;
const int64_t long_queue_after_us = 2000000;

// A server that went away is looked for again this often.
const int64_t retry_us = 200000;
const unsigned most_rate = PA_RATE_MAX;

using namespace pulse_room;

namespace {

// What sound settings and mixers show for the stream: music, and the
// track's name (the application's name is the connection's).
pa_proplist* stream_properties() {
  pa_proplist* properties = pulse.properties_new();
  pulse.properties_set(properties, PA_PROP_MEDIA_ROLE, "music");
  pulse.properties_set(properties, PA_PROP_MEDIA_NAME,
                       conn.stream_name.empty() ? "tarvolin" : conn.stream_name.c_str());
  return properties;
}

std::string server_error(const char* what) {
  return std::string(what) + ": " + pulse.strerror(pulse.context_errno(conn.context));
}

void wake(pa_context*, void*) { pulse.signal(conn.loop, 0); }
// The server's side of a stream changed state; one that ended is noted
// with its moment, up to which it played.
void on_stream_state(pa_stream* server, void* data) {
  auto* s = static_cast<struct stream*>(data);
  if (!PA_STREAM_IS_GOOD(pulse.stream_state(server)) && s->over_at == 0) s->over_at = now_us();
  pulse.signal(conn.loop, 0);
}
// The server asks for more as it plays: it played up to this moment.
void on_write_request(pa_stream*, size_t, void* data) {
  static_cast<struct stream*>(data)->contact_at = now_us();
  pulse.signal(conn.loop, 0);
}

bool context_ready() { return pulse.context_state(conn.context) == PA_CONTEXT_READY; }

bool context_over() { return !PA_CONTEXT_IS_GOOD(pulse.context_state(conn.context)); }

void note_server(pa_context*, const pa_server_info* info, void*) {
  if (info && info->server_name) conn.on_pipewire = strstr(info->server_name, "PipeWire") != nullptr;
  pulse.signal(conn.loop, 0);
}

// Connects, once for the run unless the connection is lost: ready, no
// server there at all (refused), or one that does not answer (silent).
connection connect_server(std::string* why, int64_t limit_us = server_limit_ms * 1000) {
  if (conn.context && context_ready()) return connection::ready;
  // A connection still under way (a server that has not answered yet) is
  // waited for, not begun again.
  if (conn.context && context_over()) {
    pulse.disconnect(conn.context);
    pulse.context_unref(conn.context);
    conn.context = nullptr;
  }
  if (!conn.context) {
    conn.context = pulse.context_new(pulse.api(conn.loop), "tarvolin");
    if (!conn.context) return connection::refused;
    pulse.context_callback(conn.context, wake, nullptr);
    if (pulse.connect(conn.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      *why = server_error("no sound server");
      return connection::refused;
    }
  }
  bool answered = wait_for([] { return context_ready() || context_over(); }, limit_us);
  if (context_ready()) {
    volume_watch();
    if (pa_operation* o = pulse.server_info(conn.context, note_server, nullptr)) {
      wait_for([&] { return pulse.operation_state(o) != PA_OPERATION_RUNNING; },
               server_limit_ms * 1000);
      pulse.operation_unref(o);
    }
    return connection::ready;
  }
  if (answered) {
    *why = server_error("no sound server");
    return connection::refused;
  }
  *why = "the sound server did not answer within " + std::to_string(server_limit_ms / 1000) + " s";
  return connection::silent;
}

// Lets go of the server's side of the stream.
void drop_server_stream(stream* s) {
  if (!s->server) return;
  if (s->report) pulse.operation_unref(s->report);
  s->report = nullptr;
  pulse.stream_state_callback(s->server, nullptr, nullptr);
  pulse.stream_write_callback(s->server, nullptr, nullptr);
  pulse.stream_disconnect(s->server);
  pulse.stream_unref(s->server);
  s->server = nullptr;
}

// The server's queue for `s`, `ms` long.
pa_buffer_attr queue_of(const stream* s, unsigned ms) {
  uint32_t per_ms = s->rate / 1000 * static_cast<uint32_t>(s->frame_bytes);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = ms * per_ms;
  // Starts as soon as a frame is there; an underrun stops it until the
  // next one, so nothing written is ever skipped.
  attr.prebuf = static_cast<uint32_t>(s->frame_bytes);
  attr.minreq = asked_ms * per_ms;
  attr.fragsize = static_cast<uint32_t>(-1);
  return attr;
}

// Opens the server's side of `s`, in its format; false, with the reason.
bool connect_stream(stream* s, const char* device, std::string* why) {
  pa_sample_spec format;
  format.format = PA_SAMPLE_S16NE;
  format.rate = s->rate;
  format.channels = static_cast<uint8_t>(s->channels);
  pa_proplist* properties = stream_properties();
  s->server = pulse.stream_new_with_properties(conn.context, nullptr, &format, nullptr, properties);
  pulse.properties_free(properties);
  if (!s->server) {
    *why = server_error("the sound server refused a stream");
    return false;
  }
  s->over_at = s->contact_at = s->read_seen_at = 0;
  s->may_pass = s->past_asked = 0;
  pulse.stream_state_callback(s->server, on_stream_state, s);
  pulse.stream_write_callback(s->server, on_write_request, s);
  pa_buffer_attr attr = queue_of(s, conn.on_pipewire ? pipewire_buffered_ms : buffered_ms);
  s->long_queue = false;
  // The server's timing reports tell when a frame written now is heard;
  // the rate follows the picture's clock.
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_AUTO_TIMING_UPDATE |
                                              PA_STREAM_VARIABLE_RATE);
  // No device named: the server's default sink, or PULSE_SINK's.
  pa_cvolume levels;
  const pa_cvolume* volume = volume_to_open(s->channels, &levels, &flags);
  if (pulse.stream_connect(s->server, device, &attr, flags, volume, nullptr) < 0 ||
      !wait_for([&] { return pulse.stream_state(s->server) != PA_STREAM_CREATING; },
                server_limit_ms * 1000) ||
      pulse.stream_state(s->server) != PA_STREAM_READY) {
    *why = conn.cancelled ? "stopped" : pulse.stream_state(s->server) == PA_STREAM_CREATING
               ? "the sound server did not open a stream within " +
                     std::to_string(server_limit_ms / 1000) + " s"
               : server_error("the sound server refused a stream");
    drop_server_stream(s);
    return false;
  }
  // The sink's own latency is known before the first block is placed.
  if (pa_operation* o = pulse.update_timing(s->server, wake_on_done, nullptr)) {
    wait_for([&] { return pulse.operation_state(o) != PA_OPERATION_RUNNING; },
             server_limit_ms * 1000);
    pulse.operation_unref(o);
  }
  return true;
}

// The server's side of `s` on the default sink, or PULSE_SINK's; when that
// names no sink (any more), the server's default one.
bool connect_stream_anywhere(stream* s, std::string* why) {
  return connect_stream(s, nullptr, why) ||
         (pulse.context_errno(conn.context) == PA_ERR_NOENTITY &&
          connect_stream(s, "@DEFAULT_SINK@", why));
}


// Connects within the limit, looking again while the server is away (a
// restart): false, with the reason, when it stayed away or did not answer.
bool connect_retrying(std::string* why) {
  run_limit limit{server_limit_ms * 1000, retry_us};
  for (;;) {
    connection c = connect_server(why);
    if (c == connection::ready) return true;
    if (c == connection::silent || !conn.context || conn.cancelled || limit.over()) return false;
    wait_for([] { return false; }, std::min(retry_us, limit.left_us));
  }
}

// Opens the server's side of `s` within the limit, looking again while the
// server is away or goes away again as the stream opens.
bool connect_stream_retrying(stream* s, std::string* why) {
  run_limit limit{server_limit_ms * 1000, retry_us};
  for (;;) {
    if (!connect_retrying(why)) return false;
    if (connect_stream_anywhere(s, why)) return true;
    // Refused by a server that was there: no use looking again.
    if (!context_over() || conn.cancelled || limit.over()) return false;
    wait_for([] { return false; }, std::min(retry_us, limit.left_us));
  }
}

// What of a stream is kept to be written again: a little more than the
// server queues.
const int64_t kept_ms = 500;

void keep(stream* s, const uint8_t* data, size_t bytes) {
  size_t size = s->kept.size();
  if (bytes >= size) {
    data += bytes - size;
    bytes = size;
  }
  size_t first = std::min(bytes, size - s->kept_at);
  memcpy(s->kept.data() + s->kept_at, data, first);
  memcpy(s->kept.data(), data + first, bytes - first);
  s->kept_at = (s->kept_at + bytes) % size;
  s->kept_bytes = std::min<int64_t>(s->kept_bytes + static_cast<int64_t>(bytes),
                                    static_cast<int64_t>(size));
}

}  // namespace

// The bytes kept from `from` to `until` (indices of `written`), as far as
// they are still kept.
std::vector<uint8_t> client_kept(const stream* s, int64_t from, int64_t until) {
  from = std::max(from, s->written - s->kept_bytes);
  std::vector<uint8_t> out;
  if (until <= from) return out;
  int64_t size = static_cast<int64_t>(s->kept.size());
  int64_t at = ((static_cast<int64_t>(s->kept_at) - (s->written - from)) % size + size) % size;
  for (int64_t i = from; i < until; ++i, at = (at + 1) % size) out.push_back(s->kept[at]);
  return out;
}

namespace {

// What the server asks for now, and what may be written past it.
struct room_now {
  size_t asked, room;
};

room_now room_of(stream* s) {
  size_t asked = pulse.writable_size(s->server);
  if (asked > 0) s->past_asked = 0;
  return {asked, asked + s->may_pass - std::min(s->may_pass, s->past_asked)};
}

// Writes `bytes` of `data`, waiting for room; false when the server
// stopped taking sound.
bool write_bytes(stream* s, const uint8_t* data, size_t bytes) {
  while (bytes > 0) {
    room_now now = {0, 0};
    if (!wait_for([&] {
          return stream_over(s) || (now = room_of(s)).room >= s->frame_bytes;
        }, server_limit_ms * 1000)) {
      if (!conn.cancelled) client_gave_up(s);
      return false;
    }
    if (stream_over(s)) {
      note_failure(s, server_error("the sound server ended the stream"));
      return false;
    }
    size_t n = std::min(bytes, now.room / s->frame_bytes * s->frame_bytes);
    if (pulse.write(s->server, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
      note_failure(s, server_error("the sound server took no sound"));
      return false;
    }
    s->past_asked += n - std::min(n, now.asked);
    keep(s, data, n);
    s->written += static_cast<int64_t>(n);
    s->heard_out = false;
    data += n;
    bytes -= n;
  }
  return true;
}

}  // namespace

// Writes `silence` bytes of silence, then `bytes` of `data`. The silence
// is written as samples: pipewire-pulse skips a hole left at a stream's
// start.
bool client_write(stream* s, const uint8_t* data, size_t bytes, int64_t silence) {
  static const uint8_t zeros[8192] = {};
  while (silence > 0) {
    size_t n = static_cast<size_t>(std::min<int64_t>(silence, sizeof zeros));
    n = n / s->frame_bytes * s->frame_bytes;
    if (n == 0) break;
    if (!write_bytes(s, zeros, n)) return false;
    silence -= static_cast<int64_t>(n);
  }
  return write_bytes(s, data, bytes);
}

namespace {

// The queue of a stream at rest: a corked stream asks the sink for no low
// latency, and the sink wakes a few times a second instead of fifty.
const unsigned resting_ms = 2000;

// Asks the server for a queue of `ms` for `s`; `wait` waits until it has
// it. False when the server took no request.
bool ask_queue(stream* s, unsigned ms, bool wait) {
  pa_buffer_attr attr = queue_of(s, ms);
  pa_operation* o = pulse.set_buffer_attr(s->server, &attr, wake_on_done, nullptr);
  if (!o) return false;
  if (wait)
    wait_for([&] { return pulse.operation_state(o) != PA_OPERATION_RUNNING || stream_over(s); },
             server_limit_ms * 1000);
  pulse.operation_unref(o);
  return true;
}

}  // namespace

namespace pulse_room {

void set_long_queue(stream* s, bool long_queue) {
  if (!conn.on_pipewire || s->long_queue == long_queue || stream_over(s)) return;
  // Set before the wait, which lets go of the lock: the reports that follow
  // a shortening are to come from the short cycle.
  s->long_queue = long_queue;
  if (!ask_queue(s, long_queue ? pipewire_long_ms : pipewire_buffered_ms, !long_queue))
    s->long_queue = !long_queue;
}

}  // namespace pulse_room

connection client_start(int64_t answer_limit_us) {
  if (!load_pulse()) return connection::refused;
  conn.loop = pulse.loop_new();
  if (!conn.loop || pulse.loop_start(conn.loop) < 0) return connection::refused;
  std::string why;
  pulse.lock(conn.loop);
  connection c = connect_server(&why, answer_limit_us);
  pulse.unlock(conn.loop);
  return c;
}

void client_stop() {
  if (!conn.loop) return;
  pulse.lock(conn.loop);
  if (conn.context) {
    pulse.disconnect(conn.context);
    pulse.context_unref(conn.context);
    conn.context = nullptr;
  }
  pulse.unlock(conn.loop);
  std::lock_guard<std::mutex> guard(conn.life);
  pulse.loop_stop(conn.loop);
  pulse.loop_free(conn.loop);
  conn.loop = nullptr;
}

void client_lock() { pulse.lock(conn.loop); }

void client_unlock() { pulse.unlock(conn.loop); }

void client_cancel(const std::function<void()>& then) {
  conn.cancelled = true;
  std::lock_guard<std::mutex> guard(conn.life);
  if (!conn.loop) return;
  pulse.lock(conn.loop);
  then();
  pulse.signal(conn.loop, 0);
  pulse.unlock(conn.loop);
}

void client_go_on() { conn.cancelled = false; }

bool client_cancelled() { return conn.cancelled; }

void client_wake() {
  std::lock_guard<std::mutex> guard(conn.life);
  if (!conn.loop) return;
  pulse.lock(conn.loop);
  pulse.signal(conn.loop, 0);
  pulse.unlock(conn.loop);
}

bool client_wait(const std::function<bool()>& done, int64_t limit_us) {
  return wait_for(done, limit_us);
}

bool client_on_pipewire() { return conn.on_pipewire; }

int64_t client_start_error_us() { return conn.start_error_us; }

void client_name_streams(const std::string& name) { conn.stream_name = name; }

void client_rename(stream* s) {
  if (stream_over(s)) return;
  pa_proplist* properties = stream_properties();
  if (pa_operation* o = pulse.update_properties(s->server, PA_UPDATE_REPLACE, properties,
                                                nullptr, nullptr))
    pulse.operation_unref(o);
  pulse.properties_free(properties);
}

stream* client_open_stream(unsigned rate, unsigned channels, std::string* why) {
  stream* s = new stream;
  s->rate = s->asked_rate = rate;
  s->channels = channels;
  s->frame_bytes = channels * sizeof(int16_t);
  s->kept.resize(static_cast<size_t>(kept_ms * rate / 1000) * s->frame_bytes);
  if (connect_stream_retrying(s, why)) return s;
  delete s;
  return nullptr;
}

bool client_reopen(stream* s, std::string* why) {
  drop_server_stream(s);
  if (!connect_stream_retrying(s, why)) {
    s->dead = true;
    return false;
  }
  s->written = s->read_seen = s->kept_bytes = 0;
  s->written_unknown = s->written_guessed = s->heard_out = s->read_moving = false;
  s->asked_rate = s->rate;
  return true;
}

void client_drop(stream* s) {
  if (s->draining) pulse.operation_unref(s->draining);
  s->draining = nullptr;
  drop_server_stream(s);
}


// (A frozen server asks for nothing: past what may pass, this waits.)
bool client_wait_room(stream* s, size_t bytes) {
  return wait_for([&] { return stream_over(s) || room_of(s).room >= bytes; },
                  server_limit_ms * 1000);
}

void client_may_pass(stream* s, size_t bytes) { s->may_pass = bytes; }

void client_flush(stream* s) {
  if (stream_over(s)) return;
  if (pa_operation* o = pulse.flush(s->server, nullptr, nullptr)) pulse.operation_unref(o);
  s->written_unknown = true;
  s->kept_bytes = 0;
  s->may_pass = s->past_asked = 0;
}

void client_trigger(stream* s) {
  if (stream_over(s)) return;
  // A stream that plays needs none (it starts at its first frame, and
  // again at the next one after an underrun), and each trigger set
  // libpulse asking the server for its timing every few ms anew: eleven
  // requests in a track of 0.2 s, most of the server's CPU for its change.
  const pa_timing_info* info = pulse.timing_info(s->server);
  if (info && info->playing) return;
  if (pa_operation* o = pulse.trigger(s->server, nullptr, nullptr)) pulse.operation_unref(o);
}




void client_cork(stream* s, bool pause) {
  if (stream_over(s)) return;
  // Back to the playing queue before the sound goes on, so that it is
  // heard at once.
  if (!pause)
    ask_queue(s, conn.on_pipewire ? (s->long_queue ? pipewire_long_ms : pipewire_buffered_ms)
                                  : buffered_ms, true);
  if (pa_operation* o = pulse.cork(s->server, pause ? 1 : 0, nullptr, nullptr))
    pulse.operation_unref(o);
  if (pause) ask_queue(s, resting_ms, false);
}

void client_lengthen_queue(stream* s) {
  if (s->written >= frames_in(long_queue_after_us, s->rate) * static_cast<int64_t>(s->frame_bytes))
    pulse_room::set_long_queue(s, true);
}

void client_shorten_queue(stream* s) { pulse_room::set_long_queue(s, false); }

void client_set_rate(stream* s, unsigned rate) {
  if (rate == s->asked_rate) return;
  s->asked_rate = rate;
  if (pa_operation* o = pulse.update_rate(s->server, rate, nullptr, nullptr))
    pulse.operation_unref(o);
}




