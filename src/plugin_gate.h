// The libVLC plugins a player never loads. The players define dlopen
// itself, so that libVLC's module bank meets the table too; what it
// loads is told to the messages.
#pragma once

// True for a file the table refuses, by its name.
bool plugin_refused(const char* file);
