#include "command.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "auto_signal.h"

namespace {

// Posted to from the signals' thread, which is never joined: never
// destroyed, so that exit does not pull them away under it.
std::mutex& queue_lock = *new std::mutex;
std::deque<command>& queue = *new std::deque<command>;
auto_signal& pending = *new auto_signal;
std::atomic<bool> quit_posted{false};

}  // namespace

void command_post(command c) {
  if (c.kind == command_kind::quit) quit_posted = true;
  {
    std::lock_guard<std::mutex> guard(queue_lock);
    queue.push_back(c);
  }
  signal_set(pending);
}

void command_wake() { signal_set(pending); }

bool command_take(command* c) {
  std::lock_guard<std::mutex> guard(queue_lock);
  if (queue.empty()) return false;
  *c = queue.front();
  queue.pop_front();
  return true;
}

bool command_wait_for(int milliseconds) { return signal_wait_for(pending, milliseconds); }

bool command_quit_posted() { return quit_posted; }
