// FFmpeg's own messages from inside libVLC's decoders: routed to one of
// ours instead of FFmpeg's printer, which writes raw colour escapes.
#pragma once

// Loads FFmpeg's utility library, as libVLC's decoders will, and hands
// each of its error messages, as "NAME: TEXT", to `show`.
void ffmpeg_log_route(void (*show)(const char* line));
