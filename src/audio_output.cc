#include "audio_output.h"
#include "events.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio_clock.h"
#include "audio_mailbox.h"
#include "pulse_client.h"
#include "pulse_timing.h"
#include "pulse_volume.h"

namespace {

// A wait for room this long means the server stood still (frozen, or a
// machine that swapped): libVLC's clock ran on and it would drop what
// follows, so the track is moved back to what was written.
const int64_t stood_still_us = 500000;
// The longest hole in a track's sound kept as silence.
const int64_t most_hole_us = 1000000;
// How long blocks are held back for the move the play loop is asked for.
const int64_t resync_limit_us = 2000000;
// How long the start waits for the server's first answer.
const int64_t first_answer_us = 500000;
// The rate is corrected at most this often: each change is a request to
// the server.
const int64_t rate_check_us = 500000;

// All of the output's state. Shared with libVLC's audio thread and the
// signals' thread, which may still be there at exit: never destroyed.
struct output_state {
  // What the audio thread tells the worker and the worker the audio
  // thread, each part atomic or under its lock.
  audio_mailbox mailbox;
  // The stream of the track that plays, or the one kept open after it for
  // the next track's first samples to follow its last ones. The audio
  // thread's, under the client's lock, which a skip takes to flush it.
  stream* current = nullptr;
  // When the last block was written, on the monotonic clock: the audio
  // thread's.
  int64_t last_written_at = 0;
  // Set before any track plays: the connection's state by the thread that
  // asks for the server (whose answer the main thread waits for), the
  // drain by the main thread; the connection's state again at the end by
  // the main thread. Read by the audio thread and the worker in between.
  bool drain_waits = true;
  bool client_up = false;      // the connection is there
  bool server_silent = false;  // at the start: there, but not answering
};

output_state& output = *new output_state;
// Blocks are written every few tens of ms while a track plays: a gap
// longer than this is a stop of the process (or a pause).
const int64_t write_gap_us = 1000000;

// A block of `s` written; one written long after the one before it came
// after a stop, and all before it was heard.
void note_written(const stream* s) {
  int64_t now = now_us();
  if (now - output.last_written_at > write_gap_us) {
    output.mailbox.written_before_gap_us = output.mailbox.written_until_us.load();
    output.mailbox.written_before_gap_ms = output.mailbox.written_ms.load();
    output.mailbox.gap_ended_at = now;
  }
  output.last_written_at = now;
  output.mailbox.written_until_us = s->written_until_pts;
  // libVLC's clock maps to the track's time only roughly; the bytes of a
  // track written whole from its start tell it to the sample.
  output.mailbox.written_ms = s->track_plain && s->track_from >= 0 && !output.mailbox.follow_picture
                           ? (s->written - s->track_from) * 1000 /
                                 (int64_t(s->rate) * int64_t(s->frame_bytes))
                           : -1;
}

void fail(const std::string& why) {
  std::lock_guard<std::mutex> guard(output.mailbox.failure_lock);
  if (output.mailbox.failure.empty()) output.mailbox.failure = why;
  event_post({event_kind::sound});
}

// The reason the client gave up the stream for is this track's.
void pass_on_failure(stream* s) {
  if (s->failure.empty()) return;
  fail(s->failure);
  s->failure.clear();
}

// Drops what the server holds of the stream, unheard.
void flush_server(stream* s) {
  s->flush_due = false;
  client_flush(s);
}

bool recover(stream* s, bool more_follows);

// Marks a wait of libVLC's thread for the server; one may hold another.
struct server_wait {
  bool outer = output.mailbox.waits_for_server.exchange(true);
  ~server_wait() { output.mailbox.waits_for_server = outer; }
};

// How often a drain begins again in a new stream: a server that keeps
// going away fails the track in the end.
const int most_drain_tries = 10;

// True when the server went away before the end of `s` was heard, and the
// end is written again into a new stream, to be heard there.
bool end_written_again(stream* s) {
  return stream_over(s) && !s->dead && !s->heard_out && !client_cancelled() && recover(s, false);
}

void close_stream(stream* s, bool let_it_finish) {
  if (let_it_finish) {
    end_written_again(s);
    // Also when the server goes away while the end is awaited.
    server_wait waiting;
    for (int tries = 0; tries < most_drain_tries; ++tries) {
      client_drain(s, true);
      client_wait_drained(s);
      if (!end_written_again(s)) break;
    }
  } else {
    flush_server(s);
  }
  pass_on_failure(s);
  client_drop(s);
  delete s;
}

// Where on libVLC's clock the server had played this track to when it
// went; the start of what of it was written when it heard none of it.
int64_t pts_heard(stream* s, int64_t read) {
  int64_t from = std::max(read, s->track_from);
  int64_t unheard = s->written - std::clamp<int64_t>(from, 0, s->written);
  return s->written_until_pts - unheard * 1000000 / (int64_t(s->asked_rate) * int64_t(s->frame_bytes));
}


// Where in the track the byte `at` of the stream is, when the bytes tell
// (nothing skipped or filled in since its first sample); -1 otherwise.
int64_t plain_ms(stream* s, int64_t at) {
  if (!s->track_plain || output.mailbox.follow_picture || s->track_from < 0) return -1;
  return (std::max(at, s->track_from) - s->track_from) * 1000 /
         (int64_t(s->rate) * int64_t(s->frame_bytes));
}

// Asks the play loop to move the track to what `pts` was, which then
// follows; till libVLC's flush for it, its blocks are not written.
void ask_resume(stream* s, int64_t pts, int64_t at_ms = -1) {
  s->resyncing = true;
  s->resync_until = now_us() + resync_limit_us;
  s->track_plain = false;
  output.mailbox.resume_issued = false;
  output.mailbox.resume_pts = pts;
  output.mailbox.resume_ms = at_ms;
  output.mailbox.resume_wanted = true;
  event_post({event_kind::sound});
}

// Holds libVLC's thread, bounded, until the move asked for is on its way.
void hold_for_resume(stream* s) {
  int64_t left = s->resync_until - now_us();
  if (left > 0) client_wait([] { return output.mailbox.resume_issued.load(); }, left);
}

// The server went away under the stream (a restart, a crash): a new one
// within the limit. What was written but not heard is written again from
// what was kept, as far as it reaches back: the end of the track before,
// whose libVLC input is gone, and, when the track has handed over all it
// has (`more_follows` false: its drain, the close), the rest of it too.
// Otherwise libVLC is asked to play this track again from what was heard,
// or from its start when none of it was written; also after a wait long
// enough for libVLC's clock to run on, since it would drop what follows.
bool recover(stream* s, bool more_follows) {
  server_wait waiting;
  int64_t started = now_us();
  if (!more_follows) s->track_from = -1;
  // After a stop of the process (the server dropped the stream while it
  // stood still) the server had played out all that was written: its last
  // report of what it read is older than that.
  bool stopped = started - output.last_written_at > write_gap_us && s->written > 0;
  int64_t read = s->heard_out || stopped ? s->written : client_read_when_over(s);
  int64_t from = s->track_from < 0 ? s->written : s->track_from;
  std::vector<uint8_t> before = client_kept(s, read, from);
  bool lost = s->track_from >= 0 && s->written > std::max(read, s->track_from);
  int64_t heard = pts_heard(s, read);
  // Where this track goes on from: its start when none of it was written,
  // or by the bytes heard; by libVLC's clock where they do not tell.
  int64_t heard_ms = -1;
  bool place_known = true;
  if (s->track_from < 0) {
    place_known = s->track_plain;
    heard_ms = 0;
  } else {
    heard_ms = plain_ms(s, read);
  }
  std::string why;
  if (!client_reopen(s, &why)) {
    if (!client_cancelled()) fail(why);
    return false;
  }
  s->start_measured = false;
  s->first = true;
  s->first_heard_at = 0;
  s->offset_us = 0;
  s->track_from = -1;
  if (!before.empty() && !client_write(s, before.data(), before.size())) {
    pass_on_failure(s);
    return false;
  }
  // (Not known: a move asked before is still under way.)
  if (more_follows && place_known && (lost || now_us() - started > stood_still_us))
    ask_resume(s, heard, heard_ms);
  return true;
}

// Brings the rate back toward the nominal one, or away from it, so that a
// track with a picture stays on libVLC's clock.
void correct_rate(stream* s, int64_t late_us) {
  int64_t now = now_us();
  if (now - s->rate_checked_at < rate_check_us) return;
  s->rate_checked_at = now;
  client_set_rate(s, output.mailbox.follow_picture ? corrected_rate(s->rate, late_us) : s->rate);
}

}  // namespace

namespace {

// libpulse's thread: what the loop shows next is what the server plays.
void tell_volume(int percent, bool muted) {
  event_post({event_kind::volume_heard, percent});
  event_post({event_kind::mute_heard, muted ? 1 : 0});
}

}  // namespace

bool audio_output_usable() {
  volume_tell_to(tell_volume);
  // A server that is there answers in a few milliseconds. One that does
  // not is waited for by the first track, within its limit, while the
  // playlist is read.
  connection c = client_start(first_answer_us);
  // A server whose queue of new connections is full refuses as one that is
  // not there does: many players starting at once (a session that logs
  // in) find it so. It is asked once more, a moment later.
  if (c == connection::refused) {
    client_stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    c = client_start(first_answer_us);
  }
  // A server that is there but does not answer is still the user's: the
  // tracks say so one by one rather than going to another output.
  output.server_silent = c == connection::silent;
  output.client_up = c != connection::refused;
  if (!output.client_up) client_stop();
  return output.client_up;
}

bool audio_output_server_silent() { return output.server_silent; }

void audio_output_set_drain_waits(bool waits) { output.drain_waits = waits; }

void audio_output_new_track(const std::string& name) {
  output.mailbox.resume_wanted = false;
  client_lock();
  client_name_streams(name);
  client_unlock();
  client_go_on();
  output.mailbox.follow_picture = false;
  output.mailbox.track_started_at = now_us();
  output.mailbox.sound_ends_at = 0;
  std::lock_guard<std::mutex> guard(output.mailbox.failure_lock);
  output.mailbox.failure.clear();
}

void audio_output_follow_picture() { output.mailbox.follow_picture = true; }

void audio_output_set_gain(float factor) { output.mailbox.gain = factor; }

bool audio_output_failed(std::string* why) {
  std::lock_guard<std::mutex> guard(output.mailbox.failure_lock);
  if (output.mailbox.failure.empty()) return false;
  *why = output.mailbox.failure;
  return true;
}

void audio_output_interrupt() {
  output.mailbox.hold_until = 0;
  output.mailbox.sound_ends_at = now_us();
  client_cancel([] {
    if (output.current && !stream_over(output.current)) {
      flush_server(output.current);
      output.current->track_plain = false;
    }
  });
}

void audio_output_close(bool let_sound_finish) {
  if (!output.client_up) return;
  client_lock();
  if (output.current) close_stream(output.current, let_sound_finish && !client_cancelled());
  output.current = nullptr;
  client_unlock();
  client_stop();
  output.client_up = false;
}

unsigned long audio_output_blocks() { return output.mailbox.blocks; }

int audio_output_setup(void** data, char* format, unsigned* rate, unsigned* channels) {
  // 16-bit samples in mono or stereo, whose channel order PulseAudio and
  // libVLC agree on; libVLC converts and downmixes the rest.
  memcpy(format, "S16N", 4);
  if (*channels > 2) *channels = 2;
  if (*channels == 0) *channels = 1;
  if (*rate == 0 || *rate > most_rate) *rate = 48000;
  std::string why;
  client_lock();
  stream* s = output.current;
  stream* current_kept = s;
  output.current = nullptr;
  if (s) {
    // This track starts: none of it written, nothing asked of libVLC.
    s->track_from = -1;
    s->track_plain = true;
    s->first = true;
    s->drained = false;
    s->resyncing = false;
    s->offset_us = 0;
    s->drain_spent = s->flush_due = false;
    client_may_pass(s, 0);
  }
  // The server went away after the track before was handed over: the
  // stream goes on in a new one, with what of it was not heard.
  if (s && stream_over(s) && (s->dead || client_cancelled() || !recover(s, true))) {
    close_stream(s, true);
    s = nullptr;
  }
  if (s) {
    // A stream that runs on keeps its format, and libVLC converts this
    // track to it: a new stream would leave a gap, and the server would
    // resample twice.
    *rate = s->rate;
    *channels = s->channels;
  }
  if (!s) {
    server_wait waiting;
    if ((s = client_open_stream(*rate, *channels, &why))) s->track_plain = true;
  }
  // The stream runs on into this track: it is called by its name now.
  // (Not on PipeWire: there the change of name is heard as dropouts, 0.4 s
  // of the track's sound lost in 50 ms holes.)
  if (s && s == current_kept && !client_on_pipewire()) client_rename(s);
  output.current = s;
  client_unlock();
  if (!s) {
    fail(why);
    return -1;
  }
  *data = s;
  return 0;
}

void audio_output_cleanup(void* data) {
  stream* s = static_cast<stream*>(data);
  client_lock();
  // The input ended after a move without a drain: what is queued is the
  // track's end.
  s->flush_due = false;
  // Kept open when the next track follows at once, so that its first
  // samples follow the last ones of this one.
  // One whose server went away is kept too: the next track's start writes
  // what of this one was not heard into a new stream.
  if (output.drain_waits || client_cancelled() || s->dead) {
    close_stream(s, !client_cancelled());
    if (output.current == s) output.current = nullptr;
  }
  client_unlock();
}

// `samples` scaled by the track's gain, clipped at full scale; the same
// when it has none.
const void* with_gain(const void* samples, unsigned count, size_t frame_bytes) {
  float gain = output.mailbox.gain.load();
  if (gain == 1.0f) return samples;
  thread_local std::vector<int16_t> scaled;
  size_t values = count * frame_bytes / sizeof(int16_t);
  scaled.resize(values);
  const int16_t* in = static_cast<const int16_t*>(samples);
  for (size_t i = 0; i < values; ++i)
    scaled[i] = static_cast<int16_t>(std::clamp(std::lround(in[i] * gain), -32768L, 32767L));
  return scaled.data();
}

void audio_output_play(void* data, const void* given, unsigned count, int64_t pts) {
  stream* s = static_cast<stream*>(data);
  const void* samples = with_gain(given, count, s->frame_bytes);
  ++output.mailbox.blocks;
  output.mailbox.handed_until_us = pts + int64_t(count) * 1000000 / s->rate;
  client_lock();
  if (s->resyncing && now_us() < s->resync_until) {
    hold_for_resume(s);
    client_unlock();
    return;
  }
  s->resyncing = false;
  if (s->flush_due) flush_server(s);
  // Room for the block first: the lateness is then measured at the moment
  // of writing.
  size_t bytes = count * s->frame_bytes;
  size_t wanted = std::min<size_t>(bytes, buffered_ms * s->rate / 1000 * s->frame_bytes);
  int64_t asked_at = now_us();
  bool room;
  {
    server_wait waiting;
    room = client_wait_room(s, wanted);
  }
  // (A new stream's first block sets libVLC's pace: it is never late. The
  // first block of a track into a stream that runs on can be: libVLC
  // started that track's clock before, and drops what then comes late.)
  bool stood_still = now_us() - asked_at > stood_still_us && s->written > 0;
  // What the server had not played is lost with it: the track goes on
  // from what was heard, this block with it, or at once when none was lost.
  bool writable = room && !client_cancelled() &&
                  (!stream_over(s) || (!s->dead && recover(s, true) && !s->resyncing));
  if (!room) {
    if (!client_cancelled()) client_gave_up(s);
  } else if (writable) {
    int64_t heard_at = now_us() + latency_us(s) + (s->written == 0 ? client_start_error_us() : 0);
    int64_t late = heard_at - (pts + s->offset_us);
    // After a pause the first sample waits for the moment the pause ends.
    int64_t hold_us = 0;
    if (s->first && s->written == 0 && !output.mailbox.follow_picture) {
      // Once a track: a stream opened again after the server came back
      // would count the time it was away.
      if (int64_t started = output.mailbox.track_started_at.exchange(0))
        output.mailbox.startup_us = heard_at - started;
      // Never more than the queue holds: libVLC's clock runs on while
      // this waits, and it would drop what follows.
      hold_us = std::clamp<int64_t>(output.mailbox.hold_until.exchange(0) - heard_at, 0,
                                    int64_t(buffered_ms) * 1000);
      s->first_heard_at = heard_at + hold_us;
      // libVLC's clock then runs ahead of the sound by the hold, and it
      // drops a block that comes 60 ms late by it: the queue is longer by
      // as much, so that waiting for room never holds its blocks so late.
      client_may_pass(s, static_cast<size_t>(frames_in(hold_us, s->rate)) * s->frame_bytes);
    }
    // Without a picture, a hole is where a block's time leaves one after
    // the last block's end: PipeWire's reports move in steps of up to 50 ms,
    // and the clock would find holes of its own.
    // A jump of more than a second is libVLC's clock starting again (after
    // a stop of the process it buffers anew), not a hole: the pace moves.
    int64_t off = late;
    bool jumped = false;
    if (!output.mailbox.follow_picture && !s->first && s->written_until_pts != 0) {
      off = s->written_until_pts - pts;
      jumped = off < -most_hole_us || off > most_hole_us;
    } else if (!output.mailbox.follow_picture && !s->first) {
      off = 0;
    }
    block_plan plan = plan_block(jumped ? late : off + hold_us, count, s->asked_rate,
                                 output.mailbox.follow_picture, s->first || jumped);
    plan.silence_frames += frames_in(hold_us, s->asked_rate);
    s->first = false;
    s->offset_us += plan.rebase_us;
    int64_t skip = std::min<int64_t>(plan.skip_frames, count);
    // Where this track's first sample goes, after the silence before it.
    if (s->track_from < 0)
      s->track_from = s->written + plan.silence_frames * static_cast<int64_t>(s->frame_bytes);
    // A hole kept as silence, or samples skipped, part bytes from time.
    else if (plan.silence_frames > 0 || skip > 0)
      s->track_plain = false;
    client_write(s, static_cast<const uint8_t*>(samples) + skip * s->frame_bytes,
              (count - skip) * s->frame_bytes, plan.silence_frames * static_cast<int64_t>(s->frame_bytes));
    s->written_until_pts = pts + int64_t(count) * 1000000 / s->rate;
    note_written(s);
    // What was queued is still to be heard: the track goes on after it.
    if (stood_still && !stream_over(s)) ask_resume(s, s->written_until_pts, plain_ms(s, s->written));
    client_measure_start(s);
    // A stream that runs on into a track with a picture keeps to it closely.
    if (output.mailbox.follow_picture)
      client_shorten_queue(s);
    else if (s->start_measured)
      client_lengthen_queue(s);
    correct_rate(s, late - plan.rebase_us + plan.silence_frames * 1000000 / s->asked_rate -
                        skip * 1000000 / s->asked_rate);
  }
  pass_on_failure(s);
  client_unlock();
}

void audio_output_flush(void* data, int64_t) {
  stream* s = static_cast<stream*>(data);
  client_lock();
  // libVLC flushes at every track's end too, after the drain: what is
  // still queued then is the end of the track and is to be heard. So is
  // what was queued before a move asked for here.
  if (s->resyncing) {
    s->resyncing = false;
  } else if (!s->drained && s->drain_spent) {
    s->flush_due = true;
  } else if (!s->drained) {
    flush_server(s);
  }
  s->track_plain = false;
  s->first = true;
  client_may_pass(s, 0);
  client_unlock();
}

namespace {

// libVLC starts the next track's clock with its first block and hands the
// blocks about 170 ms ahead of their time; it drops those it finds late.
// Behind all of this track's queue (220 ms) some were (50 ms holes on
// PipeWire). This much is left queued instead: more than the next track
// takes to start (20 ms, 100 ms when libVLC converts its format).
const int64_t follow_us = 150000;
}  // namespace

void audio_output_drain(void* data) {
  stream* s = static_cast<stream*>(data);
  client_lock();
  s->drained = s->drain_spent = true;
  s->flush_due = false;
  // A short first track may not have started the stream yet.
  client_trigger(s);
  // With a pause after the track its last sample is heard before the
  // pause begins; otherwise the next track's first samples follow it.
  // A server that goes away before the end is heard: the end is written
  // again into a new stream, and awaited there.
  server_wait waiting;
  for (int tries = 0; !s->resyncing && tries < most_drain_tries; ++tries) {
    s->heard_end_at = 0;
    if (output.drain_waits)
      client_drain(s, false);
    else
      client_wait_queue(s, follow_us);
    if (s->heard_end_at) output.mailbox.sound_ends_at = s->heard_end_at;
    if (!stream_over(s) || s->dead || client_cancelled() || !recover(s, false)) break;
  }
  // The track goes back to what was heard, and comes here again at its end.
  if (s->resyncing) {
    hold_for_resume(s);
    s->drained = false;
  }
  pass_on_failure(s);
  client_unlock();
}

namespace {

// libVLC's pause corks the stream: the server holds what is queued, to be
// heard on resume.
void hold_stream(void* data, bool pause) {
  stream* s = static_cast<stream*>(data);
  client_lock();
  client_cork(s, pause);
  // libVLC's times after a pause are later by its length: no hole.
  s->written_until_pts = 0;
  client_unlock();
  output.mailbox.held = pause;
}

}  // namespace

void audio_output_pause(void* data, int64_t) { hold_stream(data, true); }

void audio_output_resume(void* data, int64_t) { hold_stream(data, false); }

bool audio_output_held() { return output.mailbox.held; }

bool audio_output_waits_for_server() { return output.mailbox.waits_for_server; }

int64_t audio_output_handed_ahead_us() { return output.mailbox.handed_until_us - now_us(); }

int64_t audio_output_written_before_stop_us(int64_t since_us, int64_t* track_ms) {
  bool gap = output.mailbox.gap_ended_at > since_us;
  *track_ms = gap ? output.mailbox.written_before_gap_ms.load() : output.mailbox.written_ms.load();
  return gap ? output.mailbox.written_before_gap_us.load() : output.mailbox.written_until_us.load();
}

int64_t audio_output_now_us() { return now_us(); }

bool audio_output_take_resume(int64_t* pts, int64_t* at_ms) {
  if (!output.mailbox.resume_wanted.exchange(false)) return false;
  *pts = output.mailbox.resume_pts;
  *at_ms = output.mailbox.resume_ms;
  return true;
}

void audio_output_resume_issued() {
  output.mailbox.resume_issued = true;
  client_wake();
}

int64_t audio_output_sound_ends_at() { return output.mailbox.sound_ends_at; }

int64_t audio_output_startup_us() { return output.mailbox.startup_us; }

void audio_output_hold_first_until(int64_t at_us) { output.mailbox.hold_until = at_us; }

// libVLC's own volume stays at the 100 it is opened with; with this
// callback there it scales no sample itself.
void audio_output_volume(void*, float, bool) {}

void audio_output_set_volume(int percent, bool mute) {
  if (!output.client_up) return volume_set(nullptr, percent, mute);
  client_lock();
  volume_set(output.current, percent, mute);
  client_unlock();
}
