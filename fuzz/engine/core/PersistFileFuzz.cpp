// Feeds arbitrary bytes to PersistFile on a load stream, as a file carried in
// a saved game reaches it, over a file that already exists. A load that
// succeeds must leave exactly the bytes the stream described (and save them
// back the same); one that fails must leave the old file as it was and no
// temporary file beside it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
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

// A scratch folder with the disk service, for the whole run: in memory
// (/dev/shm) unless TMPDIR names a place, since every input creates, syncs,
// renames and deletes files there. The paths are made once.
struct TScratch {
  TScratch() {
    const char* base = std::getenv("TMPDIR");
    const bool shm = access("/dev/shm", W_OK) == 0;
    std::string pattern = std::string(base && *base ? base : shm ? "/dev/shm" : "/tmp") + "/zvfuzz.XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    path = folder + "/carried.bin";
    temporary = path + ".tmp";
    if (FileSystemInit(32) || RegisterWinFileService()) std::abort();
  }
  ~TScratch() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::string folder;
  std::string path;
  std::string temporary;
};

// The file's bytes through plain descriptors (no stream buffers per input);
// false when it cannot be opened.
bool ReadAll(const char* path, std::string& content) {
  content.clear();
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) content.append(buffer, static_cast<size_t>(n));
  close(fd);
  return true;
}

void WriteAll(const char* path, const std::string& content) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) std::abort();
  close(fd);
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TScratch scratch;
  GetLog().enabled = 0;
  const std::string& path = scratch.path;
  WriteAll(path.c_str(), OLD_CONTENT);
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
  static std::string content;  // keeps its capacity between inputs
  Check(ReadAll(path.c_str(), content) && access(scratch.temporary.c_str(), F_OK) != 0);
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
