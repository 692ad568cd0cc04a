#include "auto_signal.h"

#include <gtest/gtest.h>

#include <chrono>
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
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    signal_set(s);
  });
  // A lost wake-up fails here after the limit, rather than hang the suite.
  EXPECT_TRUE(signal_wait_for(s, 30000));
  setter.join();
  EXPECT_FALSE(signal_wait_for(s, 0));
}
