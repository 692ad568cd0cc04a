// Whether there is a display to show video on. Without one libVLC falls
// back to drawing video as text art into the terminal, and crashes.
#pragma once

// True when the X display that DISPLAY names completes its handshake, or the
// Wayland compositor that WAYLAND_DISPLAY names answers, within a short
// limit.
bool display_usable();
