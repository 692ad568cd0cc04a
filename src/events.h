// Everything that happens to the player (a key, a signal, a call from the
// desktop, the end of a track) becomes one event in one queue; the loop
// (loop.cc) alone takes it and acts on it.
#pragma once

#include <cstdint>

enum class event_kind {
  // Asked by a key, the desktop or a signal.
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
  suspend,    // Ctrl-Z: hold the sound, give the terminal back and stop
  unsuspend,  // back from a stop (fg, bg, SIGCONT)
  redraw,     // the window was resized: the line rewritten in place is drawn again
  help,       // the keys, printed above the line
  quit,       // value: the signal that asked, or 0
  // Told by the engine and the sound output.
  stopped,    // libVLC ended the track or failed it
  sound,      // the sound output failed, or came back
  volume_heard,  // the server changed the stream's volume; value: percent
  mute_heard,    // the server muted (value 1) or unmuted (0) the stream
  // Made by the loop itself.
  due,        // the timer of the state the player is in came due
  input,      // a line, or the end, on standard input (waiting for Enter)
};

struct event {
  event_kind kind;
  int64_t value = 0;
};

// Makes the queue's wake, before any thread that posts starts; false
// when it cannot be made.
bool events_start();

// Queues an event and wakes the loop; safe from any thread. A full queue
// drops it, unless it is one the player must see (a stop, a quit): false
// then.
bool event_post(event e);

// Wakes the loop without an event of the queue's (the track stopped).
void events_wake();

// Readable when the loop has something to look at.
int events_descriptor();

// Takes the oldest event; false when there is none. The loop's alone.
bool event_take(event* e);

// The answer to a `suspend`, from the loop: the sound is held, the
// process may stop. The signals' thread waits at most `milliseconds` for
// it: a Ctrl-Z must stop the player also while no loop runs (a list that
// loads) or the engine is slow to answer. An answer left from a stop
// called off before is dropped first with `events_forget_answer`.
void events_answer_suspend();
bool events_wait_answer(int milliseconds);
void events_forget_answer();

// True once a quit has been posted: for what runs before the loop can
// take it (the parse of a track).
bool events_quit_posted();
