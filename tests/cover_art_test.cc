/*
 * Checks how a folder of pictures is trimmed to a number of files, and that a missing music file
 * yields an empty picture address. The trimming test builds a real temporary folder with files of
 * set ages, calls `keep_newest`, and compares the names left behind.
 */
#include "cover_art.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <string>
#include <vector>

namespace {

// Hidden names are kept in the result, since one of them is part of the check. Sorting is needed
// because `readdir` promises no order. The folder must exist, as `opendir` is not checked.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  while (dirent* entry = readdir(dir))
    if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
      names.push_back(entry->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// A file last used `age` seconds before a fixed moment.
void made(const std::string& path, int age) {
  close(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
  // Access and modification time get the same value, so the age holds whichever of them is read.
  struct timespec times[2] = {{1700000000 - age, 0}, {1700000000 - age, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace

// With a bound of 2, the files aged 60 and 50 go and those aged 1 and 0 stay. The hidden file
// stays although it is the oldest, and the folder `inner` neither goes nor takes up one of the two
// places.
TEST(CoverArt, TheLongestUnusedGoFirst) {
  char folder_template[] = "/tmp/cover_art_test-XXXXXX";
  std::string folder = mkdtemp(folder_template);
  made(folder + "/old", 50);
  made(folder + "/older", 60);
  made(folder + "/new", 1);
  made(folder + "/newer", 0);
  made(folder + "/.half-written", 99);  // another player's, being written
  mkdir((folder + "/inner").c_str(), 0700);
  keep_newest(folder, 2);
  EXPECT_EQ(names_in(folder),
            (std::vector<std::string>{".half-written", "inner", "new", "newer"}));
  keep_newest(folder, 5);  // under the bound: nothing goes
  EXPECT_EQ(names_in(folder).size(), 4u);
  std::string command = "rm -rf " + folder;
  EXPECT_EQ(system(command.c_str()), 0);
}

TEST(CoverArt, AFileWithoutAPictureHasNone) {
  EXPECT_EQ(cover_art_url("/nonexistent/file.mp3"), "");
}
