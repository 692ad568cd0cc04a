/*
 * Checks the arithmetic that keeps sound in step with its clock, with tables of inputs and exact
 * results: what to do with a block that is early or late, which rate to ask for, and when queued
 * sound will be heard. The functions are called with plain numbers, so no sound device is needed.
 * Each table covers the ordinary case and its limits.
 */
#include "audio_clock.h"

#include <gtest/gtest.h>

TEST(PlanBlock, Table) {
  // 48 frames a millisecond.
  const unsigned rate = 48000;
  // `late_us` is negative for a block that comes early. At 48 frames a millisecond, 300 ms early
  // gives 14400 frames of silence and 10 ms late skips 480; 100 ms late would be 4800, so the skip
  // stops at the block's own 1024.
  struct row {
    const char* what;
    int64_t late_us;
    int64_t frames;
    bool picture;
    bool first;
    block_plan plan;
  } rows[] = {
      // With a picture: the first block is put exactly in its place.
      {"picture, first, early: silence before it", -300000, 1024, true, true, {14400, 0, 0}},
      {"picture, first, late: its first frames dropped", 10000, 1024, true, true, {0, 480, 0}},
      {"picture, first, later than it lasts: all dropped", 100000, 1024, true, true, {0, 1024, 0}},
      {"picture, near its time: the rate's job", 30000, 1024, true, false, {0, 0, 0}},
      {"picture, a hole of a second", -1000000, 1024, true, false, {48000, 0, 0}},
      {"picture, far behind", 50000, 1024, true, false, {0, 1024, 0}},
      // Without one: no frame is ever lost.
      {"sound only, first, late: the pace moves", 120000, 1024, false, true, {0, 0, 120000}},
      {"sound only, first, early: plays at once", -300000, 1024, false, true, {0, 0, -300000}},
      {"sound only, late later on: the pace moves", 60000, 1024, false, false, {0, 0, 60000}},
      {"sound only, a hole of a second", -1000000, 1024, false, false, {48000, 0, 0}},
      {"sound only, near its time", -30000, 1024, false, false, {0, 0, 0}},
  };
  // Every row is checked even when one fails, and `what` tells which it was.
  for (const row& r : rows) {
    block_plan plan = plan_block(r.late_us, r.frames, rate, r.picture, r.first);
    EXPECT_EQ(plan.silence_frames, r.plan.silence_frames) << r.what;
    EXPECT_EQ(plan.skip_frames, r.plan.skip_frames) << r.what;
    EXPECT_EQ(plan.rebase_us, r.plan.rebase_us) << r.what;
  }
}

TEST(CorrectedRate, Table) {
  // The correction grows with the lateness: 4000 us asks for 0.2 %, which is 88 frames on 44100,
  // and from 20000 us on it stays at 1 %, 480 frames on 48000.
  const unsigned rows[][3] = {
      // late (us, signed below), rate, asked
      {0, 44100, 44100},
      {4000, 44100, 44188},     // 2 ms a second faster: a 0.2 % slow sink's pace
      {20000, 48000, 48480},    // 1 %: the most
      {100000, 48000, 48480},
  };
  for (const auto& r : rows) EXPECT_EQ(corrected_rate(r[1], r[0]), r[2]) << r[0];
  // Early sound slows the rate by the same amounts: 44100 - 88 and 48000 - 480. These stand
  // outside the table because its unsigned entries cannot hold a negative lateness.
  EXPECT_EQ(corrected_rate(44100, -4000), 44012u);
  EXPECT_EQ(corrected_rate(48000, -100000), 47520u);
}

TEST(Lateness, ReadIndexAndHeardAfter) {
  // Stereo 16-bit at 44.1 kHz: 4 bytes a frame, 176,400 bytes a second.
  const int64_t frame = 4;
  // `reported` and `read` are byte positions, `age_us` the time since the report. An age of 30 us
  // is 1.3 frames at 44.1 kHz, so the position moves by one whole frame, 4 bytes.
  struct read_row {
    const char* what;
    int64_t reported, age_us;
    bool playing;
    int64_t read;
  } reads[] = {
      {"a fresh report", 8000, 0, true, 8000},
      {"100 ms old while it plays: 4410 frames on", 8000, 100000, true, 8000 + 4410 * frame},
      {"old, but corked or underrun: where it stopped", 8000, 100000, false, 8000},
      {"a report from the future (clock skew): as reported", 8000, -5000, true, 8000},
      {"part of a frame: whole frames only", 0, 30, true, 4},
  };
  for (const read_row& r : reads)
    EXPECT_EQ(read_index_now(r.reported, r.age_us, r.playing, 44100, frame), r.read) << r.what;
  // The queue is what was written less what was read: 38808 bytes at 176,400 a second last 220 ms,
  // and the sink's latency comes on top.
  struct heard_row {
    const char* what;
    int64_t written, read, sink_us, heard_us;
  } heard[] = {
      {"nothing queued: the sink alone", 1000, 1000, 20000, 20000},
      {"one second queued, then the sink", 176400, 0, 20000, 1020000},
      {"220 ms queued", 38808, 0, 0, 220000},
      {"read ahead of what was written (a flush): nothing queued", 1000, 5000, 20000, 20000},
  };
  for (const heard_row& r : heard)
    EXPECT_EQ(heard_after_us(r.written, r.read, 44100, frame, r.sink_us), r.heard_us) << r.what;
}

TEST(LastHeard, Table) {
  const int64_t frame = 4;  // 16-bit stereo
  // The report's age is taken off the time left: 220 ms queued and 20 ms of sink, less 300 ms,
  // gives -60 ms. With nothing queued the result is only an upper limit, which `bound` marks.
  struct row {
    const char* what;
    int64_t written, read, age_us, sink_us;
    heard_end end;
  } rows[] = {
      {"a fresh report, 220 ms queued, a sink of 20 ms", 38808, 0, 0, 20000, {240000, false}},
      {"the same report 100 ms on", 38808, 0, 100000, 20000, {140000, false}},
      {"an old one: heard before now", 38808, 0, 300000, 20000, {-60000, false}},
      {"all read: at most the sink's latency", 1000, 1000, 0, 20000, {20000, true}},
      {"read past what was written (a flush)", 1000, 5000, 5000, 20000, {15000, true}},
  };
  for (const row& r : rows) {
    heard_end end = last_heard_after(r.written, r.read, r.age_us, 44100, frame, r.sink_us);
    EXPECT_EQ(end.after_us, r.end.after_us) << r.what;
    EXPECT_EQ(end.bound, r.end.bound) << r.what;
  }
}
