#pragma once

#include <string>

#include "zovm/base/CObject.h"

class CVXSCRegistry;

// Adds the script classes of a map folder ("classes.ini": one section per
// class with "sight", "desync_hash", "radius" and "entity", the entity
// loaded through g_WorldHooks.loadEntity when set); the file's load error.
[[nodiscard]] TErrorId LoadMapClasses(const char* folder, CVXSCRegistry& classes);

// Loads the map folder (its script classes from "classes.ini", then the map
// files) and describes it: size, objects by class, passable share. The
// folder's load error, with nothing written.
[[nodiscard]] TErrorId DescribeMapFolder(const char* folder, std::string& out);
