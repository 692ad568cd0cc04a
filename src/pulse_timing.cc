#include "pulse_timing.h"

#include <algorithm>
#include <chrono>

#include "audio_clock.h"
#include "pulse_connection.h"

using namespace pulse_room;

namespace {

// How old the server's timing report may grow before a new one is asked:
// enough to see a drift, rarely enough to cost the server nothing.
const int64_t timing_report_us = 500000;
const int64_t most_start_error_us = 200000;
// A stream's first sample is placed by its reports once it has played
// this long.
const int64_t start_measured_after_us = 300000;

int64_t wall_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// How old a timing report is: libpulse stamps it on the wall clock.
int64_t report_age_us(const pa_timing_info* info) {
  return wall_us() - (int64_t(info->timestamp.tv_sec) * 1000000 + info->timestamp.tv_usec);
}

// Where the server reads in the stream now (bytes): its last report, moved
// on by the time since then while it plays. (libpulse's interpolation
// stands still for a while after each report and then jumps.)
int64_t read_now(stream* s, const pa_timing_info* info) {
  int64_t read = info->read_index;
  int64_t age = report_age_us(info);
  // libpulse's own reports come ever more rarely (up to 1.5 s apart); an
  // underrun or a change of rate since the last one would go unseen.
  if (s->report && pulse.operation_state(s->report) != PA_OPERATION_RUNNING) {
    pulse.operation_unref(s->report);
    s->report = nullptr;
  }
  if (age > timing_report_us && !s->report)
    s->report = pulse.update_timing(s->server, nullptr, nullptr);
  return read_index_now(read, age, info->playing, s->asked_rate,
                        static_cast<int64_t>(s->frame_bytes));
}

}  // namespace

// When a frame written now will be heard, in microseconds from now.
int64_t latency_us(stream* s) {
  const pa_timing_info* info = pulse.timing_info(s->server);
  int64_t frame_bytes = static_cast<int64_t>(s->frame_bytes);
  if (!info) return heard_after_us(s->written, 0, s->asked_rate, frame_bytes, 0);
  int64_t read = read_now(s, info);
  s->read_seen = info->read_index;
  s->read_seen_at = now_us() - report_age_us(info);
  s->contact_at = std::max(s->contact_at, s->read_seen_at);
  s->read_moving = info->playing;
  s->sink_us = static_cast<int64_t>(info->sink_usec);
  // After a flush the server's count of what was written stands where it
  // read then; libpulse knows it once a report came after the flush. Till
  // then it is taken as where the server reads now, which a report from
  // before a stop of the process puts far ahead.
  if (s->written_unknown) {
    s->written = s->guessed_from = info->write_index_corrupt ? read : info->write_index;
    s->written_guessed = info->write_index_corrupt;
    s->written_unknown = false;
  } else if (s->written_guessed && !info->write_index_corrupt) {
    // A track's first sample placed since moves with the rest.
    if (s->track_from >= s->guessed_from) s->track_from += info->write_index - s->written;
    s->written = info->write_index;
    s->written_guessed = false;
  }
  return heard_after_us(s->written, read, s->asked_rate, frame_bytes,
                        static_cast<int64_t>(info->sink_usec));
}

// How long before the end the drain asks the server once more where it
// plays, and the margin kept after the end it then names.
const int64_t last_report_us = 40000;
const int64_t end_margin_us = 2000;

namespace {
// The wait of a drain on the server's reports.
void finish_drain(stream* s);
}  // namespace

// Waits, bounded, until the last sample written has been heard. Before a
// pause the server's timing reports say when: its answer to a drain comes
// later than that (pipewire-pulse's 120 ms after the sink), and the pause
// would be heard that much longer. A stream about to close waits for the
// answer instead: PulseAudio gives it once its sink has the last sample,
// which the sink keeps, and pipewire-pulse only then plays the last
// samples short of its cycle, which it otherwise holds back.
void client_drain(stream* s, bool closing) {
  // Asked again once played out, the server would name a later end: it
  // never reports the last few samples read.
  if (stream_over(s) || s->heard_out) return;
  latency_us(s);  // after a flush: what was written is what was read
  if (!closing) set_long_queue(s, false);
  pa_operation* answer = pulse.drain(s->server, wake_on_done, nullptr);
  if (!closing) {
    // Asked, pipewire-pulse plays the last samples; the answer is awaited
    // only when the stream closes, after the pause has begun.
    finish_drain(s);
    if (s->draining) pulse.operation_unref(s->draining);
    s->draining = answer;
    return;
  }
  if (!answer) return;
  // Bounded by what is queued: the buffer, plus any silence inserted.
  if (!wait_for([&] { return pulse.operation_state(answer) != PA_OPERATION_RUNNING || stream_over(s); },
                latency_us(s) + server_limit_ms * 1000) &&
      !conn.cancelled)
    client_gave_up(s);
  // A server that went away before it answered took the end with it.
  bool answered = pulse.operation_state(answer) == PA_OPERATION_DONE;
  pulse.operation_unref(answer);
  if (!conn.cancelled && (answered || !stream_over(s))) s->heard_out = true;
}

namespace {

void finish_drain(stream* s) {
  run_limit limit{latency_us(s) + server_limit_ms * 1000, wait_step_us};
  int64_t end_at = 0;
  bool known = false;
  for (;;) {
    pa_operation* asked = pulse.update_timing(s->server, wake_on_done, nullptr);
    if (!asked) return;
    bool answered = wait_for([&] {
      return pulse.operation_state(asked) != PA_OPERATION_RUNNING || stream_over(s);
    }, server_limit_ms * 1000);
    pulse.operation_unref(asked);
    if (conn.cancelled || stream_over(s)) return;
    const pa_timing_info* info = pulse.timing_info(s->server);
    if (!answered || !info || limit.over()) {
      if (!answered || info) client_gave_up(s);
      return;
    }
    int64_t age = report_age_us(info);
    heard_end end = last_heard_after(s->written, info->read_index, age, s->asked_rate,
                                     static_cast<int64_t>(s->frame_bytes),
                                     static_cast<int64_t>(info->sink_usec));
    // PipeWire's graph holds what its reports leave out, as at the start.
    int64_t at = now_us() + end.after_us + end_margin_us + conn.start_error_us;
    // A queue read to its end only bounds the end, which came earlier.
    end_at = end.bound && known ? std::min(end_at, at) : at;
    known = true;
    int64_t left = end_at - now_us();
    if (end.bound || left <= last_report_us) {
      if (left > 0) wait_for([&] { return stream_over(s); }, left);
      break;
    }
    wait_for([&] { return stream_over(s); }, left - last_report_us);
    if (conn.cancelled) return;
  }
  // A server that went before the end was heard took the rest with it:
  // what it had not played is written again once it is back.
  if (conn.cancelled || stream_over(s)) return;
  s->heard_end_at = end_at;
  s->heard_out = true;
}

}  // namespace

// A little more is written again than the reports say was lost: better
// heard twice than lost.
const int64_t heard_margin_us = 100000;

// How far the server had played the stream when it went: where it read by
// its last report, moved on while it played up to the moment it ended, less
// what its sink still held then. That moment is seen late on a busy
// machine, and the track would go on past what was heard: the server is
// taken to have played no further than its last word.
int64_t client_read_when_over(stream* s) {
  int64_t until = s->over_at ? std::min(s->over_at, now_us()) : now_us();
  if (s->contact_at) until = std::min(until, s->contact_at);
  int64_t read = read_index_now(s->read_seen, std::max<int64_t>(until - s->read_seen_at, 0),
                                s->read_moving, s->asked_rate,
                                static_cast<int64_t>(s->frame_bytes));
  int64_t frames = (s->sink_us + heard_margin_us) * s->asked_rate / 1000000;
  read -= frames * static_cast<int64_t>(s->frame_bytes);
  return std::clamp<int64_t>(read, 0, s->written);
}

// Once the stream has played a while, its reports say when its first
// sample was heard; the next new stream's first one is placed by that.
void client_measure_start(stream* s) {
  if (s->start_measured || s->first_heard_at == 0 ||
      s->written < frames_in(start_measured_after_us, s->rate) * int64_t(s->frame_bytes))
    return;
  const pa_timing_info* info = pulse.timing_info(s->server);
  if (!info || !info->playing || info->read_index <= 0) return;
  s->start_measured = true;
  int64_t reported_at = now_us() - report_age_us(info);
  int64_t first_at = reported_at + static_cast<int64_t>(info->sink_usec) -
                     info->read_index * 1000000 / (int64_t(s->asked_rate) * int64_t(s->frame_bytes));
  conn.start_error_us = std::clamp<int64_t>(conn.start_error_us + first_at - s->first_heard_at, 0,
                                       most_start_error_us);
}

// Waits, bounded, until no more than `left_us` of sound is queued ahead.
void client_wait_queue(stream* s, int64_t left_us) {
  run_limit limit{server_limit_ms * 1000, wait_step_us};
  while (!stream_over(s) && !conn.cancelled && !limit.over()) {
    int64_t over = latency_us(s) - left_us;
    if (over <= 0) return;
    // In steps: a longer one would count as a stop of the process.
    wait_for([] { return false; }, std::min({over, limit.left_us, wait_step_us}));
  }
}

void client_wait_drained(stream* s) {
  if (!s->draining) return;
  wait_for([&] {
    return pulse.operation_state(s->draining) != PA_OPERATION_RUNNING || stream_over(s);
  }, server_limit_ms * 1000);
}

