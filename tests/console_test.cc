#include "console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "capture.h"

TEST(CleanText, LeavesNoControlOrInvalidByte) {
  struct row {
    const char* name;
    const char* in;
    const char* out;
  } rows[] = {
      {"plain", "Song - Artist", "Song - Artist"},
      {"utf8 kept", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5"},
      {"escape sequence", "\x1b[2J\x1b]0;title\x07", "?[2J?]0;title?"},
      {"tab newline cr", "a\tb\nc\rd", "a?b?c?d"},
      {"del", "a\x7f" "b", "a?b"},
      {"c1 csi", "a\xc2\x9b" "31m", "a?31m"},
      {"nbsp kept", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
      {"stray byte", "a\xff" "b", "a?b"},
      {"lone continuation", "\x80", "?"},
      {"truncated", "\xe2\x82", "??"},
      {"overlong", "\xc0\xaf", "??"},
      {"surrogate", "\xed\xa0\x80", "???"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "????"},
      {"right-to-left override", "evil\xe2\x80\xaegnp.exe", "evil?gnp.exe"},
      {"marks and embeddings", "\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "??????"},
      {"isolates", "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "????"},
      {"line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", "a?b?c"},
      {"format controls",
       "\xd8\x9c" "a\xe2\x80\x8b" "b\xe2\x80\x8c\xe2\x80\x8d" "c\xef\xbb\xbf" "d\xc2\xad"
       "e\xe2\x81\xa0\xe2\x81\xaa\xe2\x81\xaf" "f\xf3\xa0\x80\x81\xf3\xa0\x81\xbf" "g\xd8\x80",
       "?a?b??c?d?e???f??g?"},
      // Their neighbours stay: dashes, quotes, the ellipsis, spaces, the
      // euro, Arabic letters, a variation selector.
      {"neighbours kept",
       "\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xa7\xe2\x80\x93\xe2\x80\x9c\xe2\x80\xa6\xe2\x80\xaf"
       "\xe2\x81\x9f\xe2\x82\xac\xd8\x9b\xd8\xa7\xef\xb8\x8f\xc2\xac\xc2\xae",
       "\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xa7\xe2\x80\x93\xe2\x80\x9c\xe2\x80\xa6\xe2\x80\xaf"
       "\xe2\x81\x9f\xe2\x82\xac\xd8\x9b\xd8\xa7\xef\xb8\x8f\xc2\xac\xc2\xae"},
      {"password hidden", "http://alice:S3cret@host/list and ftp://bob:x:y@h",
       "http://alice:***@host/list and ftp://bob:***@h"},
      {"name alone and port kept", "http://alice@host:8000/a@b https://host:443/",
       "http://alice@host:8000/a@b https://host:443/"},
      {"empty", "", ""},
  };
  for (const row& r : rows) EXPECT_EQ(clean_text(r.in), r.out) << r.name;
  EXPECT_EQ(clean_text(nullptr), "");
}

// A field of hundreds of megabytes is shown cut, never split inside a
// character.
TEST(CleanText, CutsALongTextWithAnEllipsis) {
  std::string exact(most_shown_bytes, 'a');
  EXPECT_EQ(clean_text(exact.c_str()), exact);
  std::string euros;
  while (euros.size() < most_shown_bytes + 10) euros += "\xe2\x82\xac";
  std::string cut = clean_text(euros.c_str());
  EXPECT_LE(cut.size(), most_shown_bytes + 3);
  EXPECT_EQ(cut.substr(cut.size() - 6), "\xe2\x82\xac\xe2\x80\xa6");
  EXPECT_EQ((cut.size() - 3) % 3, 0u);
  // Hiding a long password can bring the text under the limit: it was
  // longer, and still ends in the ellipsis.
  std::string secret = "http://alice:" + std::string(3 * most_shown_bytes, 's') + "@host/";
  std::string hidden = clean_text(secret.c_str());
  EXPECT_EQ(hidden.find("sss"), std::string::npos);
  EXPECT_EQ(hidden.substr(hidden.size() - 3), "\xe2\x80\xa6");
}

// say_on_new_line breaks the line only where text was left open. After a carriage return it adds
// nothing, so "after" follows the time directly.
TEST(Console, NewLineOnlyWhereALineIsOpen) {
  console_capture capture;
  say("Reading playlist: %s", "p.xspf");
  say_on_new_line("failed\n");
  say_on_new_line("again\n");
  say("Time left: 00:01\r");
  say_on_new_line("after\n");
  EXPECT_EQ(capture.output(),
            "Reading playlist: p.xspf\nfailed\nagain\nTime left: 00:01\rafter\n");
}

// Both streams into one pipe (`2>&1 | less`), or apart: a diagnostic
// starts on a line of its own only where it would land inside the open
// line, and standard output alone stays as it is.
TEST(Console, DiagnosticIntoTheSamePipeStartsOnANewLine) {
  int shared[2], apart[2];
  ASSERT_EQ(pipe(shared), 0);
  ASSERT_EQ(pipe(apart), 0);
  struct row {
    const char* what;
    int out, err;
    const char* read_back;
  } rows[] = {
      {"one pipe", shared[1], shared[1],
       "Reading playlist: a.m3u\nlibVLC: no output\n -> Done.\n"},
      {"two pipes", shared[1], apart[1], "Reading playlist: a.m3u -> Done.\n"},
  };
  for (const row& r : rows) {
    FILE* out = fdopen(dup(r.out), "w");
    FILE* err = fdopen(dup(r.err), "w");
    console_set_streams(out, err);
    say("Reading playlist: %s", "a.m3u");
    say_error("libVLC: %s\n", "no output");
    say(" -> Done.\n");
    console_set_streams(stdout, stderr);
    fclose(out);
    fclose(err);
    char seen[256] = {};
    ssize_t n = read(shared[0], seen, sizeof seen - 1);
    EXPECT_EQ(std::string(seen, n > 0 ? static_cast<size_t>(n) : 0), r.read_back) << r.what;
    if (r.err == apart[1]) {
      n = read(apart[0], seen, sizeof seen - 1);
      EXPECT_EQ(std::string(seen, n > 0 ? static_cast<size_t>(n) : 0), "libVLC: no output\n");
    }
  }
  for (int fd : {shared[0], shared[1], apart[0], apart[1]}) close(fd);
}

// Both streams on one terminal, as in a shell: a diagnostic must not land
// inside the line left open on standard output.
TEST(Console, DiagnosticOnASharedTerminalStartsOnANewLine) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  struct termios raw;
  tcgetattr(slave, &raw);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // keep "\n" as it is
  tcsetattr(slave, TCSANOW, &raw);
  // Each stream owns a duplicate, so closing both leaves the slave side open. With its last
  // descriptor gone, reading the master could fail before the output was collected.
  FILE* out = fdopen(dup(slave), "w");
  FILE* err = fdopen(dup(slave), "w");
  console_set_streams(out, err);
  say("Reading playlist: %s", "one.xspf");
  say_error("libVLC: %s\n", "connection failure");
  say(" -> Done.\n");
  say("Time left: 00:01\r");
  say_error("libVLC: %s\n", "late");
  console_set_streams(stdout, stderr);
  fclose(out);
  fclose(err);
  // A terminal hands what was written over in pieces of its own: read
  // until all of it came, or nothing more comes.
  const std::string expected =
      "Reading playlist: one.xspf\nlibVLC: connection failure\n -> Done.\n"
      "Time left: 00:01\rlibVLC: late\n";
  std::string seen;
  struct pollfd ready = {master, POLLIN, 0};
  // The two seconds bound each wait, so missing output ends in a failed comparison and not in a
  // hang.
  while (seen.size() < expected.size() && poll(&ready, 1, 2000) > 0) {
    char piece[256];
    ssize_t n = read(master, piece, sizeof piece);
    if (n <= 0) break;
    seen.append(piece, static_cast<size_t>(n));
  }
  close(slave);
  close(master);
  EXPECT_EQ(seen, expected);
  // Streams that are not one terminal stay as they are.
  console_capture capture;
  say("Reading playlist: %s", "one.xspf");
  say_error("libVLC: %s\n", "connection failure");
  say(" -> Done.\n");
  EXPECT_EQ(capture.output(), "Reading playlist: one.xspf -> Done.\n");
  EXPECT_EQ(capture.errors(), "libVLC: connection failure\n");
}

TEST(Console, LineEndOnlyWhenTheLastByteIsNone) {
  console_capture capture;
  say_line_end();
  say("Playing: a\n");
  say_line_end();
  say("Time left: 00:01\r");
  // Here a carriage return does not count as a line end, unlike for say_on_new_line.
  say_line_end();
  say("Press enter to start!");
  say_line_end();
  EXPECT_EQ(capture.output(), "Playing: a\nTime left: 00:01\r\nPress enter to start!\n");
}
