#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zovm/base/CObject.h"

class CFileService;
class CMountFS;
class CPtrList;

// The root file system of the program: the disk first, then the packs of the
// "-packs=" folders, "Patches/", the language's packs in "Local/" and
// "Packs/", merged under the empty prefix. A file is looked up in that order.
class CVXRootFileSystem {
 public:
  CVXRootFileSystem();
  ~CVXRootFileSystem();
  CVXRootFileSystem(const CVXRootFileSystem&) = delete;
  CVXRootFileSystem& operator=(const CVXRootFileSystem&) = delete;

  // Replaces the service under the empty prefix (the disk, registered by
  // start-up) with the merged view. commandLine is the whole argument text;
  // language filters "Local/" (empty: no language packs).
  [[nodiscard]] TErrorId MountPacks(const char* commandLine, const char* language);
  // Unregisters the merged view and puts a plain disk service back.
  void Unmount();

  // The pack paths mounted, in lookup order. A pack that failed to open or
  // mount is not among them; the log names it with its error word.
  const std::vector<std::string>& GetPackPaths() const { return packPaths; }

 private:
  void MountPakFiles(const std::string& folder, const char* filter);

  std::unique_ptr<CPtrList> list;
  std::unique_ptr<CMountFS> root;
  std::vector<std::unique_ptr<CFileService>> services;
  std::vector<std::string> packPaths;
  bool mounted = false;
};

// The folder prefixes given by "-packs=" switches of the argument text, in
// order. Each piece must be followed by ';' to count; pieces are lower-cased;
// pieces longer than 255 characters are refused (logged).
std::vector<std::string> ParsePackFolders(const char* commandLine);
