// Feeds bytes as a game pack the editor mounts through its shadow store: the
// pack is edited (a file written into it), saved whole to another pack by the
// replacing write, and the saved pack mounted again. The pack fed in must keep
// its bytes, and a save that succeeds must hold the edit.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "game/modes/GameFolderMount.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CShadowFile.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/file/CZPFS.h"

namespace {

constexpr char EDITED_FILE[] = "CurrentGame/edited.txt";
constexpr char EDIT[] = "edited by the fuzz target";

void EditorPackCheck(bool ok) {
  if (!ok) __builtin_trap();
}

// The disk under the empty prefix, in a folder of the process's own.
bool MakeProcessState() {
  GetLog().enabled = 0;
  if (FileSystemInit(32) || RegisterWinFileService()) return false;
  std::error_code ec;
  const std::filesystem::path own = std::filesystem::temp_directory_path(ec) / "zv_fuzz_editorpack";
  std::filesystem::create_directories(own, ec);
  std::filesystem::current_path(own, ec);
  return !ec;
}

std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadPackFile(const char* path) {
  TFilePtr file = FileOpen(path, FILE_MODE_READ_SHARED, nullptr);
  if (!file) return {};
  std::string text(file->GetSize(), '\0');
  u32 done = 0;
  if (file->Read(text.data(), static_cast<u32>(text.size()), &done)) return {};
  text.resize(done);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static const bool ready = MakeProcessState();
  if (!ready) __builtin_trap();
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::filesystem::remove("out.bfzp");
  std::ofstream("in.bfzp", std::ios::binary | std::ios::trunc) << input;
  TVXGameFolder folder;
  if (MountGameFolderPack("in", folder, std::make_unique<CStoreFile>(16u << 20))) return 0;
  EditorPackCheck(folder.shadow != nullptr);
  bool edited = false;
  if (TFilePtr file = FileOpen(EDITED_FILE, FILE_MODE_CREATE_ALWAYS, nullptr)) {
    u32 done = 0;
    edited = !file->Write(EDIT, sizeof(EDIT) - 1, &done) && done == sizeof(EDIT) - 1;
  }
  auto* tree = ObjectCast<CZPFS>(folder.service);
  const bool flushed = tree && tree->GetPool() && !tree->GetPool()->Flush();
  const TErrorId saved = flushed ? ReplaceFileWithView(*folder.shadow, "out.bfzp") : ERR_UNKNOWN;
  (void)UnmountGameFolder(folder);
  EditorPackCheck(ReadAll("in.bfzp") == input);
  if (saved || !edited) return 0;
  TVXGameFolder again;
  EditorPackCheck(MountGameFolderPack("out", again) == nullptr);
  EditorPackCheck(ReadPackFile(EDITED_FILE) == EDIT);
  (void)UnmountGameFolder(again);
  return 0;
}
