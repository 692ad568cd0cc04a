#include "audio_clock.h"

#include <algorithm>

// A block off by less is below what the eye notices of sound against
// picture; the rate takes it back without a click.
const int64_t resync_us = 40000;

namespace {

// How long a lateness takes to melt away through the rate, and how far
// the rate may move: 1 % is about a sixth of a semitone.
const int64_t correction_us = 2000000;
const int64_t most_correction_ppm = 10000;

}  // namespace

int64_t frames_in(int64_t us, unsigned rate) { return us * rate / 1000000; }

block_plan plan_block(int64_t late_us, int64_t frames, unsigned rate,
                      bool follow_picture, bool first) {
  block_plan plan = {0, 0, 0};
  bool far = late_us > resync_us || late_us < -resync_us;
  if (follow_picture) {
    if (!first && !far) return plan;
    if (late_us < 0)
      plan.silence_frames = frames_in(-late_us, rate);
    else
      plan.skip_frames = std::min(frames, frames_in(late_us, rate));
    return plan;
  }
  // Without a picture: the first block plays at once, a late one moves the
  // pace rather than lose frames, and a hole in the sound stays a hole.
  if (first || late_us > resync_us)
    plan.rebase_us = late_us;
  else if (late_us < -resync_us)
    plan.silence_frames = frames_in(-late_us, rate);
  return plan;
}

unsigned corrected_rate(unsigned rate, int64_t late_us) {
  int64_t ppm = std::clamp<int64_t>(late_us * 1000000 / correction_us,
                                     -most_correction_ppm, most_correction_ppm);
  return static_cast<unsigned>(rate + int64_t(rate) * ppm / 1000000);
}

int64_t read_index_now(int64_t reported, int64_t age_us, bool playing, unsigned rate,
                       int64_t frame_bytes) {
  if (!playing || age_us <= 0) return reported;
  return reported + frames_in(age_us, rate) * frame_bytes;
}

int64_t heard_after_us(int64_t written, int64_t read, unsigned rate, int64_t frame_bytes,
                       int64_t sink_us) {
  int64_t queued = std::max<int64_t>(written - read, 0);
  return queued * 1000000 / (int64_t(rate) * frame_bytes) + sink_us;
}

heard_end last_heard_after(int64_t written, int64_t read, int64_t age_us, unsigned rate,
                           int64_t frame_bytes, int64_t sink_us) {
  int64_t queued = std::max<int64_t>(written - read, 0);
  return {queued * 1000000 / (int64_t(rate) * frame_bytes) + sink_us - age_us, queued == 0};
}
