// Saving the editor's pack after one edit, beside copying the pack file.
// The pack holds the grids of a 32768-unit map (heights 1 MiB, passability
// 8 MiB / 64, terrain and transitions, decorations: about 3 MiB) in its maps
// folder; the save mounts it through the shadow store as the editor does,
// writes one small file and saves the whole pack aside, synced, then renamed
// over itself (ReplaceFileWithView). The peer copies the pack file to
// another file and syncs it: the least a save that keeps the old pack until
// the new one is whole can do. Goal: the save within 1.5 times the copy.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/modes/GameFolderMount.h"
#include "tests/support/BuildPaths.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CShadowFile.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/file/CZPFS.h"

namespace {

namespace fs = std::filesystem;

constexpr u32 MAP_SIDE = 32768;

bool WritePackFile(const char* path, const std::vector<u8>& bytes) {
  TFilePtr file = FileOpen(path, FILE_MODE_CREATE_ALWAYS, nullptr);
  u32 done = 0;
  return file && !file->Write(bytes.data(), static_cast<u32>(bytes.size()), &done) && done == bytes.size();
}

bool FlushPool(const TVXGameFolder& folder) {
  auto* tree = ObjectCast<CZPFS>(folder.service);
  return tree && tree->GetPool() && !tree->GetPool()->Flush();
}

// The folder of the run, the disk mounted, and "big.bfzp": the empty
// scenario with a 32768-unit map's grids written into it.
struct TSaveSetup {
  bool ok = false;
  TSaveSetup() {
    GetLog().enabled = 0;
    const fs::path own = fs::temp_directory_path() / "zv_bench_editorsave";
    fs::remove_all(own);
    fs::create_directories(own);
    fs::current_path(own);
    if (FileSystemInit(32) || RegisterWinFileService()) return;
    fs::copy_file(fs::path(BinaryDir()) / "run/Packs/emptyscn.BFZP", "seed.bfzp");
    TVXGameFolder folder;
    if (MountGameFolderPack("seed", folder, std::make_unique<CStoreFile>())) return;
    const u32 heights = (MAP_SIDE / 32) * (MAP_SIDE / 32);
    const u32 cells = (MAP_SIDE / 64) * (MAP_SIDE / 64);
    ok = WritePackFile("CurrentGame/Maps/1/terrain.height.grid", std::vector<u8>(heights, 7)) &&
         WritePackFile("CurrentGame/Maps/1/terrain.pass.grid", std::vector<u8>((MAP_SIDE / 16) * (MAP_SIDE / 16) / 8, 1)) &&
         WritePackFile("CurrentGame/Maps/1/terrain.terrain.grid", std::vector<u8>(cells, 1)) &&
         WritePackFile("CurrentGame/Maps/1/terrain.trans.grid", std::vector<u8>(cells / 2, 0)) &&
         WritePackFile("CurrentGame/Maps/1/terrain.decor.grid", std::vector<u8>(cells * 2, 0)) && FlushPool(folder) &&
         !ReplaceFileWithView(*folder.shadow, "big.bfzp");
    (void)UnmountGameFolder(folder);
  }
};

TSaveSetup& Setup() {
  static TSaveSetup setup;
  return setup;
}

void BM_EditorSaveAfterOneEdit(benchmark::State& state) {
  if (!Setup().ok) {
    state.SkipWithError("the pack could not be made");
    return;
  }
  u32 edit = 0;
  for (auto _ : state) {
    TVXGameFolder folder;
    if (MountGameFolderPack("big", folder, std::make_unique<CStoreFile>())) {
      state.SkipWithError("mount");
      return;
    }
    ++edit;
    const std::vector<u8> bytes(64, static_cast<u8>(edit));
    if (!WritePackFile("CurrentGame/edit.txt", bytes) || !FlushPool(folder) ||
        ReplaceFileWithView(*folder.shadow, "big.bfzp")) {
      state.SkipWithError("save");
      return;
    }
    (void)UnmountGameFolder(folder);
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * static_cast<i64>(fs::file_size("big.bfzp")));
}
BENCHMARK(BM_EditorSaveAfterOneEdit)->Unit(benchmark::kMillisecond);

// The peer: the pack file copied and synced.
void BM_CopyPackFile(benchmark::State& state) {
  if (!Setup().ok) {
    state.SkipWithError("the pack could not be made");
    return;
  }
  for (auto _ : state) {
    fs::copy_file("big.bfzp", "copy.bfzp", fs::copy_options::overwrite_existing);
    const int fd = ::open("copy.bfzp", O_RDONLY);
    if (fd >= 0) {
      (void)::fdatasync(fd);
      ::close(fd);
    }
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * static_cast<i64>(fs::file_size("big.bfzp")));
}
BENCHMARK(BM_CopyPackFile)->Unit(benchmark::kMillisecond);

}  // namespace
