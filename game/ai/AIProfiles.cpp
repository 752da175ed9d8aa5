/*
 * Reads the profile folders from disk and builds the sorted upper-case list whose indexes stand
 * for profiles. ScanAIProfiles has to run before UsableAIProfiles, and a rescan after folders
 * change can shift the indexes.
 */
#include "game/ai/AIProfiles.h"

#include <algorithm>

#include "zovm/file/CFile.h"
#include "zovm/base/SyncGuard.h"

std::vector<std::string> g_AIProfiles;

std::vector<std::string> ListAIProfileFolders() {
  std::vector<std::string> folders;
  TFindData find;
  TErrorId err = FileFindFirst(find, "data/ai");
  if (err) return folders;
  do {
    // In this loop continue jumps to the condition, so a skipped entry still advances the search.
    if (!find.name || (find.attributes & FILE_ATTR_DIRECTORY) == 0 || find.name[0] == '.') continue;
    folders.emplace_back(find.name);
  } while (!(err = FileFindNext(find)));
  (void)FileFindClose(find);
  return folders;
}

void ScanAIProfiles() {
  g_AIProfiles.clear();
  for (std::string name : ListAIProfileFolders()) {
    for (char& c : name) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    g_AIProfiles.push_back(std::move(name));
  }
  // Sorting must come first, as unique drops only neighbouring duplicates: folders "Easy" and
  // "EASY" become one entry.
  std::sort(g_AIProfiles.begin(), g_AIProfiles.end());
  g_AIProfiles.erase(std::unique(g_AIProfiles.begin(), g_AIProfiles.end()), g_AIProfiles.end());
}

bool IsUsableAIProfile(const std::string& name) {
  if (name.empty() || name[0] == '_') return false;
  // Scanned names are upper case, so the comparison needs a lowered copy.
  std::string lowered = name;
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered != "default";
}

std::vector<u32> UsableAIProfiles() {
  std::vector<u32> usable;
  for (u32 i = 0; i < g_AIProfiles.size(); ++i) {
    if (IsUsableAIProfile(g_AIProfiles[i])) usable.push_back(i);
  }
  return usable;
}
