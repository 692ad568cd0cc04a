// Ctrl-C and SIGTERM, taken in this one place: SIGINT skips the track or
// the pause under way (through SKIP), a second one within a second quits,
// as does SIGINT before the list plays and SIGTERM at any moment.
#pragma once

#include "auto_signal.h"

// Set when the track or the pause under way is to end at once.
extern auto_signal& SKIP;

// Blocks SIGINT and SIGTERM in this thread and every thread started after
// it, libVLC's included, and takes them on a thread of its own. Signals
// that the caller's parent set to be ignored stay ignored.
void interrupts_start();

// Called on the signals' own thread as soon as a skip or a quit is asked,
// before anything waits on SKIP: what must stop at once (the sound).
void interrupts_on_skip(void (*hook)());

// From now on a single SIGINT skips rather than quits.
void interrupts_skip_tracks();

// True once a signal asked the program to end.
bool quit_requested();

// A descriptor that becomes readable once quit_requested() is true.
int quit_descriptor();

// Ends the process by the signal that asked it to quit, as if it had never
// been caught, so that a shell or a supervisor sees the real cause.
[[noreturn]] void end_by_quit_signal();
