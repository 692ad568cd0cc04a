#include "content.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "location.h"

namespace {

// Formats whose first bytes say what they are, libVLC's demuxer for each,
// and the names such files carry, between spaces.
struct content_kind {
  const char* magic;
  size_t magic_at;
  const char* demux;
  const char* extensions;
  bool always = false;  // this demuxer even where the name fits
};

const content_kind kinds[] = {
    // libVLC's own Ogg demuxer drops the last packets: 20,480 of a 0.5 s
    // Vorbis file's 22,050 samples were heard. FFmpeg's hands them all.
    {.magic = "OggS", .magic_at = 0, .demux = "avformat",
     .extensions = " ogg oga ogv opus spx ogx ", .always = true},
    {.magic = "fLaC", .magic_at = 0, .demux = "flac", .extensions = " flac "},
    {.magic = "\x1A\x45\xDF\xA3", .magic_at = 0, .demux = "mkv",
     .extensions = " mkv mka webm mk3d "},
    {.magic = "ftyp", .magic_at = 4, .demux = "mp4",
     .extensions = " mp4 m4a m4v m4b mov 3gp 3g2 "},
};

// A WAV file is read by libVLC's WAV demuxer once its bytes are known to
// be plain sound. Left to choose, libVLC first scans half a second of it
// for a DTS or AC-3 stream sent as PCM (a DTS CD's rip), which costs more
// CPU than the track's whole change. That stream rides on what S/PDIF
// carries, two channels of 16-bit PCM at 32, 44.1 or 48 kHz: such a file
// is still left to libVLC when its sound holds a sync word of either.
const size_t wav_head_bytes = 4096;
const size_t carrier_scan_bytes = 100000;

uint32_t little_endian(const unsigned char* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

// The sync words of DTS (16 and 14 bits, either byte order), and of an
// IEC 61937 burst: each is 32 bits, rare in sound.
const unsigned char dts_syncs[][4] = {{0x7F, 0xFE, 0x80, 0x01}, {0xFE, 0x7F, 0x01, 0x80},
                                      {0x1F, 0xFF, 0xE8, 0x00}, {0xFF, 0x1F, 0x00, 0xE8},
                                      {0x72, 0xF8, 0x1F, 0x4E}, {0xF8, 0x72, 0x4E, 0x1F}};

// AC-3's frame sizes in 16-bit words at 48, 44.1 and 32 kHz, two codes a
// bit rate (44.1 kHz's odd code has a word more).
const int ac3_kbps[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160,
                          192, 224, 256, 320, 384, 448, 512, 576, 640};

int ac3_frame_bytes(int rate_code, int size_code) {
  int kbps = ac3_kbps[size_code / 2];
  if (rate_code == 0) return 4 * kbps;
  if (rate_code == 2) return 6 * kbps;
  return 2 * (kbps * 1536000 / (44100 * 16) + size_code % 2);
}

// An AC-3 or E-AC-3 frame's size and its samples, from the header at `at`
// in `data`, whose 16-bit words are big-endian, or little when `swapped`;
// false when it is no header.
bool ac3_frame(const unsigned char* data, size_t at, bool swapped, int* bytes, int* samples) {
  auto byte = [&](size_t k) { return data[at + (swapped ? k ^ 1 : k)]; };
  int rate_code = byte(4) >> 6;
  int stream_id = byte(5) >> 3;
  if (stream_id <= 10) {
    int size_code = byte(4) & 0x3F;
    if (rate_code == 3 || size_code > 37) return false;
    *bytes = ac3_frame_bytes(rate_code, size_code);
    *samples = 1536;
    return true;
  }
  if (stream_id > 16) return false;
  static const int blocks[4] = {1, 2, 3, 6};
  *bytes = 2 * ((((byte(2) & 7) << 8) | byte(3)) + 1);
  *samples = 256 * (rate_code == 3 ? 6 : blocks[byte(4) >> 4 & 3]);
  return true;
}

// AC-3's 16-bit sync word stands in almost any 100 kB of music as a
// sample: a stream is taken to begin there only when its header is one,
// and the next frame's sync follows it, right after or padded to the
// frame's length in samples. A stream has many frames: one whose next is
// out of sight is passed over, the frames before it were seen.
bool ac3_stream_at(const unsigned char* data, size_t size, size_t at) {
  bool swapped = data[at] == 0x77;
  int bytes = 0, samples = 0;
  if (at + 6 > size || !ac3_frame(data, at, swapped, &bytes, &samples)) return false;
  for (size_t next : {at + static_cast<size_t>(bytes), at + 4 * static_cast<size_t>(samples)}) {
    if (next + 2 <= size && data[next] == data[at] && data[next + 1] == data[at + 1]) return true;
  }
  return false;
}

bool holds_bitstream(const unsigned char* data, size_t size, bool ac3_looked_for) {
  // Most bytes begin no sync word: they are passed over at once.
  bool may_begin[256] = {};
  for (const unsigned char* sync : dts_syncs) may_begin[sync[0]] = true;
  if (ac3_looked_for) may_begin[0x0B] = may_begin[0x77] = true;
  for (size_t i = 0; i + 2 <= size; ++i) {
    if (!may_begin[data[i]]) continue;
    for (const unsigned char* sync : dts_syncs)
      if (i + 4 <= size && memcmp(data + i, sync, 4) == 0) return true;
    if (ac3_looked_for && i % 2 == 0 &&
        ((data[i] == 0x0B && data[i + 1] == 0x77) || (data[i] == 0x77 && data[i + 1] == 0x0B)) &&
        ac3_stream_at(data, size, i))
      return true;
  }
  return false;
}

// True when the RIFF WAVE file open as `fd`, whose first `size` bytes are
// `head`, holds plain PCM or float sound that cannot be a bitstream in
// disguise.
bool plain_wav(int fd, const unsigned char* head, size_t size) {
  int tag = -1, channels = 0, bits = 0;
  uint32_t rate = 0;
  for (size_t at = 12; at + 8 <= size;) {
    uint32_t length = little_endian(head + at + 4, 4);
    const unsigned char* body = head + at + 8;
    if (memcmp(head + at, "fmt ", 4) == 0 && length >= 16 && at + 8 + 16 <= size) {
      tag = static_cast<int>(little_endian(body, 2));
      channels = static_cast<int>(little_endian(body + 2, 2));
      rate = little_endian(body + 4, 4);
      bits = static_cast<int>(little_endian(body + 14, 2));
      // WAVE_FORMAT_EXTENSIBLE: the format is its sub-format's.
      if (tag == 0xFFFE && length >= 40 && at + 8 + 26 <= size)
        tag = static_cast<int>(little_endian(body + 24, 2));
    } else if (memcmp(head + at, "data", 4) == 0) {
      if (tag != 1 && tag != 3) return false;  // PCM, float
      bool carrier = tag == 1 && channels == 2 && bits == 16 &&
                     (rate == 32000 || rate == 44100 || rate == 48000);
      if (carrier) {
        std::vector<unsigned char> sound(carrier_scan_bytes);
        ssize_t read = pread(fd, sound.data(), sound.size(), static_cast<off_t>(at + 8));
        // libVLC looks for AC-3 in a file of CD's rate only.
        if (read < 0 || holds_bitstream(sound.data(), static_cast<size_t>(read), rate == 44100))
          return false;
      }
      return true;
    }
    at += 8 + static_cast<size_t>(length) + (length & 1);
  }
  return false;
}

// The local path of a file:// URI with an empty or local host, or empty.
std::string local_path(const std::string& uri) {
  if (strncasecmp(uri.c_str(), "file:///", 8) != 0 &&
      strncasecmp(uri.c_str(), "file://localhost/", 17) != 0)
    return "";
  return path_of_uri(uri);
}

// The regular file at `path`, open for reading; -1 when it is none.
int open_local(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return -1;
  // Not blocking: the name may stand for a pipe nobody writes.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// True when `head` (12 bytes) begins a RIFF WAVE file.
bool is_wav(const unsigned char* head) {
  return memcmp(head, "RIFF", 4) == 0 && memcmp(head + 8, "WAVE", 4) == 0;
}

// A plain WAV file's length in ms, as libVLC's WAV demuxer gives it (the
// sound's bytes over the header's bytes a second, rounded), from its first
// `size` bytes `head`; -1 where libVLC's parse is to say: a sound chunk
// whose length is unknown (0) or runs past the file's end, or tags (an ID3
// chunk) whose picture that parse reads.
int64_t wav_length(int fd, const unsigned char* head, size_t size, uint64_t file_bytes) {
  uint32_t bytes_a_second = 0;
  uint64_t at = 12;
  for (; at + 8 <= size; at += 8 + uint64_t(little_endian(head + at + 4, 4)) + (head[at + 4] & 1)) {
    if (strncasecmp(reinterpret_cast<const char*>(head + at), "id3 ", 4) == 0) return -1;
    if (memcmp(head + at, "fmt ", 4) == 0 && at + 8 + 16 <= size)
      bytes_a_second = little_endian(head + at + 16, 4);
    if (memcmp(head + at, "data", 4) == 0) break;
  }
  if (at + 8 > size || bytes_a_second == 0) return -1;
  uint64_t sound = little_endian(head + at + 4, 4);
  if (sound == 0 || at + 8 + sound > file_bytes) return -1;
  // The chunks after the sound, where ID3 tags usually stand.
  int chunks = 0;
  for (at += 8 + sound + (sound & 1); at + 8 <= file_bytes; ++chunks) {
    unsigned char chunk[8];
    if (chunks == 64 || pread(fd, chunk, sizeof chunk, static_cast<off_t>(at)) != 8 ||
        strncasecmp(reinterpret_cast<const char*>(chunk), "id3 ", 4) == 0)
      return -1;
    uint64_t length = little_endian(chunk + 4, 4);
    at += 8 + length + (length & 1);
  }
  return (static_cast<int64_t>(sound) * 1000000 / bytes_a_second + 500) / 1000;
}

// The pictures of an album that libVLC's art finder looks for in a local
// file's folder, in its order.
const char* const folder_pictures[] = {
    "Folder.jpg", "Folder.png", "AlbumArtSmall.jpg", "AlbumArt.jpg", "Album.jpg",
    ".folder.png", "cover.jpg", "cover.png", "cover.gif", "front.jpg",
    "front.png", "front.gif", "front.bmp", "thumb.jpg"};

}  // namespace

int64_t wav_length_ms(const std::string& uri) {
  int fd = open_local(local_path(uri));
  if (fd < 0) return -1;
  unsigned char head[wav_head_bytes];
  ssize_t got = pread(fd, head, sizeof head, 0);
  struct stat info;
  int64_t length = -1;
  if (got >= 12 && is_wav(head) && fstat(fd, &info) == 0)
    length = wav_length(fd, head, static_cast<size_t>(got), static_cast<uint64_t>(info.st_size));
  close(fd);
  return length;
}

std::string folder_picture(const std::string& uri) {
  std::string path = local_path(uri);
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || path.find('\0') != std::string::npos) return "";
  for (const char* name : folder_pictures) {
    std::string picture = path.substr(0, slash + 1) + name;
    struct stat info;
    if (stat(picture.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return file_uri(picture.c_str());
  }
  return "";
}

std::string demux_by_content(const std::string& uri) {
  std::string path = local_path(uri);
  int fd = open_local(path);
  if (fd < 0) return "";
  // Enough for a WAV file's chunks before its sound.
  unsigned char head[wav_head_bytes] = {};
  ssize_t got = pread(fd, head, sizeof head, 0);
  bool wav = got >= 12 && is_wav(head) && plain_wav(fd, head, static_cast<size_t>(got));
  close(fd);
  if (wav) return "wav";
  if (got < 8) return "";
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  std::string extension =
      dot == std::string::npos || (slash != std::string::npos && dot < slash)
          ? ""
          : path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  for (const content_kind& kind : kinds) {
    if (memcmp(head + kind.magic_at, kind.magic, strlen(kind.magic)) != 0) continue;
    bool named_so = !extension.empty() &&
                    strstr(kind.extensions, (" " + extension + " ").c_str()) != nullptr;
    return named_so && !kind.always ? "" : kind.demux;
  }
  return "";
}

bool is_local_folder(const std::string& uri) {
  std::string path = local_path(uri);
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

size_t id3v2_size(const unsigned char* head, size_t size) {
  if (size < 10 || memcmp(head, "ID3", 3) != 0) return 0;
  // Four bytes of seven bits each, the size after the 10-byte header.
  size_t body = 0;
  for (int i = 6; i < 10; ++i) {
    if (head[i] & 0x80) return 0;
    body = body << 7 | head[i];
  }
  bool footer = head[5] & 0x10;
  return 10 + body + (footer ? 10 : 0);
}

int64_t xing_length(const unsigned char* frame, size_t size, uint64_t file_bytes) {
  if (size < 4 || frame[0] != 0xFF || (frame[1] & 0xE0) != 0xE0) return -1;
  int version = (frame[1] >> 3) & 3;  // 0: MPEG 2.5, 2: MPEG 2, 3: MPEG 1
  int layer = (frame[1] >> 1) & 3;    // 1: layer III
  int rate_index = (frame[2] >> 2) & 3;
  bool mono = (frame[3] >> 6) == 3;
  if (version == 1 || layer != 1 || rate_index == 3) return -1;
  const int64_t rates[] = {44100, 48000, 32000};
  int64_t rate = rates[rate_index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  int64_t samples_per_frame = version == 3 ? 1152 : 576;
  // The tag follows the header and the side information.
  size_t at = 4 + (version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  if (size < at + 12) return -1;
  if (memcmp(frame + at, "Xing", 4) != 0 && memcmp(frame + at, "Info", 4) != 0) return -1;
  auto word = [&](size_t from) {
    return uint32_t(frame[from]) << 24 | uint32_t(frame[from + 1]) << 16 |
           uint32_t(frame[from + 2]) << 8 | uint32_t(frame[from + 3]);
  };
  if (!(word(at + 4) & 1)) return -1;  // no frame count
  int64_t frames = word(at + 8);
  if (frames == 0) return -1;
  int64_t length = frames * samples_per_frame * 1000 / rate;
  // A file cut short, as a download that stopped, holds less than the tag
  // counts: it lasts that share of the length.
  uint64_t counted = (word(at + 4) & 2) && size >= at + 16 ? word(at + 12) : 0;
  if (file_bytes < counted)
    length = static_cast<int64_t>(static_cast<double>(length) * static_cast<double>(file_bytes) /
                                  static_cast<double>(counted));
  return length;
}

int64_t mp3_length_by_frames(const std::string& uri) {
  int fd = open_local(local_path(uri));
  if (fd < 0) return -1;
  int64_t length = -1;
  unsigned char head[10];
  if (pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head)) {
    // Only the first frame after the tag, where encoders write it.
    unsigned char frame[64];
    off_t at = static_cast<off_t>(id3v2_size(head, sizeof head));
    ssize_t n = pread(fd, frame, sizeof frame, at);
    struct stat info;
    if (n > 0 && fstat(fd, &info) == 0 && info.st_size > at)
      length = xing_length(frame, static_cast<size_t>(n), static_cast<uint64_t>(info.st_size - at));
  }
  close(fd);
  return length;
}
