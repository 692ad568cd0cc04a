// What a local file holds, by its first bytes: libVLC picks its reader by
// the file's name first, and an Ogg file named .mp3 then plays nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The libVLC demuxer for the file behind a file:// URI when its bytes
// show a format that its name does not; always for Ogg, whose own demuxer
// loses the end, and for a WAV file of plain sound, which libVLC would
// first scan for a hidden DTS or AC-3 stream. Empty when the name fits,
// the format is not one of ours, or the file cannot be read.
std::string demux_by_content(const std::string& uri);

// The length in ms of the WAV file behind a file:// URI, from its header,
// the same as libVLC's WAV demuxer gives; -1 where libVLC's parse is still
// to say (an unknown length, one that runs past the file's end, tags whose
// picture it reads), or for any other file.
int64_t wav_length_ms(const std::string& uri);

// The file:// URI of the album's picture beside the local file of a
// file:// URI, by the names that libVLC's art finder looks for; empty when
// there is none.
std::string folder_picture(const std::string& uri);

// True when the URI names a local folder, which libVLC would open as a
// list of its own (or probe as a DVD) and this player does not walk into.
bool is_local_folder(const std::string& uri);

// The length in ms of an MP3 file behind a file:// URI from the frame count
// of its Xing or Info frame; -1 when it has none or cannot be read.
// libVLC estimates an Info file's length from its first frame's bitrate,
// which FFmpeg writes lower than the rest: a 2 s file shows as 4 s.
int64_t mp3_length_by_frames(const std::string& uri);

// The size of the ID3v2 tag that `head` (10 bytes or more) begins, footer
// included; 0 when it begins none.
size_t id3v2_size(const unsigned char* head, size_t size);

// The length in ms from the Xing or Info frame that `frame` begins (its
// header first), of a file of `file_bytes` from that frame on; -1 when it
// is no such frame or gives no frame count.
int64_t xing_length(const unsigned char* frame, size_t size, uint64_t file_bytes);
