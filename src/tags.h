// A media file's own tags, read with TagLib: what the library index keeps
// of each file.
#pragma once

#include <string>

#include "match.h"

// Fills `file`'s tags from the file at `file.path`; false when TagLib
// cannot read it as media.
bool read_tags(library_file& file);

// The picture a file carries, its front cover first: the bytes and their
// MIME type; empty bytes when it has none.
struct embedded_picture {
  std::string bytes, mime;
};
embedded_picture read_picture(const std::string& path);

// The ReplayGain a file's tags give, in dB, with its peaks (linear); a
// missing one is NaN. Opus's R128 gains (Q7.8 dB against -23 LUFS) are
// given on ReplayGain's reference, 5 dB above.
struct loudness_tags {
  double track_gain, track_peak, album_gain, album_peak;
};
loudness_tags read_loudness(const std::string& path);

// The factor that `tags` ask for in `mode` ("track" or "album", which
// takes the track's gain when there is no album's), with `preamp_db`
// added, and lowered so that the peak stays at full scale; 1 without a
// gain.
double loudness_factor(const loudness_tags& tags, const std::string& mode, double preamp_db);
