/*
 * Gathers the disk and the pack files into one merged file system and swaps it in for the service
 * under the empty prefix; Unmount puts a plain disk service back. The order in which services join
 * the list is the lookup order, so the calls in MountPacks decide which file wins. The list holds
 * raw pointers, while the services vector owns the objects behind them.
 */
#include "game/shell/MountPacks.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "zovm/base/Strings.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CPackFS.h"
#include "zovm/file/CWinFileService.h"

namespace {

// Counted from the switch's dash; a folder whose ';' lies beyond this is not taken.
constexpr u32 MAX_SWITCH_TEXT = 1023;
// Longest pack folder taken from "-packs="; longer ones are refused.
constexpr std::size_t MAX_PACK_FOLDER = 255;
constexpr char PACKS_SWITCH[] = "-packs=";
constexpr char PACK_SUFFIX[] = ".pak";

void LogPackNotMounted(const std::string& path, TErrorId err) {
  CLog& log = GetLog();
  if (log.enabled) log.PrintLine("Pack %s not mounted: %s", path.c_str(), err ? err : "Unknown error");
}

bool EndsWithPak(const char* name) {
  // The strict comparison refuses a file named just ".pak"; case is ignored, so "A.PAK" counts.
  std::size_t n = std::strlen(name);
  std::size_t s = sizeof(PACK_SUFFIX) - 1;
  return n > s && StrICmp(name + n - s, PACK_SUFFIX) == 0;
}

}  // namespace

// Tries every dash of the text, so several switches add up. "-packs=Mods/;;Extra/;last" gives
// "mods/" and "extra/": the empty piece is skipped, and "last" has no ';' after it.
std::vector<std::string> ParsePackFolders(const char* commandLine) {
  std::vector<std::string> folders;
  if (!commandLine) return folders;
  for (const char* dash = std::strchr(commandLine, '-'); dash; dash = std::strchr(dash + 1, '-')) {
    std::string rest(dash, std::min<std::size_t>(std::strlen(dash), MAX_SWITCH_TEXT));
    for (char& c : rest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (rest.compare(0, sizeof(PACKS_SWITCH) - 1, PACKS_SWITCH) != 0) continue;
    // Only pieces followed by ';' count; the last piece without one is ignored.
    std::string::size_type start = sizeof(PACKS_SWITCH) - 1;
    for (std::string::size_type semi = rest.find(';', start); semi != std::string::npos;
         start = semi + 1, semi = rest.find(';', start)) {
      if (semi == start) continue;
      if (semi - start > MAX_PACK_FOLDER) {
        CLog& log = GetLog();
        if (log.enabled) log.PrintLine("Pack folder %.40s...: path too long", rest.c_str() + start);
        continue;
      }
      folders.push_back(rest.substr(start, semi - start));
    }
  }
  return folders;
}

CVXRootFileSystem::CVXRootFileSystem() = default;

CVXRootFileSystem::~CVXRootFileSystem() { Unmount(); }

TErrorId CVXRootFileSystem::MountPacks(const char* commandLine, const char* language) {
  // A second call without Unmount between is refused before anything changes.
  if (mounted) return ERR_WHATAMESS;
  list = std::make_unique<CPtrList>();
  auto disk = std::make_unique<CWinFileService>();
  if (!list->AddTail(disk.get())) return ERR_ALLOCFAIL;
  services.push_back(std::move(disk));

  for (const std::string& folder : ParsePackFolders(commandLine)) MountPakFiles(folder, nullptr);
  MountPakFiles("Patches/", nullptr);
  if (language && *language) MountPakFiles("Local/", language);
  MountPakFiles("Packs/", nullptr);

  root = std::make_unique<CMountFS>(list.get(), false);
  // Lookups during the swap go nowhere for a moment; nothing else runs now.
  if (CFileService* old = UnregisterFileService("")) delete old;
  // When registration fails, the plain disk service goes back, so the program is not left without
  // one under the empty prefix.
  if (TErrorId err = RegisterFileService("", root.get())) {
    root.reset();
    (void)RegisterWinFileService();
    return err;
  }
  mounted = true;
  return nullptr;
}

// The folder is joined to the file name as it stands, so it must end with its own separator. The
// filter is a prefix compared without case: "english" takes "English2.pak". A folder where the
// search finds nothing adds no packs and is no error.
void CVXRootFileSystem::MountPakFiles(const std::string& folder, const char* filter) {
  TFindData find;
  if (FileFindFirst(find, folder.c_str())) return;
  std::vector<std::string> candidates;
  std::size_t filterLength = filter ? std::strlen(filter) : 0;
  do {
    if (!find.name || (find.attributes & FILE_ATTR_DIRECTORY) || !EndsWithPak(find.name)) continue;
    if (filter && StrNICmp(find.name, filter, static_cast<u32>(filterLength)) != 0) continue;
    candidates.push_back(folder + find.name);
  } while (!FileFindNext(find));
  (void)FileFindClose(find);

  // The name last in byte order comes first, so later packs override earlier ones.
  std::sort(candidates.begin(), candidates.end());
  // Of "a.pak" and "b.pak", "b.pak" is added first and its files win.
  std::reverse(candidates.begin(), candidates.end());
  for (const std::string& path : candidates) {
    // A pack that cannot be opened or read (cut short, damaged) is left out
    // and named in the log; the others still mount.
    TErrorId err = nullptr;
    TFilePtr file(FileOpen(path.c_str(), FILE_MODE_READ_SHARED, &err));
    auto pack = std::make_unique<CPackFS>();
    if (file) err = pack->Mount(std::move(file));
    // Only a pack that mounted joins the list; a refused one is freed at the end of this turn.
    if (!err && !list->AddTail(pack.get())) err = ERR_ALLOCFAIL;
    if (err) {
      LogPackNotMounted(path, err);
      continue;
    }
    services.push_back(std::move(pack));
    packPaths.push_back(path);
  }
}

void CVXRootFileSystem::Unmount() {
  if (!mounted) return;
  // Cleared first, so the destructor's call after an explicit Unmount does nothing.
  mounted = false;
  if (CFileService* service = UnregisterFileService("")) {
    // The merged view belongs to the root pointer and is freed below; deleting it here too would
    // free it twice.
    if (service != root.get()) delete service;
  }
  // Users go before what they use: the view, then its list, then the services the list points to.
  root.reset();
  list.reset();
  services.clear();
  packPaths.clear();
  (void)RegisterWinFileService();
}
