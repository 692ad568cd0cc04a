// The players' own audio output: libVLC hands the decoded samples over and
// they go to PulseAudio, whose drain waits until the last one has played.
// libVLC 3's own PulseAudio output corks and flushes a stream at its end
// before the server has played it, so a track shorter than about 1.25 s
// lost its end or all of it; this output loses nothing.
#pragma once

#include <cstdint>

// True when a PulseAudio stream can be opened on the default sink (or the
// one PULSE_SINK names); otherwise libVLC keeps its own output.
bool audio_output_usable();

// libVLC's audio callbacks, in its signatures; `data` is the stream.
int audio_output_setup(void** data, char* format, unsigned* rate, unsigned* channels);
void audio_output_cleanup(void* data);
void audio_output_play(void* data, const void* samples, unsigned count, int64_t pts);
void audio_output_flush(void* data, int64_t pts);
void audio_output_drain(void* data);

// How many blocks of sound libVLC has handed over since the start; a
// track that ends with this count unchanged played no sound here.
unsigned long audio_output_blocks();
