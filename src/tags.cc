#include "tags.h"

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <cctype>

namespace {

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
    std::transform(file.recording_id.begin(), file.recording_id.end(), file.recording_id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  return true;
}
