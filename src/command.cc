#include "command.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include <sys/eventfd.h>
#include <unistd.h>

#include "auto_signal.h"

namespace {

// Posted to from the signals' thread, which is never joined: never
// destroyed, so that exit does not pull them away under it.
std::mutex& queue_lock = *new std::mutex;
std::deque<command>& queue = *new std::deque<command>;
auto_signal& pending = *new auto_signal;
auto_signal& suspend_answered = *new auto_signal;
std::atomic<bool> quit_posted{false};  // posted by any thread, read by any
// Readable while commands may be waiting, for a reader that polls; written
// without ever blocking.
std::atomic<int> wake_fd{-1};

// Far more than a person or a desktop asks for between two looks of the
// play loop; a flood of calls on the bus beyond it is dropped, not kept.
const size_t most_queued = 256;

// What is never dropped: the stop and its end, which come in pairs, and
// the first quit.
bool kept_when_full(const command& c) {
  return c.kind == command_kind::suspend || c.kind == command_kind::unsuspend ||
         (c.kind == command_kind::quit && !quit_posted);
}

void wake_poller() {
  int fd = wake_fd;
  uint64_t one = 1;
  if (fd >= 0 && write(fd, &one, sizeof one) < 0) {}  // it is awake already
}

}  // namespace

void command_post(command c) {
  {
    std::lock_guard<std::mutex> guard(queue_lock);
    if (queue.size() >= most_queued && !kept_when_full(c)) return;
    if (c.kind == command_kind::quit) quit_posted = true;
    queue.push_back(c);
  }
  signal_set(pending);
  wake_poller();
}

void command_wake() {
  signal_set(pending);
  wake_poller();
}

int command_descriptor() {
  if (wake_fd < 0) {
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    int none = -1;
    if (fd >= 0 && !wake_fd.compare_exchange_strong(none, fd)) close(fd);
  }
  return wake_fd;
}

bool command_take(command* c) {
  std::lock_guard<std::mutex> guard(queue_lock);
  if (queue.empty()) return false;
  *c = queue.front();
  queue.pop_front();
  return true;
}

bool command_wait_for(int milliseconds) { return signal_wait_for(pending, milliseconds); }

bool command_quit_posted() { return quit_posted; }

void command_answer_suspend() { signal_set(suspend_answered); }

bool command_wait_answer(int milliseconds) {
  return signal_wait_for(suspend_answered, milliseconds);
}

void command_forget_answer() { signal_wait_for(suspend_answered, 0); }
