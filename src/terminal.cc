#include "terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "events.h"
#include "keys.h"

namespace {

// Written once by the main thread, after `saved`, and read by the key
// reader, the signals' thread and the crash handlers: atomic, so that
// whoever sees it also sees the terminal's modes as they were.
std::atomic<int> tty{-1};
termios saved;  // as the terminal was; written once, before `tty`
// The key reader enters key mode, the main and the signals' threads leave it.
std::atomic<bool> in_key_mode{false};
// Key mode is entered and left under this lock; `held_back` keeps the
// reader from entering it again after the terminal was given back (a stop
// that is about to come, or the end).
std::mutex& mode_lock = *new std::mutex;
bool held_back = false;

// How long the rest of an escape sequence may take: a terminal sends it at
// once, so an Esc alone is no key.
const int escape_wait_ms = 50;
// Written on SIGCONT, when the player may have come to the foreground or
// gone to the background: the reader sleeps on it. Non-blocking at both
// ends.
int resume_wake[2] = {-1, -1};
// bash's `fg` of a job that runs in the background sends no signal at
// all: in the background the reader looks this often whether the terminal
// became its own again. In the foreground it never looks by the clock.
const int background_look_ms = 200;

// The signals a thread brings on itself (a crash, a write to a closed
// pipe, a limit passed), which end the process where they arise. Those
// sent from outside are taken as a quit.
const int crash_signals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP,
                             SIGSYS,  SIGXCPU, SIGXFSZ, SIGPIPE};
struct sigaction crash_previous[sizeof crash_signals / sizeof crash_signals[0]];

bool in_foreground() { return tcgetpgrp(tty) == getpgrp(); }

void enter_key_mode() {
  std::lock_guard<std::mutex> guard(mode_lock);
  if (held_back || !in_foreground()) return;
  // A shell sets its own modes whenever it takes the terminal: after a
  // stop we did not see (SIGSTOP), the modes are looked at, not trusted.
  termios now;
  if (in_key_mode && tcgetattr(tty, &now) == 0 && !(now.c_lflag & (ICANON | ECHO))) return;
  termios keys = saved;
  keys.c_lflag &= ~(ICANON | ECHO);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  if (tcsetattr(tty, TCSANOW, &keys) == 0) in_key_mode = true;
}

// The terminal as it was, then the signal's own effect (a core, a death).
void on_crash(int number) {
  if (in_key_mode) tcsetattr(tty, TCSANOW, &saved);
  for (size_t i = 0; i < sizeof crash_signals / sizeof crash_signals[0]; ++i)
    if (crash_signals[i] == number) sigaction(number, &crash_previous[i], nullptr);
  raise(number);
}

void catch_crashes() {
  struct sigaction action = {};
  action.sa_handler = on_crash;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_NODEFER;
  for (size_t i = 0; i < sizeof crash_signals / sizeof crash_signals[0]; ++i) {
    // One the caller ignores (SIGPIPE, often) stays ignored.
    if (sigaction(crash_signals[i], nullptr, &crash_previous[i]) != 0 ||
        crash_previous[i].sa_handler == SIG_IGN)
      continue;
    sigaction(crash_signals[i], &action, nullptr);
  }
}

enum class waited { key, moved, gone };

// Waits for a byte from the terminal, at most `milliseconds` (-1: without
// limit), or for a SIGCONT; only for the latter in the background.
waited wait_for_key(bool foreground, int milliseconds) {
  struct pollfd ends[2] = {{resume_wake[0], POLLIN, 0}, {tty, POLLIN, 0}};
  int ready = poll(ends, foreground ? 2 : 1, milliseconds);
  if (ready > 0 && (ends[0].revents & POLLIN)) {
    char drained[16];
    while (read(resume_wake[0], drained, sizeof drained) > 0) {
    }
    return waited::moved;
  }
  // A terminal hung up whose SIGHUP is ignored (nohup) has no more keys.
  if (ready > 0 && (ends[1].revents & (POLLHUP | POLLERR | POLLNVAL))) return waited::gone;
  return ready > 0 && (ends[1].revents & POLLIN) ? waited::key : waited::moved;
}

void read_keys() {
  unsigned char pending[64];
  size_t held = 0;
  bool was_foreground = true;
  for (;;) {
    // In the background (`bg`) it plays on and leaves the keys alone.
    bool foreground = in_foreground();
    if (foreground) enter_key_mode();
    // Back in front: the line rewritten in place is drawn again at once.
    if (foreground && !was_foreground) event_post({event_kind::redraw});
    was_foreground = foreground;
    int limit = !foreground ? background_look_ms : held ? escape_wait_ms : -1;
    waited what = wait_for_key(foreground, limit);
    if (what == waited::gone) return;
    if (what == waited::moved) {
      held = 0;  // an Esc alone, or nothing
      continue;
    }
    ssize_t n = read(tty, pending + held, sizeof pending - held);
    if (n <= 0) {
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EIO)) continue;
      return;  // the terminal is gone
    }
    held += static_cast<size_t>(n);
    size_t at = 0;
    while (at < held) {
      size_t used = 0;
      event c;
      key_result result = decode_key(pending + at, held - at, &used, &c);
      if (result == key_result::incomplete) break;
      if (result == key_result::event) event_post(c);
      at += used;
    }
    memmove(pending, pending + at, held - at);
    held -= at;
    if (held == sizeof pending) held = 0;
  }
}

}  // namespace

void terminal_start_keys() {
  if (!isatty(STDOUT_FILENO)) return;
  int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return;
  if (tcgetattr(terminal, &saved) != 0) {
    close(terminal);
    return;
  }
  if (pipe2(resume_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    close(terminal);
    return;
  }
  tty = terminal;
  // A read or a change of modes from the background fails rather than
  // stopping the player.
  signal(SIGTTIN, SIG_IGN);
  signal(SIGTTOU, SIG_IGN);
  catch_crashes();
  atexit(terminal_restore);
  enter_key_mode();
  try {
    std::thread(read_keys).detach();
  } catch (const std::system_error&) {
    terminal_restore();
  }
}

bool terminal_in_background() { return tty >= 0 && !in_foreground(); }

void terminal_restore() {
  if (tty < 0) return;
  std::lock_guard<std::mutex> guard(mode_lock);
  held_back = true;
  if (in_key_mode.exchange(false)) tcsetattr(tty, TCSANOW, &saved);
}

void terminal_resume() {
  if (tty < 0) return;
  {
    std::lock_guard<std::mutex> guard(mode_lock);
    held_back = false;
  }
  enter_key_mode();
  char byte = 0;
  if (write(resume_wake[1], &byte, 1) < 0) {}  // a wake only; one pending is enough
}
