// The controlling terminal, from which the full player reads its keys: it
// is put in key mode (one key at a time, no echo; Ctrl-C and Ctrl-Z keep
// their meaning) only while the player is in its foreground, and given
// back exactly as it was on every way out, a crash included.
#pragma once

// Starts reading keys, when standard output is a terminal and there is a
// controlling one; otherwise does nothing.
void terminal_start_keys();

// Gives the terminal back as it was, and keeps the key reader from taking
// it again until terminal_resume. Takes a lock: for the threads, not for a
// signal handler (a crash gives the terminal back by a handler of its own).
void terminal_restore();

// After a stop: key mode again, when the player is in the foreground.
void terminal_resume();

// True while the player runs in the background of the terminal it reads
// its keys from (`bg`, or started with `&`): what it draws over and over
// would land on the shell's prompt.
bool terminal_in_background();
