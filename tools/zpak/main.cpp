// zpak: makes pack files from folders, lists them and extracts them.
//   zpak create PACK DIR [--lzss|--lzis]
//   zpak list PACK
//   zpak extract PACK DIR
//   zpak block FILE DIR
// Exit status: 0 done, 1 the operation failed, 2 bad command line.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/common/ToolFileSystem.h"
#include "tools/common/ToolOutput.h"
#include "tools/common/ToolUsage.h"
#include "zovm/file/CBFZP.h"
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CPackWriter.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/file/CZPFS.h"

namespace {

constexpr char USAGE[] =
    "usage: zpak create PACK DIR [--lzss|--lzis]\n"
    "       zpak list PACK\n"
    "       zpak extract PACK DIR\n"
    "       zpak block FILE DIR\n";

int Usage() { return ToolUsageError(USAGE); }

int Fail(const char* action, TErrorId err, const std::string& where) {
  std::fprintf(stderr, "zpak: %s failed: %s%s%s\n", action, err, where.empty() ? "" : " at ", where.c_str());
  return 1;
}

int Create(int argc, char** argv) {
  if (argc < 4 || argc > 5) return Usage();
  EPackCompression compression = EPackCompression::NONE;
  if (argc == 5) {
    if (std::strcmp(argv[4], "--lzss") == 0) {
      compression = EPackCompression::LZSS;
    } else if (std::strcmp(argv[4], "--lzis") == 0) {
      compression = EPackCompression::LZIS;
    } else {
      return Usage();
    }
  }
  std::string where;
  if (TErrorId err = PackCreate(argv[2], argv[3], compression, &where)) return Fail("create", err, where);
  // Read back as the engine mounts it: a pack it would refuse is an error
  // here, not at the next start of the game.
  std::vector<TPackListEntry> entries;
  if (TErrorId err = PackList(argv[2], entries, &where)) return Fail("reading back the new pack", err, where);
  return 0;
}

int List(int argc, char** argv) {
  if (argc != 3) return Usage();
  std::string where;
  std::vector<TPackListEntry> entries;
  if (TErrorId err = PackList(argv[2], entries, &where)) return Fail("list", err, where);
  for (const TPackListEntry& entry : entries) {
    std::printf("%10u %10u %10u  %s\n", entry.offset, entry.storedSize, entry.size, entry.name.c_str());
  }
  std::printf("%zu entries\n", entries.size());
  return 0;
}

int Extract(int argc, char** argv) {
  if (argc != 4) return Usage();
  std::string where;
  if (TErrorId err = PackExtract(argv[2], argv[3], &where)) return Fail("extract", err, where);
  return 0;
}

// A game folder's block file, in blocks of this size.
constexpr u32 GAME_BLOCK_SIZE = 512;

// Opens the block file with the engine's service and finds every file of
// folder in it with its bytes. Empty when all are there.
std::string BlockFileHolds(const std::string& blockPath, const std::string& folder) {
  auto* pool = new CBFZP();
  if (TErrorId err = pool->Open(blockPath.c_str())) {
    delete pool;
    return std::string("the engine refuses it (") + err + ")";
  }
  CZPFS fs(pool);
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const std::string name = std::filesystem::relative(it->path(), folder).generic_string();
    std::ifstream in(it->path(), std::ios::binary);
    const std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TErrorId err = nullptr;
    TFilePtr file(fs.Open(name.c_str(), FILE_MODE_READ_SHARED, &err));
    if (!file) return name + " is missing (" + (err ? err : "unknown error") + ")";
    if (file->GetSize() != want.size()) return name + " has another size";
    std::string read(want.size(), '\0');
    if (!read.empty() && (err = file->Read(read.data(), static_cast<u32>(read.size()), nullptr))) {
      return name + " cannot be read (" + err + ")";
    }
    if (read != want) return name + " holds other bytes";
  }
  if (ec) return "the folder " + folder + " cannot be walked again";
  return {};
}

int Block(int argc, char** argv) {
  if (argc != 4) return Usage();
  const std::string path = argv[2];
  // Written under a temporary name and kept only when the engine reads every
  // file back from it.
  const std::string temporary = ToolTemporaryPath(path);
  std::string where;
  if (TErrorId err = BlockPackCreate(temporary.c_str(), argv[3], GAME_BLOCK_SIZE, &where)) {
    ToolDropTemporary(temporary);
    return Fail("block", err, where);
  }
  std::string problem = BlockFileHolds(temporary, argv[3]);
  if (!problem.empty()) {
    ToolDropTemporary(temporary);
    std::fprintf(stderr, "zpak: reading back the block file %s: %s; nothing was written\n", path.c_str(),
                 problem.c_str());
    return 1;
  }
  problem = ToolKeepTemporary(temporary, path);
  if (!problem.empty()) {
    std::fprintf(stderr, "zpak: %s\n", problem.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = ToolCheckArguments(argc, argv, USAGE, {"--lzss", "--lzis"}, EOptionScan::ALL_ARGUMENTS);
  if (status != TOOL_GO_ON) return status;
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  // Reading packs goes through the decompressing hook, as in the program, so
  // compressed entries list and extract as their plain bytes; packing reads
  // the source files as they are.
  using EHook = CToolFileSystem::EHook;
  CToolFileSystem fileSystem(command == "create" || command == "block" ? EHook::NONE : EHook::DECOMPRESS);
  if (fileSystem.GetError()) return Fail("start", fileSystem.GetError(), "");
  if (command == "create") return Create(argc, argv);
  if (command == "list") return List(argc, argv);
  if (command == "extract") return Extract(argc, argv);
  if (command == "block") return Block(argc, argv);
  return Usage();
}
