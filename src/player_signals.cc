#include "player_signals.h"

auto_signal PLAYING;
auto_signal STOPPED;
auto_signal STOPPEDLIST;
