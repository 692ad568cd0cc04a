#include "content.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

// A RIFF WAVE file's bytes: its format chunk and `sound` as its data.
std::string wav_bytes(int tag, int channels, int rate, int bits, const std::string& sound) {
  auto le = [](uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
    return out;
  };
  int frame = channels * bits / 8;
  std::string format = le(tag, 2) + le(channels, 2) + le(rate, 4) + le(rate * frame, 4) +
                       le(frame, 2) + le(bits, 2);
  std::string chunks = "fmt " + le(16, 4) + format + "data" + le(sound.size(), 4) + sound;
  return "RIFF" + le(4 + chunks.size(), 4) + "WAVE" + chunks;
}

// `count` AC-3 frames of 192 kb/s at 48 kHz (768 bytes), each `apart`
// bytes from the last; in 16-bit little-endian words when `swapped`, as a
// rip writes them.
std::string ac3_frames(int count, size_t apart, bool swapped) {
  std::string frame("\x0b\x77\x31\xf8\x14\x40", 6);
  frame.resize(apart, '\1');
  std::string out;
  for (int i = 0; i < count; ++i) out += frame;
  if (swapped)
    for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
  return out;
}

TEST(DemuxByContent, Table) {
  char folder[] = "/tmp/tarvolin-content-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  std::string base = folder;
  struct row {
    const char* name;
    std::string bytes;
    const char* demux;
  } rows[] = {
      {"ogg named.mp3", std::string("OggS\0\2\0\0", 8), "avformat"},
      // FFmpeg's demuxer also where the name fits: it hands the last samples.
      {"song.ogg", std::string("OggS\0\2\0\0", 8), "avformat"},
      {"song.OGA", std::string("OggS\0\2\0\0", 8), "avformat"},
      {"flac.wav", std::string("fLaC\0\0\0\"", 8), "flac"},
      {"film.avi", std::string("\x1a\x45\xdf\xa3\x01\0\0\0", 8), "mkv"},
      {"clip.webm", std::string("\x1a\x45\xdf\xa3\x01\0\0\0", 8), ""},
      {"movie", std::string("\0\0\0\x20" "ftypisom", 12), "mp4"},
      {"tone.m4a", std::string("\0\0\0\x20" "ftypM4A ", 12), ""},
      {"sound.mp3", "ID3\4\0\0\0\0\0\0", ""},
      {"short.ogg", "Ogg", ""},
      // WAV: plain sound goes to libVLC's WAV demuxer at once; what may be
      // a DTS or AC-3 stream sent as 16-bit stereo PCM is left to libVLC.
      {"mono.wav", wav_bytes(1, 1, 22050, 16, std::string(4000, '\1')), "wav"},
      {"float.wav", wav_bytes(3, 2, 48000, 32, std::string(4000, '\1')), "wav"},
      {"cd.wav", wav_bytes(1, 2, 44100, 16, std::string(4000, '\1')), "wav"},
      {"dts.wav", wav_bytes(1, 2, 44100, 16, std::string(3001, '\1') + "\x7f\xfe\x80\x01"), ""},
      {"dts14.wav", wav_bytes(1, 2, 48000, 16, std::string(7, '\1') + std::string("\xff\x1f\x00\xe8", 4)), ""},
      // AC-3, which libVLC looks for at 44.1 kHz: its frames follow each
      // other, or are padded to 1,536 samples.
      {"ac3.wav", wav_bytes(1, 2, 44100, 16, std::string(2000, '\1') + ac3_frames(3, 768, true)), ""},
      {"ac3be.wav", wav_bytes(1, 2, 44100, 16, ac3_frames(3, 768, false)), ""},
      {"padded.wav", wav_bytes(1, 2, 44100, 16, ac3_frames(3, 6144, true)), ""},
      {"eac3.wav", wav_bytes(1, 2, 44100, 16,
                             std::string("\x77\x0b\x7f\x01\x87\x34", 6) + std::string(762, '\1') +
                                 "\x77\x0b"), ""},
      // The sync word as a sample of music (2935), with a header's bytes
      // after it, but no frame where the next would begin.
      {"music.wav", wav_bytes(1, 2, 44100, 16, std::string(2000, '\1') + ac3_frames(1, 900, true)), "wav"},
      {"odd.wav", wav_bytes(1, 2, 44100, 16, std::string(2001, '\1') + ac3_frames(3, 768, true)), "wav"},
      {"ac3at48k.wav", wav_bytes(1, 2, 48000, 16, ac3_frames(3, 768, true)), "wav"},
      {"mp3.wav", wav_bytes(0x55, 2, 44100, 16, std::string(4000, '\1')), ""},
      {"nodata.wav", std::string("RIFF\4\0\0\0WAVE", 12), ""},
  };
  for (const row& r : rows) {
    std::string path = base + "/" + r.name;
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(r.bytes.data(), 1, r.bytes.size(), f);
    fclose(f);
    std::string uri = "file://" + base + "/";
    for (const char* p = r.name; *p; ++p)
      uri += *p == ' ' ? std::string("%20") : std::string(1, *p);
    EXPECT_EQ(demux_by_content(uri), r.demux) << r.name;
    unlink(path.c_str());
  }
  EXPECT_EQ(demux_by_content("http://h/ogg.mp3"), "");
  EXPECT_EQ(demux_by_content("file://" + base + "/missing.mp3"), "");
  EXPECT_TRUE(is_local_folder("file://" + base));
  EXPECT_FALSE(is_local_folder("file://" + base + "/missing"));
  EXPECT_FALSE(is_local_folder("http://h/"));
  rmdir(folder);
}

namespace {

// The first frame of an MP3: a header, side information of `side` zero
// bytes, then `tag` with its flags, frame count and byte count.
std::string frame(const char* header, size_t side, const char* tag, uint32_t flags,
                  uint32_t frames, uint32_t counted = 0) {
  std::string bytes(header, 4);
  bytes += std::string(side, '\0') + tag;
  for (uint32_t word : {flags, frames, counted})
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(word >> shift);
  return bytes + std::string(12, '\0');
}

}  // namespace

TEST(Mp3Length, XingAndInfoFrames) {
  struct row {
    const char* name;
    std::string bytes;
    int64_t length;
    uint64_t file_bytes = 1 << 20;
  } rows[] = {
      // FFmpeg's CBR file: a 64 kb/s Info frame before 128 kb/s audio.
      {"MPEG 1 stereo Info", frame("\xFF\xFB\x50\x00", 32, "Info", 0xF, 78), 2037},
      {"as long as it counts", frame("\xFF\xFB\x50\x00", 32, "Info", 0xF, 78, 32000), 2037,
       32000},
      {"longer than it counts", frame("\xFF\xFB\x50\x00", 32, "Info", 0xF, 78, 32000), 2037,
       32128},
      {"cut short to a quarter", frame("\xFF\xFB\x50\x00", 32, "Info", 0xF, 78, 32000), 509,
       8000},
      {"cut short, no byte count", frame("\xFF\xFB\x50\x00", 32, "Info", 0x1, 78, 32000), 2037,
       8000},
      {"MPEG 1 mono Xing", frame("\xFF\xFB\x50\xC0", 17, "Xing", 0x1, 100), 2612},
      {"MPEG 2 stereo 22050", frame("\xFF\xF3\x40\x00", 17, "Xing", 0x1, 100), 2612},
      {"MPEG 2.5 mono 8000", frame("\xFF\xE3\x48\xC0", 9, "Info", 0x1, 10), 720},
      {"no frame count", frame("\xFF\xFB\x50\x00", 32, "Info", 0xE, 78), -1},
      {"no tag", frame("\xFF\xFB\x50\x00", 32, "LAME", 0xF, 78), -1},
      {"tag where mono puts it", frame("\xFF\xFB\x50\x00", 17, "Info", 0xF, 78), -1},
      {"layer II", frame("\xFF\xFD\x50\x00", 32, "Info", 0xF, 78), -1},
      {"no sync", frame("ID3\x04", 32, "Info", 0xF, 78), -1},
      {"cut short", std::string("\xFF\xFB\x50\x00", 4) + "Info", -1},
  };
  for (const row& r : rows)
    EXPECT_EQ(xing_length(reinterpret_cast<const unsigned char*>(r.bytes.data()),
                          r.bytes.size(), r.file_bytes),
              r.length)
        << r.name;
}

TEST(Mp3Length, Id3v2Size) {
  struct row {
    const char* name;
    std::string head;
    size_t size;
  } rows[] = {
      {"35 bytes", std::string("ID3\x04\x00\x00\x00\x00\x00\x23", 10), 45},
      {"seven bits a byte", std::string("ID3\x03\x00\x00\x00\x00\x01\x7F", 10), 10 + 255},
      {"with a footer", std::string("ID3\x04\x00\x10\x00\x00\x00\x23", 10), 55},
      {"a size byte over 7 bits", std::string("ID3\x04\x00\x00\x00\x00\x00\x80", 10), 0},
      {"no tag", std::string("\xFF\xFB\x50\x00\0\0\0\0\0\0", 10), 0},
      {"too short", "ID3", 0},
  };
  for (const row& r : rows)
    EXPECT_EQ(id3v2_size(reinterpret_cast<const unsigned char*>(r.head.data()), r.head.size()),
              r.size)
        << r.name;
}
