#pragma once

#include <string>
#include <vector>

#include "tools/zmovie/TheoraEncode.h"

// The movie tool's commands (zmovie): encoding drawn frames into an Ogg
// Theora clip for the build. The program's main calls ZmovieMain; the tests
// call it too.

// Runs one command line; the exit status: 0 done, 1 the command failed (a
// line "zmovie: ..." on standard error), 2 a bad command line.
int ZmovieMain(int argc, char** argv);

// Reads binary PPM pictures (P6, maxval 255) standing one after the other in
// bytes, all of one size. Empty when done, else the reason.
[[nodiscard]] std::string ReadPpmFrames(const std::vector<u8>& bytes, TMovieFrames& frames);
