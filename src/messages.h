// What is said from inside libVLC: its own log, FFmpeg's from its
// decoders, ALSA's. Each error is shown once a track on our console, the
// newest is kept as the reason of a track that fails, and every location
// libVLC is led to (a redirect, a stream's segment) meets the scheme table
// before libVLC opens it.
#pragma once

#include <string>

#include "location.h"

struct libvlc_instance_t;

// Takes the instance's messages from now on. `track_over` is called, on
// libVLC's thread, when a track fails because of where it led.
void messages_listen(libvlc_instance_t* instance, void (*track_over)());

// Called after each library the process loads: once FFmpeg's is there,
// its errors are shown as ours, without its raw colour escapes.
void messages_library_loaded();

// ALSA's library prints hundreds of its own errors a track where there is
// no sound card; libVLC's log already says what failed.
void messages_quiet_alsa();

// The players' own output plays the sound: what libVLC says when that
// output refuses a track is the track's own error line already.
void messages_own_output(bool used);

// A new track, played from `source`: nothing said of it yet.
void messages_new_track(const media_source& source);

// The newest error libVLC logged, or `fallback`.
std::string messages_latest_error(const char* fallback);

// libVLC's error event: the track failed, for the newest reason logged.
void messages_track_failed();

// True, with the reason, once after the track failed.
bool messages_take_failure(std::string* why);

// True when libVLC found no output for this track's sound.
bool messages_no_output();
