#include "config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture.h"

namespace {

std::string written(const std::string& text) {
  char name[] = "/tmp/tarvolin-config-XXXXXX";
  int fd = mkstemp(name);
  FILE* f = fdopen(fd, "w");
  fputs(text.c_str(), f);
  fclose(f);
  return name;
}

std::string joined(const std::vector<std::string>& words) {
  std::string all;
  for (const std::string& w : words) all += (all.empty() ? "" : " ") + w;
  return all;
}

}  // namespace

TEST(Config, EachLineTable) {
  setenv("HOME", "/home/someone", 1);
  struct {
    const char* line;
    const char* words;
    const char* complaint;  // in what standard error says, or "" for none
  } rows[] = {
      {"pause = 2", "--pause 2", ""},
      {"  pause=-1   # none", "--pause -1", ""},
      {"shuffle = yes", "--shuffle", ""},
      {"repeat = true", "--repeat", ""},
      {"resume = on", "--resume", ""},
      {"shuffle = no", "", ""},
      {"replaygain = album", "--replaygain album", ""},
      {"replaygain-preamp = -3.5", "--replaygain-preamp -3.5", ""},
      {"ipc = ~/.cache/tarvolin.sock", "--ipc /home/someone/.cache/tarvolin.sock", ""},
      {"ipc = /run/user/1000/t.sock", "--ipc /run/user/1000/t.sock", ""},
      {"# only a comment", "", ""},
      {"", "", ""},
      {"pause = soon", "", ":1: \"soon\" is no number; the line is passed over"},
      {"shuffle = maybe", "", ":1: \"maybe\" is neither yes nor no"},
      {"replaygain = loud", "", ":1: \"loud\" is neither track nor album"},
      {"replaygain-preamp = 3dB", "", ":1: \"3dB\" is no number of dB"},
      {"wait = yes", "", ":1: no option \"wait\""},
      {"pause 2", "", ":1: no \"=\""},
      {"ipc =", "", ":1: no path"},
  };
  for (const auto& r : rows) {
    std::string path = written(std::string(r.line) + "\n");
    console_capture seen;
    EXPECT_EQ(joined(config_words(path)), r.words) << r.line;
    std::string errors = seen.errors();
    if (*r.complaint) {
      EXPECT_NE(errors.find(path + r.complaint), std::string::npos) << r.line << ": " << errors;
    } else {
      EXPECT_EQ(errors, "") << r.line;
    }
    unlink(path.c_str());
  }
}

TEST(Config, ABadLineIsPassedOverAndTheRestIsRead) {
  std::string path = written("pause = 1\nnonsense\r\nreplaygain = track\n");
  console_capture seen;
  EXPECT_EQ(joined(config_words(path)), "--pause 1 --replaygain track");
  EXPECT_NE(seen.errors().find(path + ":2: no \"=\""), std::string::npos) << seen.errors();
  unlink(path.c_str());
}

TEST(Config, NoFileNoWordsAndWhereItIs) {
  console_capture seen;
  EXPECT_TRUE(config_words("/nonexistent/tarvolin/config").empty());
  EXPECT_EQ(seen.errors(), "");
  setenv("XDG_CONFIG_HOME", "/etc/xdg-here", 1);
  EXPECT_EQ(config_path(), "/etc/xdg-here/tarvolin/config");
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: not taken
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(config_path(), "/home/someone/.config/tarvolin/config");
  unsetenv("XDG_CONFIG_HOME");
}
