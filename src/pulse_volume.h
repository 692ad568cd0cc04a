// The stream's volume and mute are the server's. A new stream opens at
// what the server restores for it (module-stream-restore, WirePlumber's
// restore-stream), unless the user set one in this run; every change the
// server or another program makes (pactl, a mixer, a panel's slider) is
// told, so that the player shows and steps from what is heard.
//
// All but volume_tell_to are called with the connection's lock held.
#pragma once

#include "audio_stream.h"
#include "pulse_library.h"

// Who is told of a change: called on libpulse's thread, the lock held.
void volume_tell_to(void (*told)(int percent, bool muted));

// Asks the server, once a connection is ready, for every change to its
// streams.
void volume_watch();

// The levels a new stream of `channels` opens with, in `levels`, and its
// mute added to `flags`; null when the server's own are to be kept.
const pa_cvolume* volume_to_open(unsigned channels, pa_cvolume* levels,
                                 pa_stream_flags_t* flags);

// What the user asked for: on `s` now (may be null), and on every new
// stream after it.
void volume_set(stream* s, int percent, bool mute);
