// Process signals, taken in this one place and turned into commands:
// SIGINT skips the track or the pause under way, a second one within a
// second quits, as does SIGINT before the list plays and SIGTERM at any
// moment. With the controls, SIGHUP quits too, and Ctrl-Z (SIGTSTP) holds
// the sound, gives the terminal back and stops; on `fg` all comes back.
#pragma once

// What the signals' thread calls around the terminal: before the process
// stops or ends by a signal, and after it was continued.
struct terminal_hooks {
  void (*give_back)();
  void (*take_again)();
};

// Blocks the signals in this thread and every thread started after it,
// libVLC's included, and takes them on a thread of its own. Signals that
// the caller's parent set to be ignored stay ignored.
void interrupts_start(bool controls, terminal_hooks terminal);

// Called on the signals' own thread as soon as a skip or a quit is asked,
// before the command is posted: what must stop at once (the sound).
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
