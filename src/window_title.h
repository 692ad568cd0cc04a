// The video window's title on X: libVLC names its window once for the
// whole instance ("VLC media player"), so the track's name is put on it
// from here, on the windows the X server says this process made.
#pragma once

#include <string>

// Titles the player's video windows `title` from now on, also the ones
// made later. Never waits: a display that does not answer holds only this
// room's own thread. Does nothing without $DISPLAY.
void window_title_set(const std::string& title);

// Titles again the windows made since (a track's picture just started).
void window_title_again();
