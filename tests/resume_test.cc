#include "resume.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "capture.h"

namespace {

const char key[] = "/home/ann/music/list.xspf";

// The defaults are the place that the first test expects to read back.
std::string kept_text(const std::string& location = "file:///m/a.flac", int number = 3,
                      int64_t ms = 61000) {
  return resume_text(key, {number, location, ms});
}

// A folder of the test's own, as $XDG_STATE_HOME.
struct state_home {
  std::string path;
  // The variable belongs to the whole process, so the object has to exist before a call that looks
  // for the state folder. Its end removes the folder with all it holds and unsets the variable.
  state_home() {
    char name[] = "/tmp/resume-test-XXXXXX";
    path = mkdtemp(name);
    setenv("XDG_STATE_HOME", path.c_str(), 1);
  }
  ~state_home() {
    std::string remove = "rm -rf '" + path + "'";
    EXPECT_EQ(system(remove.c_str()), 0);
    unsetenv("XDG_STATE_HOME");
  }
};

std::string contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace

// The text is a version line, then list, track, location and time in that order, each closed by a
// line end. Any departure is refused as a whole, so a text cut short by one character is no place
// at all. The list's own key is compared as well.
TEST(ResumeText, ReadsBackWhatItWritesAndNothingElse) {
  resume_place place;
  std::string why;
  ASSERT_TRUE(resume_parse(kept_text(), key, &place, &why)) << why;
  EXPECT_EQ(place.number, 3);
  EXPECT_EQ(place.location, "file:///m/a.flac");
  EXPECT_EQ(place.ms, 61000);
  std::string good = kept_text();
  struct row {
    const char* what;
    std::string text;
    const char* why;
  } rows[] = {
      {"empty", "", "is damaged"},
      {"another version", "tarvolin resume 2\n" + good.substr(good.find('\n') + 1),
       "is from another version of tarvolin"},
      {"cut short", good.substr(0, good.size() / 2), "is damaged"},
      {"no last line end", good.substr(0, good.size() - 1), "is damaged"},
      {"more after it", good + "x\n", "is damaged"},
      {"a field out of order", "tarvolin resume 1\ntrack 3\nlist /l\nlocation a\ntime 0\n",
       "is damaged"},
      {"track 0", "tarvolin resume 1\nlist /l\ntrack 0\nlocation a\ntime 0\n", "is damaged"},
      {"a negative time", "tarvolin resume 1\nlist /l\ntrack 1\nlocation a\ntime -5\n",
       "is damaged"},
      {"a huge track", "tarvolin resume 1\nlist /l\ntrack 99999999999\nlocation a\ntime 0\n",
       "is damaged"},
      {"no location", "tarvolin resume 1\nlist /l\ntrack 1\nlocation \ntime 0\n", "is damaged"},
      {"binary", std::string("tarvolin resume 1\n\0\xff", 20), "is damaged"},
      {"another list's", resume_text("/other.xspf", {1, "a", 0}), "belongs to another list"},
  };
  for (const row& r : rows) {
    // Cleared for each row, so that a reason left from the row before cannot pass for this one.
    why.clear();
    EXPECT_FALSE(resume_parse(r.text, key, &place, &why)) << r.what;
    EXPECT_EQ(why, r.why) << r.what;
  }
  // What a line end would split is never kept.
  EXPECT_EQ(resume_text("/a\nlist /b", {1, "a", 0}), "");
  EXPECT_EQ(kept_text("file:///a\ntime 0"), "");
}

// A list or a track behind a password is found again without the
// password being written down.
TEST(ResumeText, KeepsNoPassword) {
  const std::string list = "https://alice:S3cret@host/list.xspf";
  std::string text = resume_text(list, {2, "https://alice:S3cret@host/a.ogg", 5000});
  EXPECT_EQ(text.find("S3cret"), std::string::npos) << text;
  EXPECT_NE(text.find("location https://alice:***@host/a.ogg\n"), std::string::npos) << text;
  resume_place place;
  std::string why;
  ASSERT_TRUE(resume_parse(text, list, &place, &why)) << why;
  EXPECT_EQ(place.number, 2);
  // A file written before, with the key in the clear, is still read.
  std::string clear = "tarvolin resume 1\nlist " + list + "\ntrack 1\nlocation a\ntime 0\n";
  EXPECT_TRUE(resume_parse(clear, list, &place, &why)) << why;
}

// Relative forms of a name lead to one absolute path, so a list is found again from another
// working folder. An empty key means that no place can be kept, as for a pipe or a missing file.
TEST(ResumeKey, TheListsAbsolutePathOrItsUrlAndNeverStandardInput) {
  char folder[] = "/tmp/resume-key-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  std::string list = std::string(folder) + "/list.xspf";
  std::ofstream(list) << "<playlist/>";
  char here[4096];
  ASSERT_TRUE(getcwd(here, sizeof here));
  // The bare names below are resolved against the working folder, which is restored before the
  // folder is removed.
  ASSERT_EQ(chdir(folder), 0);
  EXPECT_EQ(resume_key("list.xspf"), list);
  EXPECT_EQ(resume_key("./list.xspf"), list);
  EXPECT_EQ(resume_key("."), folder);
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  EXPECT_EQ(resume_key("pipe"), "");
  EXPECT_EQ(chdir(here), 0);
  EXPECT_EQ(resume_key("https://h/l.m3u?a=1"), "https://h/l.m3u?a=1");
  EXPECT_EQ(resume_key("-"), "");
  EXPECT_EQ(resume_key("/dev/stdin"), "");
  EXPECT_EQ(resume_key("/proc/self/fd/0"), "");
  EXPECT_EQ(resume_key(std::string(folder) + "/missing.xspf"), "");
  std::string remove = std::string("rm -rf ") + folder;
  EXPECT_EQ(system(remove.c_str()), 0);
}

TEST(ResumeFile, KeptPrivatelyReadBackAndRemovedAtTheEnd) {
  state_home home;
  std::string file = resume_file(key);
  // Searching backwards from position 0 can only match at the start, so this asks whether the path
  // begins with the folder.
  EXPECT_EQ(file.rfind(home.path + "/tarvolin/", 0), 0u) << file;
  EXPECT_NE(resume_file("/other.xspf"), file);
  console_capture capture;
  resume_place place;
  EXPECT_FALSE(resume_read(key, &place));  // nothing kept yet, and nothing said
  resume_begin(key);
  resume_stop();  // nothing played: nothing to keep
  EXPECT_NE(access(file.c_str(), F_OK), 0);
  resume_playing(2, "file:///m/b.flac", 1500);
  // Only the latest report counts: 7250 less 2000 is the 5250 read back below.
  resume_playing(2, "file:///m/b.flac", 7250);
  resume_stop();
  struct stat about;
  ASSERT_EQ(stat(file.c_str(), &about), 0);
  EXPECT_EQ(about.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((home.path + "/tarvolin").c_str(), &about), 0);
  EXPECT_EQ(about.st_mode & 0777, 0700u);
  ASSERT_TRUE(resume_read(key, &place));
  EXPECT_EQ(place.number, 2);
  EXPECT_EQ(place.location, "file:///m/b.flac");
  EXPECT_EQ(place.ms, 5250);  // 2 s before what was heard last
  // Going back 2 seconds from 900 would fall before the start, so the time is held at 0. Playing
  // may be reported again after a stop without a new begin.
  resume_playing(2, "file:///m/b.flac", 900);
  resume_stop();
  ASSERT_TRUE(resume_read(key, &place));
  EXPECT_EQ(place.ms, 0);
  resume_finished();
  EXPECT_NE(access(file.c_str(), F_OK), 0);
  EXPECT_EQ(capture.errors(), "");
  // A damaged file is said once and left alone; so is a folder in its way.
  std::ofstream(file) << "tarvolin resume 1\ngarbage";
  // The version line is right, so it is the missing fields that make the file damaged.
  EXPECT_FALSE(resume_read(key, &place));
  EXPECT_EQ(capture.errors(), "--resume: " + file + " is damaged; the list plays from the top\n");
  EXPECT_EQ(contents(file), "tarvolin resume 1\ngarbage");
}

TEST(ResumeFile, AStateFolderThatCannotBeMadeIsSaidOnceAndPlayingGoesOn) {
  state_home home;
  std::string blocked = home.path + "/file";
  // A plain file where the folder should go makes creating anything below it fail, whatever rights
  // the test runs with.
  std::ofstream(blocked) << "in the way";
  setenv("XDG_STATE_HOME", blocked.c_str(), 1);
  console_capture capture;
  resume_begin(key);
  resume_playing(1, "file:///a", 5000);
  resume_stop();
  // The second stop meets the same failure and must add no second message.
  resume_stop();
  EXPECT_EQ(capture.errors(), "--resume: cannot keep the place in " + blocked +
                                  "/tarvolin: Not a directory\n");
  // A relative base is no base: the home's folder is used.
  std::string own_home = getenv("HOME") ? getenv("HOME") : "";
  setenv("XDG_STATE_HOME", "relative", 1);
  setenv("HOME", home.path.c_str(), 1);
  EXPECT_EQ(resume_file(key).rfind(home.path + "/.local/state/tarvolin/", 0), 0u);
  setenv("HOME", own_home.c_str(), 1);
}
