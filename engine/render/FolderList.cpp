/*
 * Reads a folder with the file API's find calls and returns its entries in byte order of their
 * names, so the result does not hang on the order the file system reports.
 */
#include "engine/render/FolderList.h"

#include <algorithm>

#include "zovm/file/CFile.h"
#include "zovm/base/SyncGuard.h"

std::vector<TFolderEntry> ListFolder(const std::string& folder) {
  std::vector<TFolderEntry> entries;
  TFindData find;
  // A nonzero result ends the listing before the loop, so the caller gets an empty vector and no
  // error.
  if (FileFindFirst(find, folder.c_str())) return entries;
  do {
    if (!find.name) continue;
    const std::string name = find.name;
    if (name == "." || name == "..") continue;
    entries.push_back({name, (find.attributes & FILE_ATTR_DIRECTORY) != 0});
  } while (!FileFindNext(find));
  (void)FileFindClose(find);
  std::sort(entries.begin(), entries.end(), [](const TFolderEntry& a, const TFolderEntry& b) { return a.name < b.name; });
  return entries;
}
