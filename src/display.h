// Whether there is a display to show video on. Without one libVLC falls
// back to drawing video as text art into the terminal, and crashes.
#pragma once

// True when the X display that DISPLAY names accepts a connection, or the
// Wayland socket that WAYLAND_DISPLAY names does.
bool display_usable();
