#pragma once

#include <vector>

#include "zovm/file/CFile.h"

// A caller's memory block seen as a file, so code written for files (the persist
// streams above all) can read and write memory. The block is borrowed: never
// freed, never grown. Positions stay inside the block.
class CBufFile : public CFile {
  ZV_CLASS(CBufFile, CFile)

 public:
  CBufFile(void* buffer, u32 size);

  // With a count pointer: moves what fits, stores the count, returns null even
  // when nothing was left. Without one: READFAIL (WRITEFAIL) and nothing moved
  // when the whole length does not fit.
  [[nodiscard]] TErrorId Read(void* buffer, u32 length, u32* done) override;
  [[nodiscard]] TErrorId Write(const void* buffer, u32 length, u32* done) override;
  // Origin 0 and 2 accept 0 <= offset < size (2 counts back from the last byte);
  // origin 1 accepts results inside the block, and any non-positive offset that
  // leaves the position non-negative. Else SEEKFAIL. Other origins do nothing.
  [[nodiscard]] TErrorId Seek(i32 offset, u16 origin) override;
  u32 GetSize() override { return size; }
  u32 GetPosition() override { return position; }
  [[nodiscard]] TErrorId Flush() override { return nullptr; }
  // The block has a fixed size: TRUNCFAIL.
  [[nodiscard]] TErrorId Truncate() override;
  // Moves bytes inside the block (overlap safe); READFAIL when either range
  // leaves it. chunkSize and buffer are not needed.
  [[nodiscard]] TErrorId MoveRange(u32 target, u32 source, u32 length, u32 chunkSize, void* buffer) override;

 private:
  u8* buffer = nullptr;
  u32 size = 0;
  u32 position = 0;
};

// A file in a memory buffer of its own that grows as it is written (up to
// 4 GiB - 1): what a writer builds whole before it goes anywhere else.
// Reading past the end answers EOF with the bytes that were there.
class CGrowFile : public CFile {
  ZV_CLASS(CGrowFile, CFile)

 public:
  CGrowFile();

  [[nodiscard]] TErrorId Read(void* buffer, u32 length, u32* done) override;
  [[nodiscard]] TErrorId Write(const void* buffer, u32 length, u32* done) override;
  // Any position from 0 to 4 GiB - 1, also past the end (a write there
  // fills the gap with zeros); else SEEKFAIL.
  [[nodiscard]] TErrorId Seek(i32 offset, u16 origin) override;
  u32 GetSize() override { return static_cast<u32>(bytes.size()); }
  u32 GetPosition() override { return position; }
  // Cuts the file at the current position.
  [[nodiscard]] TErrorId Truncate() override;

  std::vector<u8> bytes;
  u32 position = 0;
};
