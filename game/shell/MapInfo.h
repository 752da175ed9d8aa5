#pragma once

#include <string>

#include "zovm/base/CObject.h"

// Loads the map folder (its script classes from "classes.ini", then the map
// files) and describes it: size, objects by class, passable share. The
// folder's load error, with nothing written.
[[nodiscard]] TErrorId DescribeMapFolder(const char* folder, std::string& out);
