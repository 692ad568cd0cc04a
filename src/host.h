// What the players ask of the machine they run on: whether there is a
// display to show video on, whether there is a session bus, and so which
// options libVLC's instance is given.
#pragma once

#include <memory>
#include <vector>

// Whether the X display that DISPLAY names completes its handshake, or the
// Wayland compositor that WAYLAND_DISPLAY names answers. Without one
// libVLC falls back to drawing video as text art into the terminal, and
// crashes. The check runs beside libVLC's own start.
struct display_check;
std::shared_ptr<display_check> display_check_start();

// The check's answer: true when the display answered, waiting for it at
// most a short limit from now.
bool display_check_usable(const std::shared_ptr<display_check>& check);

// Adds to `arguments` what every instance is given besides the caller's
// own: the video outputs this display can take, and no screensaver
// inhibition where there is no session bus to ask.
void host_arguments(std::vector<const char*>& arguments);
