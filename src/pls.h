// PLS, read in place from the list's bytes: an entry is a FileN line, in
// the order written; its TitleN and LengthN are those between the File
// line before it and the one after. NumberOfEntries is not trusted.
#pragma once

#include <string>

#include "list_kind.h"

size_t pls_first(const std::string& bytes);
size_t pls_after(const std::string& bytes, size_t at);
size_t pls_before(const std::string& bytes, size_t at);

text_entry pls_read(const std::string& bytes, size_t at);
