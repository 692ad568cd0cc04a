// When each block of sound is heard, against the time libVLC asks for it:
// pure arithmetic on microseconds and frames, so that each rule can be
// read in its table of cases.
#pragma once

#include <cstdint>

// Beyond this the output moves the sound at once (silence or skipped
// frames); within it, a track with a picture is brought back by the rate.
extern const int64_t resync_us;

// What to do with one block before it is written.
struct block_plan {
  int64_t silence_frames;  // written before the block
  int64_t skip_frames;     // of the block's first frames, not written
  int64_t rebase_us;       // heard this much later than asked, from now on
};

// `late_us`: how long after its play time the block's first frame would be
// heard if it were written now (negative: before it). With a picture the
// sound keeps to libVLC's clock, which shows the picture; without one it
// keeps its own pace and no frame is lost. The first block of a track
// sets the pace.
block_plan plan_block(int64_t late_us, int64_t frames, unsigned rate,
                      bool follow_picture, bool first);

// The rate to ask of the server so that a small lateness melts away in
// about two seconds: a little faster when late, slower when early, never
// more than 1 % off.
unsigned corrected_rate(unsigned rate, int64_t late_us);

// Where the server reads in the stream now (bytes): where its report said
// it read, `age_us` ago, moved on at `rate` while it plays.
int64_t read_index_now(int64_t reported, int64_t age_us, bool playing, unsigned rate,
                       int64_t frame_bytes);

// When a frame written now is heard, in microseconds from now: all that
// is queued ahead of it (written but not yet read), then the sink.
int64_t heard_after_us(int64_t written, int64_t read, unsigned rate, int64_t frame_bytes,
                       int64_t sink_us);

// When the last frame written is heard to its end, in microseconds from
// now, by a report `age_us` old that put the server at `read`: the rest of
// the queue, then the sink. A report that found the queue read to its end
// only bounds this (the end came before it): `bound` is then true.
struct heard_end {
  int64_t after_us;
  bool bound;
};
heard_end last_heard_after(int64_t written, int64_t read, int64_t age_us, unsigned rate,
                           int64_t frame_bytes, int64_t sink_us);

// Frames in `us` microseconds at `rate`, rounded down.
int64_t frames_in(int64_t us, unsigned rate);
