/*
 * Checks a signal that holds at most one pending set: a wait uses it up, and a set made before the
 * wait is kept for it.
 */
#include "auto_signal.h"

#include <gtest/gtest.h>

#include <thread>

TEST(AutoSignal, SetBeforeTheWaitIsKept) {
  auto_signal s;
  signal_set(s);
  EXPECT_TRUE(signal_wait_for(s, 0));
}

TEST(AutoSignal, TwoSetsCountOnce) {
  auto_signal s;
  signal_set(s);
  signal_set(s);
  EXPECT_TRUE(signal_wait_for(s, 0));
  EXPECT_FALSE(signal_wait_for(s, 20));
}

TEST(AutoSignal, TimedWaitTimesOutWhenNothingIsSet) {
  auto_signal s;
  EXPECT_FALSE(signal_wait_for(s, 20));
}

TEST(AutoSignal, SetFromAnotherThreadEndsAWaitWithoutLimit) {
  auto_signal s;
  std::thread setter([&] { signal_set(s); });
  signal_wait(s);  // a lost wake-up would hang here
  setter.join();
  // The wait above used up the single set, so none is left.
  EXPECT_FALSE(signal_wait_for(s, 0));
}
