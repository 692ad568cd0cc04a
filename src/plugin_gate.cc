#include "plugin_gate.h"

#include <dlfcn.h>

#include <cstring>

#include "messages.h"

namespace {

// libVLC finds a packetizer by trying every module that offers one, best
// score first, and MPEG audio's own comes late: an MP3 or an AAC loaded
// each of these on its way, and with them libavcodec (which maps x265,
// librsvg, dav1d and the rest), libtheora, cairo and X11, 10 MB for a
// track with no picture. Nothing is lost without them: avparser serves
// VP9 alone, which libavcodec's decoder splits itself, and libavcodec
// decodes Theora as well.
const char* const refused[] = {
    "libpacketizer_avparser_plugin.so",
    "libtheora_plugin.so",
};

}  // namespace

bool plugin_refused(const char* file) {
  if (!file) return false;
  const char* name = strrchr(file, '/');
  name = name ? name + 1 : file;
  for (const char* one : refused)
    if (strcmp(name, one) == 0) return true;
  return false;
}

// Found before libc's by the module bank's calls, as the executable
// exports it; the next one in line is libc's, or a sanitizer's, which
// then hands on to libc's.
extern "C" void* dlopen(const char* file, int mode) {
  using dlopen_fn = void* (*)(const char*, int);
  static const dlopen_fn next = reinterpret_cast<dlopen_fn>(dlsym(RTLD_NEXT, "dlopen"));
  if (plugin_refused(file)) return nullptr;  // libVLC goes on to the next module
  void* library = next(file, mode);
  if (library && !(mode & RTLD_NOLOAD)) messages_library_loaded();
  return library;
}
