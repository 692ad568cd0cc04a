// A media file's own tags, read with TagLib: what the library index keeps
// of each file.
#pragma once

#include <string>

#include "match.h"

// Fills `file`'s tags from the file at `file.path`; false when TagLib
// cannot read it as media.
bool read_tags(library_file& file);
