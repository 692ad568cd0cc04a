// What libVLC's audio thread, the play loop and the signals' thread tell
// one another about the sound: one struct, every field atomic or under its
// lock. Each says who writes it and who reads it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

struct audio_mailbox {
  // The factor the track's samples are scaled by (ReplayGain the player
  // applies itself): the play loop sets it before the track starts, the
  // audio thread reads it.
  std::atomic<float> gain{1.0f};
  // libVLC's event thread sets it when the track shows a picture, the play
  // loop clears it at the track's start; the audio thread reads it.
  std::atomic<bool> follow_picture{false};
  // Blocks handed over since the start: the audio thread counts, the play
  // loop reads.
  std::atomic<unsigned long> blocks{0};
  // libVLC's pause reached the stream: the audio thread (its pause and
  // resume) writes, the play loop reads.
  std::atomic<bool> held{false};
  // Where on libVLC's clock (the monotonic one, µs) the last block handed
  // over ends: the audio thread writes, the play loop reads.
  std::atomic<int64_t> handed_until_us{0};
  // Where on libVLC's clock what was written to the server ends; what of
  // it was written before the last gap of more than a second between two
  // writes (the process was stopped, or the track paused), and when the
  // write after the gap was made: the audio thread writes, the play loop
  // reads.
  std::atomic<int64_t> written_until_us{0};
  std::atomic<int64_t> written_before_gap_us{0};
  std::atomic<int64_t> gap_ended_at{0};
  // The same as far into the track (ms), where the bytes tell it: -1 where
  // they do not (after a move, or with holes).
  std::atomic<int64_t> written_ms{-1};
  std::atomic<int64_t> written_before_gap_ms{-1};
  // When this track's last sample is heard to its end (monotonic µs; 0
  // until its drain or a skip says): the audio thread (its drain) and the
  // signals' thread (a skip) write, the play loop reads.
  std::atomic<int64_t> sound_ends_at{0};
  // The next track's first sample is heard no earlier than this (0: at
  // once): the play loop writes, the audio thread takes it.
  std::atomic<int64_t> hold_until{0};
  // When the track started, and how long it then took until its first
  // sample was heard: the play loop writes the one, the audio thread takes
  // it and writes the other.
  std::atomic<int64_t> track_started_at{0};
  std::atomic<int64_t> startup_us{-1};
  // A move of the track asked of the play loop, to what libVLC's time
  // `resume_pts` was, or to `resume_ms` of the track when known: the audio
  // thread asks, the play loop takes.
  std::atomic<bool> resume_wanted{false};
  std::atomic<int64_t> resume_pts{0};
  std::atomic<int64_t> resume_ms{-1};
  // The play loop has asked libVLC for that move: the play loop sets it,
  // the audio thread waits for it. Till then libVLC's thread is held in
  // the output: dropping its blocks unwritten would let a short track run
  // to its end first, and its rest be lost.
  std::atomic<bool> resume_issued{false};
  // libVLC's thread is held in the output while the server is waited
  // for (gone, or not taking sound): the track's time stands meanwhile,
  // which is no sign of its end. The audio thread writes, the play loop
  // reads.
  std::atomic<bool> waits_for_server{false};
  // Why this track's sound cannot play, empty while it can: the audio
  // thread writes the first reason, the play loop reads and clears it.
  std::mutex failure_lock;
  std::string failure;
};
