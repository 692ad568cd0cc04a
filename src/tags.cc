/*
 * Opens a media file with TagLib and turns what it finds into plain values: text, number and
 * length for the index, one cover picture, and loudness gains. The three readers each open the
 * path anew and share no state, so they can be called in any order. A file TagLib cannot open
 * gives false, an empty picture or four NaNs. NaN stands for a missing number from the parsing of
 * a tag through to the playback factor, where it selects the track's gain or no change at all.
 */
#include "tags.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace {

// True asks TagLib for UTF-8; without it, characters beyond Latin-1 would be lost.
std::string text(const TagLib::String& value) { return value.to8Bit(true); }

}  // namespace

bool read_tags(library_file& file) {
  // The length as the headers tell it: reading a whole file to measure it
  // would cost the index its pace.
  TagLib::FileRef ref(file.path.c_str(), true, TagLib::AudioProperties::Fast);
  if (ref.isNull()) return false;
  if (TagLib::Tag* tag = ref.tag()) {
    file.title = text(tag->title());
    file.artist = text(tag->artist());
    file.album = text(tag->album());
    // TagLib gives 0 for a missing number, so the field then keeps what the caller had in it.
    if (tag->track() > 0) file.track_number = tag->track();
  }
  if (TagLib::AudioProperties* audio = ref.audioProperties())
    file.length_ms = audio->lengthInMilliseconds();
  // TagLib names MusicBrainz's track id alike in every format: a Xiph
  // comment's MUSICBRAINZ_TRACKID, ID3's UFID frame of musicbrainz.org,
  // MP4's "MusicBrainz Track Id".
  TagLib::PropertyMap properties = ref.file()->properties();
  auto id = properties.find("MUSICBRAINZ_TRACKID");
  if (id != properties.end() && !id->second.isEmpty()) {
    file.recording_id = text(id->second.front());
    // Lower case makes ids that differ only in case compare equal. The unsigned char matters:
    // tolower is undefined for negative values other than EOF.
    std::transform(file.recording_id.begin(), file.recording_id.end(), file.recording_id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  return true;
}

namespace {

embedded_picture picture(const TagLib::ByteVector& data, const TagLib::String& mime) {
  // The size is passed because image data holds zero bytes. The copy also outlives the FileRef,
  // which owns the tag's data.
  return {std::string(data.data(), data.size()), text(mime)};
}

// FLAC's and a Xiph comment's pictures, the front cover first.
embedded_picture front_of(const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
  for (const TagLib::FLAC::Picture* p : pictures)
    if (p->type() == TagLib::FLAC::Picture::FrontCover) return picture(p->data(), p->mimeType());
  // With no front cover marked, the first picture stands in, whatever its type.
  if (pictures.isEmpty()) return {};
  return picture(pictures.front()->data(), pictures.front()->mimeType());
}

embedded_picture front_of(TagLib::ID3v2::Tag* tag) {
  if (!tag) return {};
  const TagLib::ID3v2::FrameList& frames = tag->frameListMap()["APIC"];
  const TagLib::ID3v2::AttachedPictureFrame* first = nullptr;
  for (const TagLib::ID3v2::Frame* frame : frames) {
    // The list holds base frames; one that TagLib did not parse as an attached picture fails the
    // cast and is skipped.
    auto* p = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
    if (!p) continue;
    if (p->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover)
      return picture(p->picture(), p->mimeType());
    if (!first) first = p;
  }
  return first ? picture(first->picture(), first->mimeType()) : embedded_picture{};
}

embedded_picture front_of(TagLib::MP4::Tag* tag) {
  if (!tag || !tag->contains("covr")) return {};
  TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
  if (covers.isEmpty()) return {};
  const TagLib::MP4::CoverArt& cover = covers.front();
  return picture(cover.data(),
                 cover.format() == TagLib::MP4::CoverArt::PNG ? "image/png" : "image/jpeg");
}

}  // namespace

embedded_picture read_picture(const std::string& path) {
  // False skips the audio properties, which a picture does not need.
  TagLib::FileRef ref(path.c_str(), false);
  if (ref.isNull()) return {};
  TagLib::File* file = ref.file();
  // Pictures are not part of TagLib's common tag interface used here, so the concrete file type
  // decides where to look; a type not listed gives an empty picture.
  if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*>(file)) return front_of(mp3->ID3v2Tag());
  if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) return front_of(flac->pictureList());
  if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file))
    return vorbis->tag() ? front_of(vorbis->tag()->pictureList()) : embedded_picture{};
  if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file))
    return opus->tag() ? front_of(opus->tag()->pictureList()) : embedded_picture{};
  if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) return front_of(mp4->tag());
  return {};
}

namespace {

// The number a tag begins with ("-6.50 dB"); NaN when it has none.
double number_of(const TagLib::PropertyMap& properties, const char* key) {
  auto found = properties.find(key);
  if (found == properties.end() || found->second.isEmpty()) return NAN;
  std::string text = found->second.front().to8Bit(true);
  char* end = nullptr;
  double value = strtod(text.c_str(), &end);
  // strtod stops at the unit, so "-6.50 dB" gives -6.5. It also accepts "inf" and "nan", which the
  // finite check turns into a missing value.
  return end == text.c_str() || !std::isfinite(value) ? NAN : value;
}

}  // namespace

loudness_tags read_loudness(const std::string& path) {
  loudness_tags tags{NAN, NAN, NAN, NAN};
  TagLib::FileRef ref(path.c_str(), false);
  if (ref.isNull()) return tags;
  TagLib::PropertyMap properties = ref.file()->properties();
  tags.track_gain = number_of(properties, "REPLAYGAIN_TRACK_GAIN");
  tags.track_peak = number_of(properties, "REPLAYGAIN_TRACK_PEAK");
  tags.album_gain = number_of(properties, "REPLAYGAIN_ALBUM_GAIN");
  tags.album_peak = number_of(properties, "REPLAYGAIN_ALBUM_PEAK");
  const double r128_to_replaygain_db = 5.0;
  double r128_track = number_of(properties, "R128_TRACK_GAIN");
  double r128_album = number_of(properties, "R128_ALBUM_GAIN");
  // R128 only fills a gap, so an existing ReplayGain value wins. A tag of -1280 is -1280 / 256 + 5
  // = 0 dB.
  if (std::isnan(tags.track_gain) && !std::isnan(r128_track))
    tags.track_gain = r128_track / 256 + r128_to_replaygain_db;
  if (std::isnan(tags.album_gain) && !std::isnan(r128_album))
    tags.album_gain = r128_album / 256 + r128_to_replaygain_db;
  return tags;
}

double loudness_factor(const loudness_tags& tags, const std::string& mode, double preamp_db) {
  bool album = mode == "album" && !std::isnan(tags.album_gain);
  double gain = album ? tags.album_gain : tags.track_gain;
  double peak = album ? tags.album_peak : tags.track_peak;
  if (std::isnan(gain)) return 1.0;
  double factor = std::pow(10.0, (gain + preamp_db) / 20);
  // With a gain of 6 dB and no preamp the factor is about 2.0; a peak of 0.8 would reach 1.6, so
  // it drops to 1 / 0.8 = 1.25. Without a usable peak the factor is not limited.
  if (!std::isnan(peak) && peak > 0 && factor * peak > 1.0) factor = 1.0 / peak;
  return factor;
}
