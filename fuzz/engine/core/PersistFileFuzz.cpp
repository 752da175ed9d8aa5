// Feeds arbitrary bytes to PersistFile on a load stream, as a file carried in
// a saved game reaches it, over a file that already exists. A load that
// succeeds must leave exactly the bytes the stream described (and save them
// back the same); one that fails must leave the old file as it was and no
// temporary file beside it.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStream.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace {

const std::string OLD_CONTENT = "the file before the load";

// A scratch folder with the disk service, for the whole run.
struct TScratch {
  TScratch() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zvfuzz.XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    if (FileSystemInit(32) || RegisterWinFileService()) std::abort();
  }
  ~TScratch() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::string folder;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TScratch scratch;
  GetLog().enabled = 0;
  const std::string path = scratch.folder + "/carried.bin";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << OLD_CONTENT;
  }
  std::vector<u8> bytes(data, data + size);
  bool loaded = true;
  u32 end = 0;
  {
    CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
    CVXPersistStreamLoad stream;
    stream.Attach(&file);
    try {
      PersistFile(stream, path.c_str());
    } catch (const CVXPersistException&) {
      loaded = false;
    }
    end = file.GetPosition();
  }
  const std::string content = ReadAll(path);
  Check(std::filesystem::exists(path) && !std::filesystem::exists(path + ".tmp"));
  if (!loaded) {
    Check(content == OLD_CONTENT);
    return 0;
  }
  // The size, then exactly that many bytes.
  Check(end >= 4 && content.size() == end - 4u);
  Check(content.compare(0, std::string::npos, reinterpret_cast<const char*>(data) + 4, end - 4u) == 0);
  std::vector<u8> saved(end + 16u);
  CBufFile out(saved.data(), static_cast<u32>(saved.size()));
  CVXPersistStreamSave save;
  save.Attach(&out);
  try {
    PersistFile(save, path.c_str());
  } catch (const CVXPersistException&) {
    Check(false);
  }
  Check(out.GetPosition() == end && std::equal(saved.begin(), saved.begin() + end, data));
  return 0;
}
