#include "mpris.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// A session bus of the test's own, on a socket in a fresh folder.
pid_t start_bus(const std::string& folder) {
  std::string address = "unix:path=" + folder + "/bus";
  pid_t daemon = fork();
  if (daemon == 0) {
    execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
           ("--address=" + address).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  for (int i = 0; i < 100 && access((folder + "/bus").c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return daemon;
}

}  // namespace

// A logout, or a bus that restarts: the bus's thread ends, and what the
// play loop publishes after that must never wait for it.
TEST(Mpris, PublishesReturnOnceTheBusIsGone) {
  char folder[] = "/tmp/tarvolin-bus-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  pid_t daemon = start_bus(folder);
  ASSERT_GT(daemon, 0);
  if (access((std::string(folder) + "/bus").c_str(), F_OK) != 0) {
    kill(daemon, SIGTERM);
    waitpid(daemon, nullptr, 0);
    GTEST_SKIP() << "no session bus could be started: is dbus-daemon installed?";
  }
  mpris_start();
  now_playing now;
  now.status = "Playing";
  for (int i = 0; i < 10; ++i) {
    mpris_publish(now);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(daemon, SIGTERM);
  waitpid(daemon, nullptr, 0);
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the thread sees it go

  std::atomic<int> published{0};
  std::thread publisher([&] {
    for (int i = 0; i < 100000; ++i, ++published) {
      now.position_ms = i;
      mpris_publish(now);
    }
  });
  for (int i = 0; i < 100 && published < 100000; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(published, 100000);
  if (published == 100000)
    publisher.join();
  else
    publisher.detach();  // blocked for good: the process ends with it
  std::string cleanup = std::string("rm -rf ") + folder;
  EXPECT_EQ(system(cleanup.c_str()), 0);
}
