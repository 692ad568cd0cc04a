#include "auto_signal.h"

#include <chrono>

void signal_set(auto_signal& s) {
  {
    std::lock_guard<std::mutex> guard(s.lock);
    s.set = true;
  }
  s.changed.notify_one();
}

void signal_wait(auto_signal& s) {
  std::unique_lock<std::mutex> guard(s.lock);
  s.changed.wait(guard, [&] { return s.set; });
  s.set = false;
}

bool signal_wait_for(auto_signal& s, int milliseconds) {
  std::unique_lock<std::mutex> guard(s.lock);
  // A look alone does not sleep: a wait of no time still costs the thread
  // a trip through the kernel.
  if (milliseconds <= 0 && !s.set) return false;
  if (!s.changed.wait_for(guard, std::chrono::milliseconds(milliseconds),
                          [&] { return s.set; }))
    return false;
  s.set = false;
  return true;
}
