// The user's own folders and the files the player keeps in them between
// runs (a resume place, the library's index): written whole beside the
// old one, made durable and moved over it, mode 0600 in folders of mode
// 0700.
#pragma once

#include <string>

// A base folder of the user's, as the XDG rules name it: `variable`
// ("XDG_CACHE_HOME") when it is an absolute path, else `below_home`
// (".cache") in the home folder; empty when neither can be named.
std::string user_folder(const char* variable, const char* below_home);

// Makes `folder` and what is missing above it, private to the user.
bool make_private_folder(const std::string& folder);

// Writes `text` to `path` so that a crash, or another player writing the
// same file, never leaves half of it; false, with the system's reason in
// `why`, when it could not.
bool write_private_file(const std::string& path, const std::string& text, std::string* why);
