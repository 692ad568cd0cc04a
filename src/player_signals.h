// The auto-reset signals where the threads meet: libVLC's event thread
// tells the track's loop that the track stopped, and the worker tells the
// driver that the list is done. PLAYING is tarvolin-bare's alone, set
// when libVLC says the track began; nothing waits for it.
#pragma once

#include "auto_signal.h"

extern auto_signal PLAYING;
extern auto_signal STOPPED;
extern auto_signal STOPPEDLIST;
