#pragma once

#include <string>

// Folders of the source tree and of the build the tests and benchmarks run
// against. They are compiled into one small source file only, so that the
// other test sources stay the same in every checkout and share the compiler cache.
const std::string& SourceDir();   // the checkout's root
const std::string& FixtureDir();  // tests/fixtures of the checkout
const std::string& BinaryDir();   // the build folder
