// Collects what the console prints while one test runs.
#pragma once

#include <cstdio>
#include <string>

#include "console.h"

struct console_capture {
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  console_capture() { console_set_streams(out, err); }
  ~console_capture() {
    // The console gets the standard streams back before the files close, so it is not left holding
    // closed ones.
    console_set_streams(stdout, stderr);
    fclose(out);
    fclose(err);
  }
  static std::string read(FILE* f) {
    fflush(f);
    std::string text;
    // Reading starts at the first byte and ends at the last, so later output is still appended.
    rewind(f);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    return text;
  }
  std::string output() { return read(out); }
  std::string errors() { return read(err); }
};
