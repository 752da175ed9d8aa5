/*
 * Copies files step by step in the current folder and compares the results byte for byte. Errors
 * are kept in the copy object: a Step that answers 0 means finished or failed, and GetError has to
 * tell which.
 */
#include "zovm/file/CFileCopy.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CCompressedFile.h"

namespace {

class CFileCopyTest : public CurrentFolderTest {};

TEST_F(CFileCopyTest, CopiesInStepsWithProgress) {
  std::string bytes(100000, 0);
  // Adding i / 256 shifts each run of 256 bytes against the one before, so a piece copied twice or
  // out of place shows.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
  dir.Write("big.bin", bytes);
  CFileCopy copy("copy.bin", "big.bin", 30000, nullptr, TCopyForm::PLAIN);
  ASSERT_EQ(copy.GetError(), nullptr);
  EXPECT_EQ(copy.GetTotal(), 100000u);
  // Step already answers 0 for the call that copies the last 10000 bytes, so the final count is
  // taken after the loop.
  std::vector<u32> progress;
  while (copy.Step()) progress.push_back(copy.GetCopied());
  progress.push_back(copy.GetCopied());
  EXPECT_EQ(progress, (std::vector<u32>{30000, 60000, 90000, 100000}));
  EXPECT_EQ(copy.GetError(), nullptr);
  EXPECT_EQ(copy.Step(), 0);
  EXPECT_EQ(dir.Read("copy.bin"), bytes);
}

TEST_F(CFileCopyTest, EmptyAndMissingSources) {
  dir.Write("empty", "");
  {
    CFileCopy copy("empty.copy", "empty", 0, nullptr, TCopyForm::PLAIN);
    EXPECT_EQ(copy.Step(), 0);
    EXPECT_EQ(copy.GetError(), nullptr);
  }
  EXPECT_EQ(dir.Read("empty.copy"), "");
  CFileCopy missing("x.copy", "missing", 0, nullptr, TCopyForm::PLAIN);
  EXPECT_EQ(missing.Step(), 0);
  EXPECT_EQ(missing.GetError(), ERR_FILENOTFOUND);
  // A target that cannot be made is recorded as well.
  CFileCopy badTarget("no/such/folder/x", "empty", 0, nullptr, TCopyForm::PLAIN);
  EXPECT_EQ(badTarget.Step(), 0);
  EXPECT_EQ(badTarget.GetError(), ERR_PATHNOTFOUND);
}

TEST_F(CFileCopyTest, BorrowedBufferAndRawCompressedCopy) {
  // An LZSS file: copied plain it reads decompressed, raw it keeps its stored bytes.
  const std::string plain(5000, 'q');
  {
    TErrorId err = nullptr;
    TFilePtr disk = FileOpen("packed.lz", FILE_MODE_CREATE_ALWAYS, &err);
    ASSERT_EQ(err, nullptr);
    CLzssFile packed(std::move(disk), 4096, 0, 0xA4);
    ASSERT_EQ(packed.Write(plain.data(), static_cast<u32>(plain.size()), nullptr), nullptr);
    ASSERT_EQ(packed.Flush(), nullptr);
  }
  const std::string stored = dir.Read("packed.lz");
  // The plain copy decompresses through this hook, while the raw one must get past it. The checks
  // before the removal are all EXPECT, so a failed one cannot leave the hook installed.
  InstallCompressedFileHook();
  char buffer[512];
  {
    CFileCopy copy("plain.out", "packed.lz", sizeof(buffer), buffer, TCopyForm::PLAIN);
    while (copy.Step()) {
    }
    EXPECT_EQ(copy.GetError(), nullptr);
    CFileCopy raw("raw.out", "packed.lz", sizeof(buffer), buffer, TCopyForm::RAW);
    while (raw.Step()) {
    }
    EXPECT_EQ(raw.GetError(), nullptr);
  }
  RemoveCompressedFileHook();
  EXPECT_EQ(dir.Read("plain.out"), plain);
  EXPECT_EQ(dir.Read("raw.out"), stored);
  EXPECT_LT(stored.size(), plain.size());
}

}  // namespace
