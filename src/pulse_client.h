// The PulseAudio client of the players' own output, and nothing of libVLC:
// one connection for the run, and the stream on it, written through the
// asynchronous API, drained, timed by the server's reports, corked, and
// opened again after the server went away. Every wait has a limit. What
// fails returns false and leaves the reason, in `why` or in the stream's
// `failure`: this room fails no track itself.
//
// Every function but client_start, client_stop, client_lock and
// client_unlock, client_cancel, client_go_on, client_cancelled and
// client_wake is called with the connection's lock held (client_lock),
// which also guards every field of every stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio_stream.h"
#include "pulse_connection.h"


// What the server holds ahead of what it plays (see the .cc).
extern const unsigned buffered_ms;

// The highest sample rate the server takes.
extern const unsigned most_rate;



// Connects, waiting at most `answer_limit_us`: ready, no server there at
// all (refused), or one that does not answer (silent).
enum class connection { ready, refused, silent };
connection client_start(int64_t answer_limit_us);

// Closes the connection and its loop; any stream is closed before.
void client_stop();

void client_lock();
void client_unlock();

// Ends every wait under way and to come, from any thread, until
// client_go_on(): a skip or a quit. `then` runs under the lock first.
void client_cancel(const std::function<void()>& then);
void client_go_on();
bool client_cancelled();

// Wakes the waits, from any thread, so that they look again.
void client_wake();

// Waits, the lock held, until `done()`, `limit_us` or a cancel.
bool client_wait(const std::function<bool()>& done, int64_t limit_us);

bool client_on_pipewire();

// How much later than the first report said a new stream's first sample
// is heard: PipeWire's reports leave out its graph until the stream runs.
int64_t client_start_error_us();

// What the sound settings show new streams as.
void client_name_streams(const std::string& name);
// Shows `s` under the name given last.
void client_rename(stream* s);

// A new stream within the limit, looking again while the server is away.
stream* client_open_stream(unsigned rate, unsigned channels, std::string* why);

// The server's side of `s` opened anew after it went away, with nothing
// written: false, with the reason, when the server stayed away.
bool client_reopen(stream* s, std::string* why);

// Lets go of the server's side of `s`; `s` itself is the caller's.
void client_drop(stream* s);

// Writes `silence` bytes of silence, then `bytes` of `data`, waiting for
// room; false when the server stopped taking sound.
bool client_write(stream* s, const uint8_t* data, size_t bytes, int64_t silence = 0);

// Waits until the server has room for `bytes`; false after the limit.
bool client_wait_room(stream* s, size_t bytes);

// Lets up to `bytes` be written past what the server asked for.
void client_may_pass(stream* s, size_t bytes);


// Drops what the server holds of `s`, unheard.
void client_flush(stream* s);

// Starts playing what is queued, though short of the start's threshold.
void client_trigger(stream* s);

void client_cork(stream* s, bool pause);

// Asks the server to play `s` at `rate`.
void client_set_rate(stream* s, unsigned rate);

// On PipeWire, the long cycle of a track without a picture, once its
// start is placed and it has played a while; a drain before a pause, and
// a picture, ask for the short one again.
void client_lengthen_queue(stream* s);
void client_shorten_queue(stream* s);

// The bytes kept from `from` to `until` (indices of `written`), as far as
// they are still kept.
std::vector<uint8_t> client_kept(const stream* s, int64_t from, int64_t until);
