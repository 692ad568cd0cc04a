#include "display.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool wayland_usable() {
  const char* name = getenv("WAYLAND_DISPLAY");
  if (!name || !*name) return false;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  std::string path = name[0] == '/' ? name : std::string(runtime ? runtime : "") + "/" + name;
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// A stale DISPLAY (a closed SSH session's, an X server that is gone) is as
// good as none: libVLC's window outputs fail on it and the text-art one
// takes over. libxcb does the whole handshake, authentication included.
bool x_usable() {
  const char* name = getenv("DISPLAY");
  if (!name || !*name) return false;
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!xcb) return false;
  typedef void* (*connect_call)(const char*, int*);
  typedef int (*error_call)(void*);
  typedef void (*disconnect_call)(void*);
  auto open = reinterpret_cast<connect_call>(dlsym(xcb, "xcb_connect"));
  auto failed = reinterpret_cast<error_call>(dlsym(xcb, "xcb_connection_has_error"));
  auto close_connection = reinterpret_cast<disconnect_call>(dlsym(xcb, "xcb_disconnect"));
  bool ok = false;
  if (open && failed && close_connection) {
    void* connection = open(nullptr, nullptr);
    ok = connection && failed(connection) == 0;
    if (connection) close_connection(connection);
  }
  dlclose(xcb);
  return ok;
}

}  // namespace

bool display_usable() { return x_usable() || wayland_usable(); }
