// Every message the players print goes through here: one lock so that a
// line from libVLC's thread never splits another, and a flush after each
// message so that open lines and "\r"-rewritten lines show at once.
#pragma once

#include <cstdio>
#include <string>

// Redirects the two streams (tests capture them); null keeps the current one.
void console_set_streams(FILE* out, FILE* err);

// Prints a status message on standard output.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Like say(), but first ends a line left open by an earlier message.
void say_on_new_line(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// Ends the line on standard output unless its last byte was a line end:
// a program that quits leaves the shell's prompt on a line of its own.
void say_line_end();

// Prints a diagnostic on standard error; when both streams end up in one
// place (a terminal, or one pipe or file), on a line of its own.
void say_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text from playlists, file names or libVLC made safe for a terminal, a
// window title or the desktop: C0 and C1 controls, Unicode's format
// controls (bidirectional marks, zero-width characters, the byte order
// mark), line and paragraph separators and bytes that are not valid UTF-8
// become '?'; a URL's password shows as "***"; past `most_shown_bytes` the
// text is cut and ends in "…".
extern const size_t most_shown_bytes;
std::string clean_text(const char* text);

// `extra`, an addition of the player's own to a line of `base` columns
// rewritten in place, cut so that the line fits the terminal's width,
// read at each call (a resize counts from the next line); whole where the
// output is no terminal. A line as wide as the window would wrap, and each
// rewrite would add a line.
std::string fitted_to_width(size_t base, const std::string& extra);
