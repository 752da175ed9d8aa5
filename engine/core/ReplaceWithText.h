#pragma once

#include <string>

#include "zovm/base/CObject.h"

// Writes the text as the whole file at path through a replacement
// (CFileReplacement): a failed write leaves the file as it was. The first
// open, write or commit error.
[[nodiscard]] TErrorId ReplaceWithText(const char* path, const std::string& text);
