// Everything that asks the player to act (a key, a signal, the desktop)
// becomes one command in one queue; the play loop alone acts on it.
#pragma once

#include <cstdint>

enum class command_kind {
  toggle,     // pause or resume
  pause,
  resume,
  next,       // the next track at once; value 1: after the pause (Ctrl-C)
  previous,   // the track before; the first one starts again
  seek_by,    // value: milliseconds, negative to go back
  seek_to,    // value: milliseconds from the start
  volume_by,  // value: percent
  volume_to,  // value: percent
  mute,       // mute or unmute
  shuffle,    // value: 1 on, 0 off, -1 the other way
  loop,       // value: 0 no repeat, 1 the list, 2 the track; -1 the next one round
  suspend,    // Ctrl-Z: hold the sound until `unsuspend`
  unsuspend,
  redraw,     // the window was resized: the line rewritten in place is drawn again
  help,       // the keys, printed above the line
  quit,       // value: the signal that asked, or 0
};

struct command {
  command_kind kind;
  int64_t value = 0;
};

// Queues a command and wakes whoever waits; safe from any thread. A full
// queue drops it, unless it is one the player must see (a stop, a quit).
void command_post(command c);

// A descriptor that becomes readable when a command is posted, for a
// wait that also polls others (the prompt); made on the first call.
int command_descriptor();

// Wakes whoever waits without a command (the track ended).
void command_wake();

// Takes the oldest command; false when there is none.
bool command_take(command* c);

// Waits at most `milliseconds` for a command or a wake; true when woken.
bool command_wait_for(int milliseconds);

// The answer to a `suspend`: the sound is held, the process may stop.
void command_answer_suspend();

// Waits at most `milliseconds` for that answer; false without one. An
// answer left from a stop called off before is dropped first with
// `command_forget_answer`.
bool command_wait_answer(int milliseconds);
void command_forget_answer();

// True once a quit has been posted.
bool command_quit_posted();
