#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

// A file over a string, with the disk file's rules: a short read answers EOF.
// Every write and flush is recorded.
class TMemFile : public CFile {
 public:
  explicit TMemFile(std::string newBytes = "") : bytes(std::move(newBytes)) { openFlag = 1; }

  TErrorId Read(void* buffer, u32 length, u32* done) override {
    u32 left = position < bytes.size() ? static_cast<u32>(bytes.size()) - position : 0;
    u32 n = length < left ? length : left;
    bytes.copy(static_cast<char*>(buffer), n, position);
    position += n;
    if (done) *done = n;
    return n < length ? ERR_EOF : nullptr;
  }
  TErrorId Write(const void* buffer, u32 length, u32* done) override {
    if (failWrites) return ERR_WRITEFAIL;
    if (bytes.size() < position + length) bytes.resize(position + length);
    bytes.replace(position, length, static_cast<const char*>(buffer), length);
    position += length;
    if (done) *done = length;
    writes.emplace_back(static_cast<const char*>(buffer), length);
    return nullptr;
  }
  TErrorId Seek(i32 offset, u16 origin) override {
    i64 base = origin == SEEK_FROM_START ? 0 : origin == SEEK_FROM_CURRENT ? position : static_cast<i64>(bytes.size());
    if (base + offset < 0) return ERR_SEEKFAIL;
    position = static_cast<u32>(base + offset);
    return nullptr;
  }
  u32 GetSize() override { return static_cast<u32>(bytes.size()); }
  u32 GetPosition() override { return position; }
  TErrorId Flush() override {
    flushedAfterWrites.push_back(writes.size());
    return nullptr;
  }

  std::string bytes;
  u32 position = 0;
  bool failWrites = false;
  std::vector<std::string> writes;
  std::vector<size_t> flushedAfterWrites;
};

// A service that records the paths it is asked for and opens nothing but
// what `files` holds (files it hands out are TMemFile copies).
class TRecordingService : public CFileService {
 public:
  TFilePtr Open(const char* path, u16 mode, TErrorId* error) override {
    (void)mode;
    paths.emplace_back(path);
    if (error) *error = ERR_FILENOTFOUND;
    return nullptr;
  }
  int Exists(const char* path) override {
    paths.emplace_back(path);
    return 0;
  }
  TErrorId Rename(const char* oldPath, const char* newPath) override {
    paths.emplace_back(std::string(oldPath) + ">" + newPath);
    return nullptr;
  }
  std::vector<std::string> paths;
};

// The mount table for one test, with the disk service under the empty prefix.
using MountTableTest = FileSystemTest;

// The names a listing of dir gives, in order, through the file API.
inline std::vector<std::string> ListNames(const std::string& dir, TErrorId* endError = nullptr) {
  std::vector<std::string> names;
  TFindData find;
  TErrorId err = FileFindFirst(find, dir.c_str());
  while (!err) {
    names.emplace_back(find.name);
    err = FileFindNext(find);
  }
  if (endError) *endError = err;
  (void)FileFindClose(find);
  return names;
}
