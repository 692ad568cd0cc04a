#include "player_signals.h"

// Each is set on one thread and taken on another, under its own lock.
auto_signal PLAYING;
auto_signal STOPPED;
auto_signal STOPPEDLIST;
