#pragma once

#include <string>

#include "zovm/base/CObject.h"

// Loads the map folder (its script classes from "classes.ini" when it has
// one, then the map files) and describes it: size, objects by class, the
// classes of objects skipped for want of their class, the passable share.
// The folder's load error, with nothing written.
[[nodiscard]] TErrorId DescribeMapFolder(const char* folder, std::string& out);
