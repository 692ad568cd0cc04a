#include "ipc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "auto_signal.h"
#include "ipc_protocol.h"

namespace {

// A request line longer than this closes its connection.
const size_t most_line_bytes = 64 * 1024;
// What waits for a client that does not read; past it the client is
// dropped, and the player never waits for it.
const size_t most_pending_bytes = 256 * 1024;
// Clients at once; one more is closed at once.
const size_t most_clients = 128;
// How long the way out waits for the thread to close.
const int stop_limit_ms = 250;

struct client {
  int fd;
  std::string in, out;
};

// All of the socket's state. The path and the listening descriptor are
// written by the main thread before the thread starts and read by it and
// by ipc_stop; the announcements pass under `lock`; the clients are the
// serving thread's alone.
struct ipc_state {
  std::string path;
  int listener = -1;
  int wake[2] = {-1, -1};
  std::mutex lock;
  std::vector<std::string> announced;
  bool stop = false;
  std::atomic<bool> running{false};
  auto_signal ended;
};

ipc_state& ipc = *new ipc_state;  // the thread may outlive exit's destructors

void wake_thread() {
  char byte = 0;
  if (write(ipc.wake[1], &byte, 1) < 0) {}  // full: it wakes anyway
}

// Queues `text` for `c`; false when the client is to be dropped.
bool queue(client& c, const std::string& text) {
  if (c.out.size() + text.size() > most_pending_bytes) return false;
  c.out += text;
  return true;
}

// Answers the whole lines `c` sent; false when it is to be closed.
bool answer(client& c) {
  size_t end;
  while ((end = c.in.find('\n')) != std::string::npos) {
    std::string line = c.in.substr(0, end);
    c.in.erase(0, end + 1);
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    ipc_request r = ipc_parse(line);
    std::string reply;
    if (r.asks == ipc_request::kind::error) {
      reply = ipc_reply(r, r.error);
    } else if (r.asks == ipc_request::kind::status) {
      auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch()).count();
      reply = ipc_reply(r, "success", ipc_status(mpris_last_published(), now));
    } else {
      reply = ipc_reply(r, event_post(r.e) ? "success" : "the player is busy; asked again later");
    }
    if (!queue(c, reply)) return false;
  }
  return c.in.size() <= most_line_bytes;
}

// Reads what `c` sent; false when it is gone or is to be closed.
bool read_from(client& c) {
  char chunk[16384];
  for (;;) {
    ssize_t n = read(c.fd, chunk, sizeof chunk);
    if (n > 0) {
      c.in.append(chunk, static_cast<size_t>(n));
      if (!answer(c)) return false;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    return false;
  }
}

bool write_to(client& c) {
  while (!c.out.empty()) {
    ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (n > 0) {
      c.out.erase(0, static_cast<size_t>(n));
      continue;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);
  }
  return true;
}

void serve() {
  std::vector<client> clients;
  for (;;) {
    std::vector<std::string> announced;
    bool stopping;
    {
      std::lock_guard<std::mutex> guard(ipc.lock);
      stopping = ipc.stop;
      announced.swap(ipc.announced);
    }
    for (client& c : clients)
      for (const std::string& line : announced)
        if (c.fd >= 0 && !queue(c, line)) {
          close(c.fd);
          c.fd = -1;
        }
    // What was told last (the list's end, a quit's track-end) still goes
    // to each client, as far as its socket takes it now: one that does not
    // read holds the way out up no more than the rest of the time.
    if (stopping) {
      for (client& c : clients)
        if (c.fd >= 0) write_to(c);
      break;
    }
    std::vector<pollfd> ends = {{ipc.listener, POLLIN, 0}, {ipc.wake[0], POLLIN, 0}};
    for (client& c : clients)
      if (c.fd >= 0)
        ends.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
    if (poll(ends.data(), ends.size(), -1) < 0 && errno != EINTR) break;
    if (ends[1].revents & POLLIN) {
      char drained[256];
      while (read(ipc.wake[0], drained, sizeof drained) > 0) {
      }
    }
    size_t at = 2;
    for (client& c : clients) {
      if (c.fd < 0) continue;
      short got = ends[at++].revents;
      bool keep = true;
      if (got & (POLLIN | POLLHUP | POLLERR)) keep = read_from(c);
      if (keep && !c.out.empty()) keep = write_to(c);
      if (!keep) {
        close(c.fd);
        c.fd = -1;
      }
    }
    std::erase_if(clients, [](const client& c) { return c.fd < 0; });
    if (ends[0].revents & POLLIN) {
      int fd = accept4(ipc.listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0 && clients.size() >= most_clients)
        close(fd);
      else if (fd >= 0)
        clients.push_back({fd, "", ""});
    }
  }
  for (client& c : clients)
    if (c.fd >= 0) close(c.fd);
  signal_set(ipc.ended);
}

// A socket at the path is one a player left, or one that serves: it is
// taken over, as mpv does. Anything else stays.
bool may_take(const std::string& path, std::string* why) {
  struct stat there;
  if (lstat(path.c_str(), &there) != 0) {
    if (errno == ENOENT) return true;
    *why = strerror(errno);
    return false;
  }
  if (!S_ISSOCK(there.st_mode)) {
    *why = "a file of another kind is there";
    return false;
  }
  if (unlink(path.c_str()) != 0) {
    *why = strerror(errno);
    return false;
  }
  return true;
}

// Binds and listens under a name of its own, then shows the socket at the
// path: a script that waits for the path to appear and connects at once
// is never refused. A link, unlike a rename, replaces nothing that came
// to the path meanwhile. A path with no room for the staging name's
// suffix is bound as it is.
int listen_at(const std::string& path, std::string* why) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::string staged = path + "." + std::to_string(getpid());
  bool staging = staged.size() < sizeof address.sun_path;
  const std::string& bound_at = staging ? staged : path;
  memcpy(address.sun_path, bound_at.c_str(), bound_at.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = strerror(errno);
    return -1;
  }
  if (staging && !may_take(staged, why)) {  // a socket a player of this pid left
    close(fd);
    return -1;
  }
  // Made 0600 as it is made: no moment in which another user may connect.
  mode_t before = umask(0177);
  int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  umask(before);
  bool ready = bound == 0 && listen(fd, 64) == 0 &&
               (!staging || link(staged.c_str(), path.c_str()) == 0);
  if (!ready) *why = strerror(errno);
  if (bound == 0 && staging) unlink(staged.c_str());
  if (ready) return fd;
  close(fd);
  return -1;
}

}  // namespace

bool ipc_start(const std::string& path, std::string* why) {
  if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path)) {
    *why = "the path is empty or longer than a socket's";
    return false;
  }
  if (!may_take(path, why)) return false;
  if (pipe2(ipc.wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    *why = strerror(errno);
    return false;
  }
  int fd = listen_at(path, why);
  if (fd < 0) {
    close(ipc.wake[0]);
    close(ipc.wake[1]);
    ipc.wake[0] = ipc.wake[1] = -1;
    return false;
  }
  ipc.path = path;
  ipc.listener = fd;
  try {
    std::thread(serve).detach();
  } catch (const std::system_error& error) {
    *why = error.what();
    unlink(path.c_str());
    close(fd);
    return false;
  }
  ipc.running = true;
  return true;
}

void ipc_announce(const std::string& line) {
  if (!ipc.running) return;
  {
    std::lock_guard<std::mutex> guard(ipc.lock);
    // A thread that stopped taking them holds no more than a bound.
    if (ipc.announced.size() < 4096) ipc.announced.push_back(line);
  }
  wake_thread();
}

void ipc_stop() {
  if (!ipc.running) return;
  unlink(ipc.path.c_str());
  {
    std::lock_guard<std::mutex> guard(ipc.lock);
    ipc.stop = true;
  }
  wake_thread();
  signal_wait_for(ipc.ended, stop_limit_ms);
}
