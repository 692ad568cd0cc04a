// Auto-reset signal: a set is remembered until one wait takes it, and
// two sets before that wait count as one.
#pragma once

#include <condition_variable>
#include <mutex>

struct auto_signal {
  std::mutex lock;
  std::condition_variable changed;
  bool set = false;
};

// Sets the signal; wakes one waiter.
void signal_set(auto_signal& s);

// Waits without limit and takes the signal.
void signal_wait(auto_signal& s);

// Waits at most `milliseconds`; true when the signal was taken.
bool signal_wait_for(auto_signal& s, int milliseconds);
