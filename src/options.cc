#include "options.h"

#include <cctype>
#include <cstring>

int32_t pause_seconds = 4;
bool wait_for_enter = false;

namespace {

void pause_handler(char** argv, int argc, int* index) {
  ++*index;
  if (*index < argc) read_decimal(argv[*index], &pause_seconds);
}

void wait_handler(char**, int, int*) { wait_for_enter = true; }

}  // namespace

const option_entry full_options[2] = {
    {"--pause", pause_handler},
    {"--wait", wait_handler},
};

const option_entry pause_options[1] = {
    {"--pause", pause_handler},
};

void scan_options(int argc, char** argv, const option_entry* table,
                  size_t rows) {
  for (int index = 2; index < argc; ++index) {
    // A handler that consumes a value moves index, so the later rows are
    // compared with that value in the same pass.
    for (size_t row = 0; row < rows && index < argc; ++row)
      if (strcmp(table[row].name, argv[index]) == 0)
        table[row].handler(argv, argc, &index);
  }
}

bool read_decimal(const char* text, int32_t* value) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (isspace(*p)) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (!isdigit(*p)) return false;
  // Saturate while reading: a long run of digits must not overflow.
  int64_t magnitude = 0;
  const int64_t limit = int64_t(INT32_MAX) + 1;
  for (; isdigit(*p); ++p)
    if (magnitude < limit) magnitude = magnitude * 10 + (*p - '0');
  if (magnitude > limit) magnitude = limit;
  int64_t number = negative ? -magnitude : magnitude;
  if (number > INT32_MAX) number = INT32_MAX;
  *value = static_cast<int32_t>(number);
  return true;
}
