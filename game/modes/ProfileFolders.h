#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/modes/PlayerProfile.h"

// The profiles on disk, one folder each below "profiles/", in the order the
// folder listing gives them. Owns its profiles.
class TVXProfileList {
 public:
  // Loads every folder of "profiles/" as a profile; one that does not load
  // stays out of the list (and is logged with its error). "Unknown error"
  // when any failed, else 0.
  [[nodiscard]] TErrorId Scan();
  // A new profile of that name in a new folder (named after it, never a
  // folder that is on disk already), written and appended. A name that
  // IsValidProfileName refuses is BADPARAMS; else the folder's or the
  // save's error.
  [[nodiscard]] TErrorId Create(const std::string& name);
  // The profile takes the new name and is saved; its folder stays. A save
  // that fails leaves the old name. INDEXOUTOFRANGE outside the list,
  // BADPARAMS for a refused name.
  [[nodiscard]] TErrorId Rename(i32 index, const std::string& name);
  // Deletes the profile's folder (DeleteFolderTree) and the profile; an
  // index outside the list does nothing.
  [[nodiscard]] TErrorId Delete(i32 index);
  TVXProfile* GetAt(i32 index) const;
  // Takes the profile out of the list; null outside it.
  std::unique_ptr<TVXProfile> TakeAt(i32 index);
  // The first profile of exactly that name, else -1.
  i32 IndexOfName(const std::string& name) const;
  void Clear() { profiles.clear(); }
  i32 Count() const { return static_cast<i32>(profiles.size()); }

 private:
  std::vector<std::unique_ptr<TVXProfile>> profiles;
};

// The folder name for a new profile: the name itself (at most 32 characters)
// when it is made of ASCII letters, digits and spaces and no existing name
// equals it (letter case aside); else its first 16 characters, or "A" for
// other names, followed by letters chosen so that no existing name begins
// with the result, each the least used letter at its place among the names
// still alike.
std::string MakeProfileFolderName(const std::string& name, const std::vector<std::string>& existing);
// The names of every folder in "profiles/" on disk.
std::vector<std::string> ProfileFoldersOnDisk();

// Deletes the folder name inside parent with everything in it. name must be
// one plain folder name that the listing of parent shows as a folder (a
// symbolic link is not one): else BADPARAMS and nothing is touched. Links
// inside are removed as links, never followed. A file or subfolder that
// could not be deleted makes the result "Unknown error"; the rest goes on.
[[nodiscard]] TErrorId DeleteFolderTree(const char* parent, const char* name);

// "profiles/profiles.ini" names the profile's folder as the one used last.
// "Unknown error" without a profile or folder; else the first INI or file
// error.
[[nodiscard]] TErrorId SaveDefaultProfile(const TVXProfile* profile);
// The profile "profiles/profiles.ini" names, loaded into a new object
// (handed out also after a failed load; the caller drops it). A "default"
// that is missing or is not a folder directly inside "profiles/" on disk is
// "Unknown error".
[[nodiscard]] TErrorId LoadDefaultProfile(std::unique_ptr<TVXProfile>& profile);
// The start-up profile without a name from the command line: the one used
// last, else the first on disk that loads, else a new one of defaultName.
[[nodiscard]] TErrorId OpenStartupProfile(std::unique_ptr<TVXProfile>& profile, const std::string& defaultName);
// The start-up profile of a name from the command line: the first on disk
// of exactly that name, else a new one. BADPARAMS for a name
// IsValidProfileName refuses.
[[nodiscard]] TErrorId OpenNamedProfile(std::unique_ptr<TVXProfile>& profile, const std::string& name);
