#pragma once

#include <string>
#include <vector>

#include "zovm/base/CObject.h"

// One entry of a folder listing.
struct TFolderEntry {
  std::string name;
  bool isFolder = false;
};

// The entries of a folder through the file API, sorted by name; "." and ".."
// are left out. An empty or missing folder lists nothing.
std::vector<TFolderEntry> ListFolder(const std::string& folder);
