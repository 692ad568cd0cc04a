#include "audio_output.h"

#include <dlfcn.h>
#include <pulse/simple.h>

#include <atomic>
#include <cstring>

namespace {

// What the server holds ahead of what it plays, and how much it asks for
// at a time. Measured over 10 s of sound, CPU against libVLC's own output:
// 50 ms asked for at a time in quarters cost 1.5 times as much, 100 ms 1.2
// times, 200 ms in halves the same; a list's wall time did not change.
const unsigned buffered_ms = 200;
const unsigned asked_ms = buffered_ms / 2;

// The library is loaded when first asked for, on the thread that asks
// while libVLC starts: linked in, it and the twenty libraries it needs
// cost every start a millisecond or two before main.
struct pulse_calls {
  decltype(&pa_simple_new) open;
  decltype(&pa_simple_free) close;
  decltype(&pa_simple_write) write;
  decltype(&pa_simple_flush) flush;
  decltype(&pa_simple_drain) drain;
};
pulse_calls pulse;

template <typename call>
bool find(void* library, const char* name, call* into) {
  *into = reinterpret_cast<call>(dlsym(library, name));
  return *into != nullptr;
}

bool load_pulse() {
  void* library = dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_LOCAL);
  return library && find(library, "pa_simple_new", &pulse.open) &&
         find(library, "pa_simple_free", &pulse.close) &&
         find(library, "pa_simple_write", &pulse.write) &&
         find(library, "pa_simple_flush", &pulse.flush) &&
         find(library, "pa_simple_drain", &pulse.drain);
}

std::atomic<unsigned long> blocks{0};

struct stream {
  pa_simple* server;
  size_t frame_bytes;
};

pa_simple* open_stream(unsigned rate, unsigned channels) {
  pa_sample_spec samples;
  samples.format = PA_SAMPLE_S16NE;
  samples.rate = rate;
  samples.channels = static_cast<uint8_t>(channels);
  uint32_t frame = channels * sizeof(int16_t);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = rate * buffered_ms / 1000 * frame;
  attr.prebuf = static_cast<uint32_t>(-1);  // the target: starts once filled
  attr.minreq = rate * asked_ms / 1000 * frame;
  attr.fragsize = static_cast<uint32_t>(-1);
  int error = 0;
  // No device named: the server's default sink, or PULSE_SINK's.
  return pulse.open(nullptr, "tarvolin", PA_STREAM_PLAYBACK, nullptr, "Playback",
                    &samples, nullptr, &attr, &error);
}

}  // namespace

bool audio_output_usable() {
  if (!load_pulse()) return false;
  pa_simple* probe = open_stream(44100, 2);
  if (!probe) return false;
  pulse.close(probe);
  return true;
}

int audio_output_setup(void** data, char* format, unsigned* rate, unsigned* channels) {
  // 16-bit samples in mono or stereo, whose channel order PulseAudio and
  // libVLC agree on; libVLC converts and downmixes the rest.
  memcpy(format, "S16N", 4);
  if (*channels > 2) *channels = 2;
  if (*channels == 0) *channels = 1;
  if (*rate == 0 || *rate > PA_RATE_MAX) *rate = 48000;
  pa_simple* server = open_stream(*rate, *channels);
  if (!server) return -1;
  *data = new stream{server, *channels * sizeof(int16_t)};
  return 0;
}

void audio_output_cleanup(void* data) {
  stream* s = static_cast<stream*>(data);
  pulse.close(s->server);
  delete s;
}

void audio_output_play(void* data, const void* samples, unsigned count, int64_t) {
  stream* s = static_cast<stream*>(data);
  ++blocks;
  int error = 0;
  pulse.write(s->server, samples, count * s->frame_bytes, &error);
}

void audio_output_flush(void* data, int64_t) {
  int error = 0;
  pulse.flush(static_cast<stream*>(data)->server, &error);
}

void audio_output_drain(void* data) {
  int error = 0;
  pulse.drain(static_cast<stream*>(data)->server, &error);
}

unsigned long audio_output_blocks() { return blocks; }
