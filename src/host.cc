#include "host.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace {

// How long a display may take to answer before it counts as none, for the
// whole run: far more than a local X server takes, even one resetting
// after its last client or on a busy machine, and room for the round trips
// of an SSH forward over a slow link. One that never answers (a stuck
// `ssh -X` forward) would otherwise hold the start for good.
const auto display_limit = std::chrono::milliseconds(2000);

// A compositor answers a wl_display.sync with its callback's done event:
// only then is the socket more than a listening file.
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
  // Object 1 (the display), request 0 (sync), 12 bytes, new callback id 2.
  const uint32_t sync[3] = {1, 12u << 16, 2};
  uint32_t reply[2];
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            send(fd, sync, sizeof sync, MSG_NOSIGNAL) == sizeof sync &&
            recv(fd, reply, sizeof reply, MSG_WAITALL) == sizeof reply;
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

struct display_check {
  std::mutex lock;
  std::condition_variable given;
  bool ready = false;
  bool usable = false;
};

std::shared_ptr<display_check> display_check_start() {
  // Neither libxcb's handshake nor a read can be given a limit of its own:
  // the check runs on a thread that is left behind if it does not answer.
  auto shared = std::make_shared<display_check>();
  try {
    std::thread([shared] {
      bool usable = x_usable() || wayland_usable();
      std::lock_guard<std::mutex> guard(shared->lock);
      shared->ready = true;
      shared->usable = usable;
      shared->given.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    shared->ready = true;
  }
  return shared;
}

bool display_check_usable(const std::shared_ptr<display_check>& check) {
  // The limit runs from here, once libVLC has started, so that libVLC's own
  // start, slow on a loaded machine, does not use it up.
  std::unique_lock<std::mutex> guard(check->lock);
  check->given.wait_for(guard, display_limit, [&] { return check->ready; });
  return check->usable;
}

namespace {

// A session bus that libdbus would find: the one its variable names, or
// the user's socket. Without one libVLC's screensaver inhibition starts
// dbus-launch, which fails with a line on the terminal.
bool session_bus_present() {
  const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  struct stat info;
  return runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &info) == 0 &&
         S_ISSOCK(info.st_mode);
}

}  // namespace

void host_arguments(std::vector<const char*>& arguments) {
  // On X, the outputs that speak xcb: when the server dies they fail and
  // the track plays on with its sound. libVLC's OpenGL output goes
  // through Xlib and hangs there.
  const char* x = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  if (x && *x && !(wayland && *wayland)) arguments.push_back("--vout=xcb_xv,xcb_x11");
  if (!session_bus_present()) arguments.push_back("--no-disable-screensaver");
}
