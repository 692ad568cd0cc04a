#include "pulse_library.h"

#include <dlfcn.h>

// Filled once by the thread that first asks for the server (engine_open's
// question, whose answer the main thread waits for before any track);
// read-only after.
pulse_calls pulse;

bool load_pulse() {
  static bool loaded = false;
  if (loaded) return true;
  void* library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) return false;
#define TARVOLIN_PULSE_LOAD(function, field)                                         \
  pulse.field = reinterpret_cast<decltype(pulse.field)>(dlsym(library, #function)); \
  if (!pulse.field) return false;
  TARVOLIN_PULSE_CALLS(TARVOLIN_PULSE_LOAD)
#undef TARVOLIN_PULSE_LOAD
  loaded = true;
  return true;
}
