#include "command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

namespace {

// In a process of its own: a quit posted stays posted for good.
void flood_then_quit() {
  command c;
  for (int i = 0; i < 1000000; ++i) command_post({command_kind::seek_by, 10000});
  command_post({command_kind::suspend});
  command_post({command_kind::unsuspend});
  command_post({command_kind::quit, 15});
  command_post({command_kind::quit, 2});  // only the first quit counts
  int seeks = 0, others = 0;
  command last{command_kind::toggle};
  while (command_take(&c)) {
    if (c.kind == command_kind::seek_by)
      ++seeks;
    else
      ++others, last = c;
  }
  bool ok = seeks > 0 && seeks <= 256 && others == 3 && last.kind == command_kind::quit &&
            last.value == 15 && command_quit_posted();
  fprintf(stderr, "seeks %d, others %d, last value %lld\n", seeks, others,
          static_cast<long long>(last.value));
  _exit(ok ? 0 : 1);
}

}  // namespace

// A flood of calls from the desktop is dropped beyond a bound, but a stop
// and the first quit always get through.
TEST(Command, AFloodIsBoundedAndTheQuitStillComes) {
  EXPECT_EXIT(flood_then_quit(), testing::ExitedWithCode(0), "seeks");
}
