#include "tags.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(LoudnessFactor, GainPreampAndPeak) {
  const loudness_tags tagged{-6.0, 0.2, -10.0, 0.2};
  const loudness_tags track_only{6.0, 0.7, NAN, NAN};
  const loudness_tags none{NAN, NAN, NAN, NAN};
  const struct {
    const char* what;
    loudness_tags tags;
    const char* mode;
    double preamp, db;
  } cases[] = {
      {"the track's gain", tagged, "track", 0, -6},
      {"the album's", tagged, "album", 0, -10},
      {"a preamp added", tagged, "track", 2, -4},
      {"no album gain: the track's", track_only, "album", -9, -3},
      {"held at the peak", track_only, "track", 0, -20 * std::log10(0.7)},
      {"no tags: none", none, "track", 5, 0},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(20 * std::log10(loudness_factor(c.tags, c.mode, c.preamp)), c.db, 1e-9) << c.what;
}

}  // namespace
