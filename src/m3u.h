// M3U and M3U8, read in place from the list's bytes: an entry is a line
// that is no comment, and the #EXTINF line before it gives its length and
// its title ("Artist - Title" when written so). Every other directive,
// libVLC's own options among them, is a comment.
#pragma once

#include <string>

#include "list_kind.h"

// The place of the first entry, the one after or before the entry at
// `at`; no_entry when there is none.
size_t m3u_first(const std::string& bytes);
size_t m3u_after(const std::string& bytes, size_t at);
size_t m3u_before(const std::string& bytes, size_t at);

text_entry m3u_read(const std::string& bytes, size_t at);
