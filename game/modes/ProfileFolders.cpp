/*
 * Manages the folders below "profiles/": finds and loads the profiles there, makes, renames and
 * deletes them, and picks the one to start with. TVXProfileList owns the loaded profiles until
 * TakeAt hands one over. Create compares a new name with the folders on disk and those in the
 * list, so a profile that failed to load keeps its folder. The two Open functions build a
 * temporary list with Scan, create a profile if they need one and take a single profile out; the
 * rest go with the list.
 */
#include "game/modes/ProfileFolders.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "engine/core/CVXLanguage.h"
#include "engine/core/FileReplacement.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/base/SyncGuard.h"

namespace {

// The longest folder name made for a profile, and the part of the player's
// name kept before letters are added.
constexpr size_t FOLDER_NAME_MAX = 32;
constexpr size_t FOLDER_STEM_MAX = 16;
constexpr char DEFAULT_KEY[] = "default";

struct TFolderEntry {
  std::string name;
  bool isFolder = false;
};

// The entries of a folder (links count as files).
std::vector<TFolderEntry> ListFolder(const std::string& folder) {
  std::vector<TFolderEntry> entries;
  TFindData find;
  // A non-empty folder gets a closing "/" if it has none; an empty one stays empty instead of
  // becoming "/".
  const std::string pattern = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  if (FileFindFirst(find, pattern.c_str())) return entries;
  do {
    // The entries for the folder itself and its parent must be left out, or DeleteFolderContent
    // would run into them. The list is complete and the search closed before the caller gets it,
    // so entries can be deleted while going through it.
    if (!find.name || !StrICmp(find.name, ".") || !StrICmp(find.name, "..")) continue;
    entries.push_back({find.name, (find.attributes & FILE_ATTR_DIRECTORY) != 0});
  } while (!FileFindNext(find));
  (void)FileFindClose(find);
  return entries;
}

bool IsFolderNameChar(char c) {
  // Plain ranges and not isalnum, so the answer does not depend on the locale. Neither "/" nor "."
  // is allowed, so a name that passes is a single path part.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ';
}

bool SameFolderName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && StrNICmp(a.c_str(), b.c_str(), static_cast<u32>(a.size())) == 0;
}

bool BeginsWith(const std::string& text, const std::string& start) {
  return text.size() >= start.size() && StrNICmp(text.c_str(), start.c_str(), static_cast<u32>(start.size())) == 0;
}

// The cast to unsigned char is required: toupper is undefined for negative values, which a char
// above 0x7F can have.
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// One folder name directly inside "profiles/" that is a folder on disk.
bool IsProfileFolderOnDisk(const std::string& name) {
  if (!IsPlainFolderName(name.c_str()) || name == ".") return false;
  const auto entries = ListFolder(PROFILES_FOLDER);
  return std::any_of(entries.begin(), entries.end(),
                     [&](const TFolderEntry& entry) { return entry.isFolder && entry.name == name; });
}

void LogProfileError(const char* what, const std::string& folder, TErrorId err) {
  CLog& log = GetLog();
  if (log.enabled) log.PrintLine("Profile %s: %s (%s)", folder.c_str(), what, err);
}

}  // namespace

std::string MakeProfileFolderName(const std::string& name, const std::vector<std::string>& existing) {
  std::string candidate;
  std::vector<const std::string*> rivals;
  if (std::all_of(name.begin(), name.end(), IsFolderNameChar)) {
    candidate = name.substr(0, FOLDER_NAME_MAX);
    const bool taken = std::any_of(existing.begin(), existing.end(),
                                   [&](const std::string& other) { return SameFolderName(other, candidate); });
    if (!taken) return candidate;
    // The name is taken, so it is cut to at most 16 characters to leave room for letters. Only
    // folders that begin with this stem can still clash. With "anna" and "Annabel" there, "Anna"
    // keeps its stem and both are rivals.
    candidate.resize(std::min(candidate.size(), FOLDER_STEM_MAX));
    for (const std::string& other : existing) {
      if (BeginsWith(other, candidate)) rivals.push_back(&other);
    }
  } else {
    // A name with other characters is not used at all. The folder name starts as "A" and every
    // existing folder is a rival; with no folders it stays "A".
    candidate.assign(1, 'A');
    for (const std::string& other : existing) rivals.push_back(&other);
  }
  // Adds one letter per round and keeps only the rivals that still agree with it. In the "Anna"
  // example position 4 has just the B of "Annabel", so A, the first letter with count 0, is added
  // and "AnnaA" is free. If all 26 letters occur, the rarest is taken and the next position
  // decides. The length limit can end this with rivals left, so the caller must check the result.
  while (!rivals.empty() && candidate.size() < FOLDER_NAME_MAX) {
    const size_t p = candidate.size();
    u32 counts[26] = {};
    for (const std::string* other : rivals) {
      if (other->size() <= p) continue;
      const char c = Upper((*other)[p]);
      if (c >= 'A' && c <= 'Z') ++counts[c - 'A'];
    }
    const auto least = std::min_element(std::begin(counts), std::end(counts));
    const char letter = static_cast<char>('A' + (least - std::begin(counts)));
    candidate += letter;
    if (*least == 0) break;
    std::erase_if(rivals, [&](const std::string* other) { return other->size() <= p || Upper((*other)[p]) != letter; });
  }
  return candidate;
}

std::vector<std::string> ProfileFoldersOnDisk() {
  std::vector<std::string> names;
  for (const TFolderEntry& entry : ListFolder(PROFILES_FOLDER)) {
    if (entry.isFolder) names.push_back(entry.name);
  }
  return names;
}

namespace {

// The content of folder, then folder itself; failures of the content are
// remembered in failed.
void DeleteFolderContent(const std::string& folder, bool& failed) {
  for (const TFolderEntry& entry : ListFolder(folder)) {
    const std::string path = folder + "/" + entry.name;
    if (!entry.isFolder) {
      if (FileDelete(path.c_str())) failed = true;
      continue;
    }
    // Each inner folder gets its own flag and is emptied before it is removed. One failure does
    // not stop the loop: the rest is still deleted and the failure is passed up.
    bool inner = false;
    DeleteFolderContent(path, inner);
    if (inner || FileRemoveDir(folder.c_str(), entry.name.c_str())) failed = true;
  }
}

}  // namespace

TErrorId DeleteFolderTree(const char* parent, const char* name) {
  const std::string parentPath = parent ? parent : "";
  const std::string folderName = name ? name : "";
  // The name must be one plain part and, by the next test, a folder listed in parent with the same
  // spelling, before anything is deleted. A null name becomes empty.
  if (!IsPlainFolderName(folderName.c_str()) || folderName == ".") return ERR_BADPARAMS;
  const auto entries = ListFolder(parentPath);
  const bool isFolder = std::any_of(entries.begin(), entries.end(), [&](const TFolderEntry& entry) {
    return entry.isFolder && entry.name == folderName;
  });
  if (!isFolder) return ERR_BADPARAMS;
  bool failed = false;
  DeleteFolderContent(parentPath + "/" + folderName, failed);
  (void)FileRemoveDir(parentPath.c_str(), folderName.c_str());
  return failed ? ERR_UNKNOWN : nullptr;
}

TErrorId TVXProfileList::Scan() {
  bool failed = false;
  for (const std::string& folderName : ProfileFoldersOnDisk()) {
    auto profile = std::make_unique<TVXProfile>();
    const std::string folder = std::string(PROFILES_FOLDER) + "/" + folderName;
    if (TErrorId err = profile->Load(folder.c_str())) {
      LogProfileError("not loaded", folder, err);
      failed = true;
      // A profile that fails is logged and left out, and the others still load, so the list can be
      // filled although an error is returned. Profiles are appended to those already there;
      // calling this twice would list them twice.
      continue;
    }
    profiles.push_back(std::move(profile));
  }
  return failed ? ERR_UNKNOWN : nullptr;
}

TErrorId TVXProfileList::Create(const std::string& name) {
  if (!IsValidProfileName(name)) return ERR_BADPARAMS;
  // Every folder on disk counts, also those of profiles that did not load,
  // so that no new profile writes into an old folder.
  std::vector<std::string> taken = ProfileFoldersOnDisk();
  for (const auto& profile : profiles) taken.push_back(profile->FolderName());
  const std::string folderName = MakeProfileFolderName(name, taken);
  // Needed although the name was just made: at the length limit MakeProfileFolderName can return
  // one that is taken, and saving there would write into another profile's folder.
  if (std::any_of(taken.begin(), taken.end(), [&](const std::string& other) { return SameFolderName(other, folderName); })) {
    return ERR_ALREADYEXISTS;
  }
  (void)FileMakeDir("", PROFILES_FOLDER);
  if (TErrorId err = FileMakeDir(PROFILES_FOLDER, folderName.c_str()); err && err != ERR_ALREADYEXISTS) return err;
  auto profile = std::make_unique<TVXProfile>();
  profile->name = name;
  const std::string folder = std::string(PROFILES_FOLDER) + "/" + folderName;
  // The file just written is read back so that the profile matches it. The result of that read is
  // ignored; only a failed save keeps the profile out of the list.
  if (TErrorId err = profile->Save(folder.c_str())) return err;
  (void)profile->Load(folder.c_str());
  profiles.push_back(std::move(profile));
  return nullptr;
}

TErrorId TVXProfileList::Rename(i32 index, const std::string& name) {
  TVXProfile* profile = GetAt(index);
  if (!profile) return ERR_INDEXOUTOFRANGE;
  if (!IsValidProfileName(name)) return ERR_BADPARAMS;
  // Save writes the name from the profile, so it is exchanged first and put back on an error. The
  // folder keeps its name.
  std::string old = std::exchange(profile->name, name);
  // A name that could not be written is not the profile's.
  TErrorId err = profile->Save();
  if (err) profile->name = std::move(old);
  return err;
}

TErrorId TVXProfileList::Delete(i32 index) {
  TVXProfile* profile = GetAt(index);
  if (!profile) return nullptr;
  TErrorId err = nullptr;
  // Only a folder with a "/" has a name below "profiles/" to delete. The entry leaves the list
  // even if the deletion fails, and an index out of range is no error here, unlike in Rename.
  if (profile->folder.find('/') != std::string::npos) {
    err = DeleteFolderTree(PROFILES_FOLDER, profile->FolderName().c_str());
  }
  profiles.erase(profiles.begin() + index);
  return err;
}

TVXProfile* TVXProfileList::GetAt(i32 index) const {
  return index >= 0 && index < Count() ? profiles[static_cast<size_t>(index)].get() : nullptr;
}

std::unique_ptr<TVXProfile> TVXProfileList::TakeAt(i32 index) {
  if (!GetAt(index)) return nullptr;
  auto profile = std::move(profiles[static_cast<size_t>(index)]);
  // The caller now owns the profile. The emptied place is removed, so later indexes move down by
  // one and GetAt never meets a null entry.
  profiles.erase(profiles.begin() + index);
  return profile;
}

i32 TVXProfileList::IndexOfName(const std::string& name) const {
  for (i32 i = 0; i < Count(); ++i) {
    if (profiles[static_cast<size_t>(i)]->name == name) return i;
  }
  return -1;
}

TErrorId SaveDefaultProfile(const TVXProfile* profile) {
  if (!profile || profile->folder.empty()) return ERR_UNKNOWN;
  CHashIni ini(10, 10);
  (void)ini.Load(PROFILES_INI);
  // The whole path, such as "profiles/Bob", is stored, and LoadDefaultProfile expects that prefix.
  // Other keys of the file stay, as it was loaded first.
  if (TErrorId err = ini.SetString("", DEFAULT_KEY, profile->folder.c_str())) return err;
  (void)FileMakeDir("", PROFILES_FOLDER);
  return ReplaceWithIni(ini, PROFILES_INI);
}

TErrorId LoadDefaultProfile(std::unique_ptr<TVXProfile>& profile) {
  CHashIni ini(10, 10);
  if (TErrorId err = ini.Load(PROFILES_INI)) return err;
  const char* folder = ini.GetString("", DEFAULT_KEY);
  if (!folder) return ERR_UNKNOWN;
  const std::string prefix = std::string(PROFILES_FOLDER) + "/";
  const std::string path = folder;
  // Only a profile folder of "profiles/" itself, never a path elsewhere.
  if (path.compare(0, prefix.size(), prefix) != 0 || !IsProfileFolderOnDisk(path.substr(prefix.size()))) {
    return ERR_UNKNOWN;
  }
  // Set before loading, so on a load error the caller has a profile that names the folder. With
  // the errors above it is left untouched; OpenStartupProfile uses the difference to decide
  // whether to log.
  profile = std::make_unique<TVXProfile>();
  return profile->Load(folder);
}

TErrorId OpenStartupProfile(std::unique_ptr<TVXProfile>& profile, const std::string& defaultName) {
  profile.reset();
  std::unique_ptr<TVXProfile> last;
  // Three attempts in order: the profile used last, the first one that Scan loads, and a new one
  // under defaultName. The last profile is loaded into its own pointer, so a half-read one never
  // reaches the caller.
  if (TErrorId err = LoadDefaultProfile(last); !err) {
    profile = std::move(last);
    return nullptr;
  } else if (last) {
    LogProfileError("not loaded", last->folder, err);
  }
  (void)FileMakeDir("", PROFILES_FOLDER);
  TVXProfileList list;
  (void)list.Scan();
  if (list.Count() > 0) {
    profile = list.TakeAt(0);
    return nullptr;
  }
  if (TErrorId err = list.Create(defaultName)) return err;
  profile = list.TakeAt(0);
  return profile ? nullptr : ERR_UNKNOWN;
}

TErrorId OpenNamedProfile(std::unique_ptr<TVXProfile>& profile, const std::string& name) {
  profile.reset();
  if (!IsValidProfileName(name)) return ERR_BADPARAMS;
  (void)FileMakeDir("", PROFILES_FOLDER);
  TVXProfileList list;
  (void)list.Scan();
  if (list.IndexOfName(name) < 0) {
    if (TErrorId err = list.Create(name)) return err;
  }
  // Looked up again, because Create may have just added it. If the name is still not found, the
  // index is -1, TakeAt gives null and the result is ERR_UNKNOWN. The comparison is exact,
  // including case, and the first match wins.
  profile = list.TakeAt(list.IndexOfName(name));
  return profile ? nullptr : ERR_UNKNOWN;
}
