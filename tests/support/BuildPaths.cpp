/*
 * Turns the build's path macros into strings, each built on its first call and kept until exit.
 */
#include "tests/support/BuildPaths.h"

const std::string& SourceDir()
{
  static const std::string dir = ZV_SOURCE_DIR;
  return dir;
}

const std::string& FixtureDir()
{
  static const std::string dir = ZV_SOURCE_DIR "/tests/fixtures";
  return dir;
}

const std::string& BinaryDir()
{
  static const std::string dir = ZV_BINARY_DIR;
  return dir;
}
