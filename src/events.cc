#include "events.h"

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
std::deque<event>& queue = *new std::deque<event>;
auto_signal& suspend_answered = *new auto_signal;
std::atomic<bool> quit_posted{false};  // posted by any thread, read by any
// Readable while events may be waiting, for the loop's poll; written
// without ever blocking. Made before any thread posts (events_start).
int wake_fd = -1;

// Far more than a person or a desktop asks for between two looks of the
// play loop; a flood of calls on the bus beyond it is dropped, not kept.
const size_t most_queued = 256;

// What is never dropped: the stop and its end, which come in pairs, and
// the first quit.
bool kept_when_full(const event& c) {
  return c.kind == event_kind::suspend || c.kind == event_kind::unsuspend ||
         (c.kind == event_kind::quit && !quit_posted);
}

void wake_loop() {
  uint64_t one = 1;
  if (wake_fd >= 0 && write(wake_fd, &one, sizeof one) < 0) {}  // it is awake already
}

}  // namespace

bool event_post(event c) {
  {
    std::lock_guard<std::mutex> guard(queue_lock);
    if (queue.size() >= most_queued && !kept_when_full(c)) return false;
    if (c.kind == event_kind::quit) quit_posted = true;
    queue.push_back(c);
  }
  wake_loop();
  return true;
}

void events_wake() { wake_loop(); }

bool events_start() {
  wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return wake_fd >= 0;
}

int events_descriptor() { return wake_fd; }

bool event_take(event* c) {
  std::lock_guard<std::mutex> guard(queue_lock);
  if (queue.empty()) return false;
  *c = queue.front();
  queue.pop_front();
  return true;
}

bool events_quit_posted() { return quit_posted; }

void events_answer_suspend() { signal_set(suspend_answered); }

bool events_wait_answer(int milliseconds) {
  return signal_wait_for(suspend_answered, milliseconds);
}

void events_forget_answer() { signal_wait_for(suspend_answered, 0); }
