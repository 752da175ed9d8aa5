#pragma once

#include <string>

#include "zovm/base/CObject.h"

// The game's class folder in the file tree.
inline constexpr char GAME_CLASS_FOLDER[] = "data/classes";

// Loads the map folder with the game's classes (GAME_CLASS_FOLDER, read into
// the game modules' registry, else into one of its own; a folder that does
// not load leaves every object without its class) and describes it: size,
// objects by class, the classes of objects skipped for want of their class,
// the passable share. The map folder's load error, with nothing written.
[[nodiscard]] TErrorId DescribeMapFolder(const char* folder, std::string& out);
