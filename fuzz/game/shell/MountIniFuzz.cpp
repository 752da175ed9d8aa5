// Mounts the file system as the program's start does, from the input: its
// first line is the argument text ("-packs=" folders), its second the
// language, the rest the configuration INI whose "mount" section is mounted
// over the packs (packs, block files, aliases, merged views). Every key's
// folder is then listed and a file opened through it; the section is
// unmounted and the packs after it, as the program ends, and nothing the
// input mounted may remain in the mount table.
//
// The disk is a folder of the run in memory (/dev/shm unless TMPDIR names a
// place), made at start with packs in "Packs/", "Patches/", "Local/" and
// "mods/" (one of them cut short), a block file "z.zpfs" with a folder tree,
// a file "p.pool" that is no pool, and a plain folder "disk/".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/zovm/file/FuzzRunFolder.h"
#include "game/shell/MountPacks.h"
#include "zovm/file/CBFZP.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CPackWriter.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/file/CZPFS.h"
#include "zovm/file/MountIni.h"

namespace {

void WriteBytes(const std::string& path, const void* data, size_t size) {
  std::error_code ignored;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, out);
    std::fclose(out);
  }
}

bool WritePack(const std::string& path, const std::vector<std::string>& names, size_t cut = 0) {
  std::vector<TPackSource> sources;
  for (const std::string& name : names) sources.push_back({name, std::vector<u8>(name.begin(), name.end())});
  std::vector<u8> bytes;
  if (PackBuild(std::move(sources), EPackCompression::NONE, bytes)) return false;
  WriteBytes(path, bytes.data(), bytes.size() - (cut < bytes.size() ? cut : 0));
  return true;
}

// A block file with a file and a folder of its own.
bool WriteBlockFile(const char* path) {
  auto* blocks = new CBFZP();
  if (blocks->Create(path, 512, CBFZP::NO_LIMIT)) {
    delete blocks;
    return false;
  }
  auto* files = new CZPFS(blocks);
  static const char prefix[] = "zmake/";
  if (RegisterFileService(prefix, files)) {
    delete files;
    return false;
  }
  bool written = FileMakeDir("zmake/", "inner") == nullptr;
  for (const char* name : {"zmake/a.txt", "zmake/inner/b.txt"}) {
    TErrorId error = nullptr;
    TFilePtr file(FileOpen(name, FILE_WRITE | FILE_CREATE | FILE_TRUNCATE, &error));
    u32 done = 0;
    written = written && file && !file->Write(name, 6, &done) && done == 6;
  }
  delete UnregisterFileService(prefix);
  return written;
}

bool MakeFolder() {
  if (!FuzzMakeRunFolder("zv_fuzz_mountini")) return false;
  GetLog().enabled = 0;
  if (FileSystemInit(32) || RegisterWinFileService()) return false;
  const std::string plain = "plain";
  WriteBytes("disk/a.txt", plain.data(), plain.size());
  WriteBytes("p.pool", plain.data(), plain.size());
  return WritePack("Packs/base.pak", {"a.txt", "data/a.txt", "data/base.txt"}) &&
         WritePack("Packs/zz.pak", {"a.txt", "data/zz.txt"}) && WritePack("Packs/cut.pak", {"a.txt"}, 9) &&
         WritePack("Patches/patch.pak", {"data/a.txt", "patch.txt"}) &&
         WritePack("Local/english.pak", {"data/english.txt"}) && WritePack("Local/german.pak", {"data/german.txt"}) &&
         WritePack("mods/mod.pak", {"mod/a.txt"}) && WritePack("loose.pak", {"a.txt", "loose/a.txt"}) &&
         WriteBlockFile("z.zpfs");
}

// Lists the folder and reads a file through the service that owns the path.
void Visit(const std::string& folder) {
  TFindData find;
  if (!FileFindFirst(find, folder.c_str())) {
    for (u32 n = 0; n < 64 && !FileFindNext(find); ++n) {
    }
  }
  (void)FileFindClose(find);
  const std::string path = folder + "a.txt";
  TErrorId error = nullptr;
  if (TFilePtr file = TFilePtr(FileOpen(path.c_str(), FILE_MODE_READ_SHARED, &error))) {
    char bytes[16];
    u32 done = 0;
    (void)file->Read(bytes, sizeof bytes, &done);
  }
}

CFileService* Owner(const char* path) {
  u16 limit = 0xFFFF;
  u16 index = 0;
  return FindFileService(&path, &limit, &index);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = MakeFolder();
  if (!ready || size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t firstEnd = text.find('\n');
  const size_t secondEnd = firstEnd == std::string::npos ? std::string::npos : text.find('\n', firstEnd + 1);
  const std::string commandLine = text.substr(0, firstEnd);
  const std::string language =
      firstEnd == std::string::npos ? std::string() : text.substr(firstEnd + 1, secondEnd - firstEnd - 1);
  std::vector<char> iniText;
  if (secondEnd != std::string::npos) iniText.assign(text.begin() + static_cast<std::ptrdiff_t>(secondEnd) + 1, text.end());
  CHashIni ini(8, 32);
  {
    CBufFile file(iniText.data(), static_cast<u32>(iniText.size()));
    if (ini.Read(&file)) return 0;
  }

  CVXRootFileSystem root;
  if (root.MountPacks(commandLine.c_str(), language.c_str())) __builtin_trap();
  CFileService* const disk = Owner("");
  (void)MountFromIni(&ini, "mount");
  Visit("");
  Visit("data/");
  for (TIniKey* key = ini.GetFirstKey("mount"); key; key = CHashIni::GetNext(key)) {
    if (const char* name = CHashIni::GetKeyName(key)) Visit(name);
  }
  (void)UnmountFromIni(&ini, "mount");
  // Every prefix the section named belongs to the root again.
  for (TIniKey* key = ini.GetFirstKey("mount"); key; key = CHashIni::GetNext(key)) {
    const char* name = CHashIni::GetKeyName(key);
    if (name && Owner(name) != disk) __builtin_trap();
  }
  root.Unmount();
  return 0;
}
