// The control socket (--ipc PATH): a Unix socket, mode 0600, served on a
// thread of its own. What a client asks becomes an event on the loop's
// queue, as a key or a call on the bus does; what the player does is
// announced to every client. The lines: ipc_protocol.h.
#pragma once

#include <string>

// Makes the socket at `path` and starts serving it; false, with why, when
// it cannot (a file of another kind there is never replaced).
bool ipc_start(const std::string& path, std::string* why);

// Sends an event line to every client; safe from any thread, and never
// waits on a client.
void ipc_announce(const std::string& line);

// Ends the serving thread and removes the socket.
void ipc_stop();
