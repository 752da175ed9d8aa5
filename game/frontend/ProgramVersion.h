#pragma once

#include <string>

#include "zovm/base/CObject.h"

// The program's version word: major 1, minor 2, build 0 in bits 16-23, 8-15
// and 0-7 (the crash report and the main menu show the same word).
inline constexpr u32 PROGRAM_VERSION = 0x00010200;

// "%d.%02d" of the version word's major (bits 16-31) and minor (8-15) parts,
// with ".%02d" of the build (0-7) when it is not 0.
std::string FormatVersion(u32 version);
