// The PulseAudio client's timing: where the server plays a stream by its
// reports, when a frame written now is heard, when the last one was, and
// how far it had played a stream when it went away. The client's lock
// held, as for every call of pulse_client.
#pragma once

#include <cstdint>

#include "audio_stream.h"

// When a frame written now will be heard, in microseconds from now.
int64_t latency_us(stream* s);

// Waits, bounded, until the last sample written has been heard (see the
// .cc for `closing`); its moment is then in `heard_end_at`.
void client_drain(stream* s, bool closing);

// Waits, bounded, until no more than `left_us` of sound is queued ahead.
void client_wait_queue(stream* s, int64_t left_us);

// After a pause's drain, its answer, which comes later.
void client_wait_drained(stream* s);

// Once the stream has played a while, its reports tell when its first
// sample was heard; the next new stream's first one is placed by that.
void client_measure_start(stream* s);

// How far the server had played `s` when it went (bytes of `written`).
int64_t client_read_when_over(stream* s);
