// The keys of the full player: bytes as a terminal sends them, turned into
// commands.
#pragma once

#include <cstddef>

#include "events.h"

enum class key_result {
  event,       // *out is set
  none,        // no key of ours: skip *used bytes
  incomplete,  // the start of an escape sequence: wait for the rest
};

// The keys, as `--help` and the `h` key show them.
extern const char key_help[];

// Decodes the key at the start of `bytes`; *used is how many bytes it took.
key_result decode_key(const unsigned char* bytes, size_t size, size_t* used, event* out);
