#include "events.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

namespace {

// In a process of its own: a quit posted stays posted for good.
void flood_then_quit() {
  event c;
  for (int i = 0; i < 1000000; ++i) event_post({event_kind::seek_by, 10000});
  event_post({event_kind::suspend});
  event_post({event_kind::unsuspend});
  event_post({event_kind::quit, 15});
  event_post({event_kind::quit, 2});  // only the first quit counts
  int seeks = 0, others = 0;
  event last{event_kind::toggle};
  while (event_take(&c)) {
    if (c.kind == event_kind::seek_by)
      ++seeks;
    else
      ++others, last = c;
  }
  bool ok = seeks > 0 && seeks <= 256 && others == 3 && last.kind == event_kind::quit &&
            last.value == 15 && events_quit_posted();
  fprintf(stderr, "seeks %d, others %d, last value %lld\n", seeks, others,
          static_cast<long long>(last.value));
  _exit(ok ? 0 : 1);
}

}  // namespace

// A flood of calls from the desktop is dropped beyond a bound, but a stop
// and the first quit always get through.
TEST(Events, AFloodIsBoundedAndTheQuitStillComes) {
  EXPECT_EXIT(flood_then_quit(), testing::ExitedWithCode(0), "seeks");
}
