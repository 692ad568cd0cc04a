// The config file of the full player: one `option = value` a line, for its
// long options, read before the command line, which goes over it.
#pragma once

#include <string>
#include <vector>

// $XDG_CONFIG_HOME/tarvolin/config, else ~/.config/tarvolin/config; empty
// when neither can be named.
std::string config_path();

// The file's lines as the words of a command line ("--pause", "3"). Each
// line it cannot take is reported on standard error by file and line and
// passed over; a file that is not there gives none.
std::vector<std::string> config_words(const std::string& path);
