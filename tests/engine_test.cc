/*
 * Checks that opening the engine takes handles and closing it gives them all back, and that an
 * open which fails returns false, gives a reason and keeps no handle.
 */
#include "engine.h"

#include <gtest/gtest.h>

#include "capture.h"

TEST(Engine, OpensAndReleasesEveryHandle) {
  std::string why;
  ASSERT_TRUE(engine_open(0, nullptr, true, false, &why)) << why;
  EXPECT_TRUE(engine_holds_handles());
  engine_close(false);
  EXPECT_FALSE(engine_holds_handles());
}

TEST(Engine, ArgumentsLibVlcRejectsLeaveNothingOpen) {
  console_capture capture;  // libVLC complains about the option itself
  const char* argv[] = {"tarvolin-bare", "--no-such-option-here"};
  std::string why;
  EXPECT_FALSE(engine_open(2, argv, true, false, &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(engine_holds_handles());
}
