// The player reads a plain WAV file's length and its album's picture
// itself instead of having libVLC parse the file: what it reads must be
// what that parse says of the same file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vlc/vlc.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "content.h"

namespace {

// The lowest byte comes first: le(44100, 2) gives 0x44 0xAC. Ask for four bytes at most, since
// shifting a 32-bit value by 32 or more is undefined.
std::string le(uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  return out;
}

struct wav_shape {
  // The defaults let a row stop at frames when the header tells the truth and no other chunks are
  // wanted.
  wav_shape(const char* name, int tag, int channels, uint32_t rate, int bits, uint32_t frames,
            uint32_t bytes_a_second = 0, int64_t sound_length = -1, std::string before = "",
            std::string after = "")
      : name(name), tag(tag), channels(channels), rate(rate), bits(bits), frames(frames),
        bytes_a_second(bytes_a_second), sound_length(sound_length), before(std::move(before)),
        after(std::move(after)) {}
  const char* name;
  int tag;  // 0xFFFE: WAVE_FORMAT_EXTENSIBLE of PCM
  int channels;
  uint32_t rate;
  int bits;
  uint32_t frames;
  uint32_t bytes_a_second;  // 0: as the format makes it
  // Signed 64 bits, so that -1 stays distinct from a stated 0xFFFFFFFF.
  int64_t sound_length;     // what the data chunk says; -1: its true size
  std::string before, after;  // chunks before the format, after the sound
};

std::string wav_bytes(const wav_shape& w) {
  // One sample for each channel: 2 channels of 16 bits make 4 bytes, so 44100 frames a second give
  // 176400 bytes a second.
  int frame = w.channels * w.bits / 8;
  uint32_t per_second = w.bytes_a_second ? w.bytes_a_second : w.rate * frame;
  std::string format = le(w.tag, 2) + le(w.channels, 2) + le(w.rate, 4) + le(per_second, 4) +
                       le(frame, 2) + le(w.bits, 2);
  // The first field, 22, counts the bytes after it: 2 + 4 + 2 + 14. The last 14 need an explicit
  // length, as they contain zeros.
  if (w.tag == 0xFFFE)
    format += le(22, 2) + le(w.bits, 2) + le(3, 4) + le(1, 2) +
              std::string("\0\0\0\0\x10\0\x80\0\0\xaa\0\x38\x9b\x71", 14);
  std::string sound(size_t(w.frames) * frame, '\0');
  uint32_t said = w.sound_length < 0 ? sound.size() : static_cast<uint32_t>(w.sound_length);
  std::string chunks = w.before + "fmt " + le(format.size(), 4) + format + "data" + le(said, 4) +
                       sound + (sound.size() % 2 ? "\0" : "") + w.after;
  // The RIFF size leaves out its own eight-byte head, hence 4 for WAVE plus the chunks.
  return "RIFF" + le(4 + chunks.size(), 4) + "WAVE" + chunks;
}

void write_file(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// libVLC's parse of a file, as the player asked for it before: its
// length and the picture it found.
struct parsed {
  int64_t length;
  std::string art;
};

parsed libvlc_parse(libvlc_instance_t* vlc, const std::string& path) {
  libvlc_media_t* media = libvlc_media_new_path(vlc, path.c_str());
  libvlc_media_add_option(media, ":demux=wav");
  libvlc_media_parse_with_options(
      media, static_cast<libvlc_media_parse_flag_t>(libvlc_media_parse_local |
                                                    libvlc_media_fetch_local),
      -1);
  // Parsing goes on in the background, so its status is polled, for about ten seconds at most; 0
  // means no outcome yet. After that the length is read as it stands.
  for (int i = 0; i < 1000 && libvlc_media_get_parsed_status(media) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  parsed result{libvlc_media_get_duration(media), ""};
  // The text belongs to the caller and goes back through libvlc_free; a null leaves art empty.
  if (char* art = libvlc_media_get_meta(media, libvlc_meta_ArtworkURL)) {
    result.art = art;
    libvlc_free(art);
  }
  libvlc_media_release(media);
  return result;
}

// Each test gets its own folder and libVLC instance. gtest calls TearDown even after SetUp has
// failed, so vlc starts null and is tested before its release.
class WavHeader : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mkdtemp(folder));
    const char* args[] = {"--no-lua", "--quiet"};
    vlc = libvlc_new(2, args);
    ASSERT_TRUE(vlc);
  }
  void TearDown() override {
    if (vlc) libvlc_release(vlc);
    std::string wipe = std::string("rm -rf '") + folder + "'";
    EXPECT_EQ(system(wipe.c_str()), 0);
  }
  std::string path(const std::string& name) { return std::string(folder) + "/" + name; }
  char folder[64] = "/tmp/tarvolin-wav-XXXXXX";
  libvlc_instance_t* vlc = nullptr;
};

// Rows in known must match libVLC's figure; rows in left must give -1. In "odd rate", 88200 frames
// of 4 bytes at a stated 100000 bytes a second last 3528 ms, not the 2000 the format suggests. A
// LIST chunk after the sound is accepted, an id3 chunk on either side is not.
TEST_F(WavHeader, LengthIsLibVlcsOrLeftToIt) {
  const std::string list_info = "LIST" + le(16, 4) + "INFOINAM" + le(4, 4) + "Name";
  const std::string id3 = "id3 " + le(10, 4) + std::string("ID3\4\0\0\0\0\0\0", 10);
  const wav_shape known[] = {
      {"cd", 1, 2, 44100, 16, 44100 * 3 + 17},
      {"mono 24-bit", 1, 1, 48000, 24, 12345},
      {"8-bit, odd size", 1, 1, 8000, 8, 16003},
      {"float", 3, 2, 44100, 32, 44101},
      // 5.99999 s and 22.65 ms: libVLC rounds to the nearest ms.
      {"extensible", 0xFFFE, 2, 96000, 24, 575999},
      {"short", 1, 1, 44100, 16, 999},
      // libVLC counts by the header's bytes a second even where the format
      // makes another figure.
      {"odd rate", 1, 2, 44100, 16, 88200, 100000},
      {"names after the sound", 1, 2, 44100, 16, 4410, 0, -1, "", list_info},
  };
  for (const wav_shape& w : known) {
    std::string file = path(std::string(w.name) + ".wav");
    write_file(file, wav_bytes(w));
    int64_t ours = wav_length_ms("file://" + file);
    // libVLC gives -1 for an unknown length too, so equality alone could pass on two failures.
    EXPECT_GE(ours, 0) << w.name;
    EXPECT_EQ(ours, libvlc_parse(vlc, file).length) << w.name;
  }
  // The row "cut short" states 35280 bytes of sound where 17640 follow.
  const wav_shape left[] = {
      {"unknown size", 1, 2, 44100, 16, 4410, 0, 0},
      {"streamed", 1, 2, 44100, 16, 4410, 0, 0xFFFFFFFF},
      {"cut short", 1, 2, 44100, 16, 4410, 0, 4410 * 8},
      {"tags after", 1, 2, 44100, 16, 4410, 0, -1, "", list_info + id3},
      {"tags before", 1, 2, 44100, 16, 4410, 0, -1, id3, ""},
      {"no bytes a second", 1, 2, 44100, 16, 4410},
  };
  for (const wav_shape& w : left) {
    std::string file = path(std::string(w.name) + ".wav");
    // The field starts at byte 28: 12 of RIFF head, 8 of chunk head, then 8 for tag, channels and
    // rate. It has to be patched here because a zero in wav_shape means computed.
    std::string bytes = wav_bytes(w);
    // The header's bytes a second, zeroed: the format says none.
    if (std::string(w.name) == "no bytes a second") bytes.replace(28, 4, std::string(4, '\0'));
    write_file(file, bytes);
    EXPECT_EQ(wav_length_ms("file://" + file), -1) << w.name;
  }
  EXPECT_EQ(wav_length_ms("file://" + path("missing.wav")), -1);
  EXPECT_EQ(wav_length_ms("http://h/a.wav"), -1);
}

// Folder.png wins over cover.jpg, and COVER.JPG is not found, as the match heeds case. The
// pictures all get the same four bytes, so their names, not their content, tell them apart.
TEST_F(WavHeader, FolderPictureIsLibVlcs) {
  struct row {
    const char* folder;
    std::vector<const char*> pictures;
    const char* found;  // by the player; libVLC must find the same
  } rows[] = {
      {"none", {}, nullptr},
      {"cover", {"cover.jpg"}, "cover.jpg"},
      {"two", {"cover.jpg", "Folder.png"}, "Folder.png"},
      {"case", {"COVER.JPG"}, nullptr},
      {"with space", {"front.bmp"}, "front.bmp"},
  };
  const std::string sound = wav_bytes({"tone", 1, 2, 44100, 16, 4410});
  for (const row& r : rows) {
    std::string dir = path(r.folder);
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    for (const char* picture : r.pictures) write_file(dir + "/" + picture, "\xff\xd8\xff\xe0");
    write_file(dir + "/tone.wav", sound);
    std::string uri = "file://" + dir + "/tone.wav";
    // The text put in holds no space, so each pass leaves one fewer and the loop ends.
    for (size_t at; (at = uri.find(' ')) != std::string::npos;) uri.replace(at, 1, "%20");
    std::string ours = folder_picture(uri);
    EXPECT_EQ(ours, libvlc_parse(vlc, dir + "/tone.wav").art) << r.folder;
    // Catches both sides agreeing on a wrong answer.
    EXPECT_EQ(ours.empty(), r.found == nullptr) << r.folder;
    if (r.found) {
      EXPECT_NE(ours.find(r.found), std::string::npos) << r.folder << ": " << ours;
    }
  }
  // A folder that bears a picture's name is none.
  std::string odd = path("odd");
  ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((odd + "/cover.jpg").c_str(), 0700), 0);
  write_file(odd + "/tone.wav", sound);
  EXPECT_EQ(folder_picture("file://" + odd + "/tone.wav"), "");
  EXPECT_EQ(libvlc_parse(vlc, odd + "/tone.wav").art, "");
}

}  // namespace
