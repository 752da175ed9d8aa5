#pragma once

// The fuzz input as a file of the file service, "fuzz/input", with the disk's
// rules (a short read answers EOF with its count, seeks inside or past the
// end), so the audio streams open it as they open a sound on disk.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "zovm/file/CFile.h"
#include "zovm/file/CMountFS.h"
#include "zovm/os/DebugOutput.h"

inline constexpr const char* FUZZ_SOUND_PATH = "fuzz/input";

class CFuzzSoundFile : public CFile {
 public:
  CFuzzSoundFile(const u8* newData, u32 newSize) : data(newData), size(newSize) { openFlag = 1; }

  TErrorId Read(void* buffer, u32 length, u32* done) override {
    const u32 left = position < size ? size - position : 0;
    const u32 count = length < left ? length : left;
    if (count > 0) std::memcpy(buffer, data + position, count);
    position += count;
    if (done) *done = count;
    return count < length ? ERR_EOF : nullptr;
  }
  TErrorId Seek(i32 offset, u16 origin) override {
    const i64 base = origin == SEEK_FROM_START ? 0 : origin == SEEK_FROM_CURRENT ? i64{position} : i64{size};
    if (base + offset < 0 || base + offset > 0xFFFFFFFFll) return ERR_SEEKFAIL;
    position = static_cast<u32>(base + offset);
    return nullptr;
  }
  u32 GetSize() override { return size; }
  u32 GetPosition() override { return position; }

 private:
  const u8* data;
  u32 size;
  u32 position = 0;
};

class CFuzzSoundService : public CFileService {
 public:
  TFilePtr Open(const char* path, u16 mode, TErrorId* error) override {
    if (error) *error = nullptr;
    if (std::strcmp(path, "input") != 0 || (mode & FILE_WRITE)) {
      if (error) *error = ERR_FILENOTFOUND;
      return nullptr;
    }
    return std::make_unique<CFuzzSoundFile>(data, size);
  }
  const u8* data = nullptr;
  u32 size = 0;
};

// The one service, registered under "fuzz/" on first use; the mount table keeps it.
// The streams' debugger notes on every failed read are dropped.
inline CFuzzSoundService& FuzzSoundService() {
  static CFuzzSoundService* service = [] {
    OsSetDebugOutputSink([](const char*, void*) {}, nullptr);
    auto* made = new CFuzzSoundService;
    if (FileSystemInit(32) || RegisterFileService("fuzz/", made)) std::abort();
    return made;
  }();
  return *service;
}
