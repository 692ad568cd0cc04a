// The players' own audio output: libVLC hands the decoded samples over,
// each block with the time it is to be heard, and they go to PulseAudio
// through its asynchronous API, whose timing says when a frame written now
// is heard. A track with a picture keeps to libVLC's clock (late sound
// starts late, holes stay holes, drift is taken back through the rate);
// every wait on the server has a limit, after which the track's sound is
// reported as failed. libVLC 3's own PulseAudio output corks and flushes a
// stream at its end before the server has played it, so that short tracks
// lost their end; this output loses nothing.
#pragma once

#include <cstdint>
#include <string>

// True when a PulseAudio server is there (also one that does not answer,
// which the tracks then report); otherwise libVLC keeps its own output.
bool audio_output_usable();

// True when, at the start, the server was there but did not answer.
bool audio_output_server_silent();

// With a pause after each track, the end of a track waits until its last
// sample is heard; without one the stream stays open and the next track's
// first samples follow the last ones. Set before any track plays.
void audio_output_set_drain_waits(bool waits);

// A new track starts: no failure, no picture yet, no skip under way. Its
// stream is shown in the sound settings as `name`.
void audio_output_new_track(const std::string& name);

// The track shows a picture, which its sound is to keep to.
void audio_output_follow_picture();

// The factor the next track's samples are scaled by, 1 for none: the
// ReplayGain that libVLC does not apply itself. Set before it starts.
void audio_output_set_gain(float factor);

// True, with the reason, when this track's sound could not be played.
bool audio_output_failed(std::string* why);

// Silences at once what is queued and ends every wait: a skip or a quit.
// Safe from any thread.
void audio_output_interrupt();

// The end of the run: lets what is queued be heard (bounded), or not.
void audio_output_close(bool let_sound_finish);

// How many blocks of sound libVLC has handed over since the start; a
// track that ends with this count unchanged played no sound here.
unsigned long audio_output_blocks();

// How far ahead of now, on libVLC's clock, the sound handed over so far
// reaches (microseconds).
int64_t audio_output_handed_ahead_us();

// Where on libVLC's clock (µs) what was written to the server before the
// process was stopped ends, the stop having begun after `since_us`
// (monotonic): what was written before the last gap of more than a second
// between two writes, or all that was written when none came after it.
// The server plays out its queue meanwhile, so all of it was heard.
// `track_ms` gets the same as the track's time where the bytes tell it,
// else -1.
int64_t audio_output_written_before_stop_us(int64_t since_us, int64_t* track_ms);

// True, with where on libVLC's clock the track is to go on from, when the
// server came back (or answered again) after the sound stood still:
// libVLC's clock ran on meanwhile, and its time is to be moved back.
// `at_ms`, when not -1, is that place as the track's own time, known
// from what was written of it.
bool audio_output_take_resume(int64_t* pts, int64_t* at_ms);

// The play loop has asked libVLC for that move: libVLC's thread, held
// till then, goes on.
void audio_output_resume_issued();

// The monotonic clock the output keeps its times on, in microseconds.
int64_t audio_output_now_us();

// When this track's last sample is heard to its end, as the server's
// reports said at its drain, or the moment a skip silenced it; 0 when
// neither happened (a track that failed).
int64_t audio_output_sound_ends_at();

// How long the last track took from its start to its first sample heard;
// -1 before any.
int64_t audio_output_startup_us();

// The next track's first sample is to be heard no earlier than `at_us`
// (0: at once): the end of a pause, which the track starts a little before.
void audio_output_hold_first_until(int64_t at_us);

// True between libVLC's pause of the stream and its resume.
bool audio_output_held();

// True while libVLC's thread waits in the output for the server.
bool audio_output_waits_for_server();

// libVLC's audio callbacks, in its signatures; `data` is the stream.
int audio_output_setup(void** data, char* format, unsigned* rate, unsigned* channels);
void audio_output_cleanup(void* data);
void audio_output_play(void* data, const void* samples, unsigned count, int64_t pts);
void audio_output_flush(void* data, int64_t pts);
void audio_output_drain(void* data);
void audio_output_pause(void* data, int64_t pts);
void audio_output_resume(void* data, int64_t pts);
void audio_output_volume(void* data, float volume, bool mute);

// The volume and mute the user asked for, set on the stream in the
// server, and on each new one; until asked, a stream keeps the server's.
void audio_output_set_volume(int percent, bool mute);
