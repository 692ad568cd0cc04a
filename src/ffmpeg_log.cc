#include "ffmpeg_log.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// FFmpeg's levels: panic 0, fatal 8, error 16; warnings and below are noise.
const int ffmpeg_error_level = 16;

// The one libavutil that libVLC's decoders link; a newer FFmpeg's first.
const char* const libavutil_names[] = {"libavutil.so.58", "libavutil.so.57",
                                       "libavutil.so.56"};

std::atomic<void (*)(const char*)> shown{nullptr};

// The head of FFmpeg's AVClass, stable across its versions.
struct ffmpeg_class {
  const char* class_name;
  const char* (*item_name)(void* context);
};

void on_ffmpeg_log(void* context, int level, const char* format, va_list args) {
  void (*show)(const char*) = shown;
  if (level > ffmpeg_error_level || !show) return;
  char text[1024];
  vsnprintf(text, sizeof text, format, args);
  size_t length = strlen(text);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
    text[--length] = '\0';
  if (length == 0) return;
  // The decoder's name, without the context's address that FFmpeg would
  // print: the same message of every frame is then one message.
  const ffmpeg_class* owner = context ? *static_cast<ffmpeg_class**>(context) : nullptr;
  const char* name = owner && owner->item_name ? owner->item_name(context) : nullptr;
  char line[1100];
  snprintf(line, sizeof line, "%s: %s", name ? name : "FFmpeg", text);
  show(line);
}

}  // namespace

void ffmpeg_log_route(void (*show)(const char* line)) {
  shown = show;
  for (const char* name : libavutil_names) {
    // Kept loaded: libVLC's decoders load the same library later, and the
    // callback must stay in place for them.
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library) continue;
    typedef void (*callback)(void*, int, const char*, va_list);
    typedef void (*set_callback)(callback);
    if (auto set = reinterpret_cast<set_callback>(dlsym(library, "av_log_set_callback")))
      set(on_ffmpeg_log);
    return;
  }
}
