// zlz: writes a file as an LZSS or LZIS compressed file, and reads one back.
//   zlz compress --lzis [--level 1|2|3] IN OUT      (default level 2)
//   zlz compress --lzss [--param 0xA1..0xC5] IN OUT (default 0xC4)
//   zlz decompress IN OUT
// Blocks are 128 KiB, as saved games use. Everything goes through the engine's
// file API and compressed-file classes.
// Exit status: 0 done, 1 the operation failed, 2 bad command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/common/ToolFileSystem.h"
#include "tools/common/ToolOutput.h"
#include "tools/common/ToolUsage.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CLzis.h"
#include "zovm/file/CLzss.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace {

// Only the writing constructors in Compress take this; OpenCompressed builds its readers from the
// source alone.
constexpr u32 BLOCK_SIZE = 0x20000;
// Bounds the buffer for reading back and decompressing, whatever the file size. 2,500,000 bytes go
// as two pieces of 1,048,576 and a last one of 402,848.
constexpr u32 COPY_CHUNK = 1u << 20;

constexpr char USAGE[] =
    "usage: zlz compress --lzis [--level 1|2|3] IN OUT\n"
    "       zlz compress --lzss [--param 0xA1..0xC5] IN OUT\n"
    "       zlz decompress IN OUT\n";

int Usage() { return ToolUsageError(USAGE); }

// The error may be null, which printf must not get for %s. The result is 1 so that callers can
// return it as the exit status.
int Fail(const char* action, const std::string& path, TErrorId err) {
  std::fprintf(stderr, "zlz: %s %s failed: %s\n", action, path.c_str(), err ? err : "unknown error");
  return 1;
}


// Owns the buffer from FileReadAll, so that each return in Compress gives it back to the pool. It
// must not be copied: two holders would free the same buffer twice.
struct TPoolText {
  ~TPoolText() { GetDefaultPtrPool()->Free(data); }
  char* data = nullptr;
};

// Base 0 accepts decimal, 0x hex and octal with a leading 0: "0xC4" gives 196, "010" gives 8. The
// value is left as it was on failure, so the caller's default survives.
bool ParseNumber(const char* text, u32& value) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 0);
  // Empty text needs its own test, as strtoul then leaves end on the terminator. The limit keeps
  // the later casts to u8 exact: 0x1C4 would otherwise pass as 0xC4.
  if (!*text || *end || v > 0xFF) return false;
  value = u32(v);
  return true;
}

// The compressed file over source as the engine reads it: by the magic word,
// with its header read. Null (with the reason on stderr) when the engine
// would refuse it.
std::unique_ptr<CCompressedFile> OpenCompressed(TFilePtr source, const std::string& path) {
  u8 magic[4] = {};
  if (source->GetSize() < 4 || source->ReadAt(magic, 0, 4, nullptr)) {
    std::fprintf(stderr, "zlz: %s is not a compressed file\n", path.c_str());
    return nullptr;
  }
  // Put together low byte first whatever the host's byte order: bytes 01 02 03 04 give 0x04030201.
  const u32 word = u32(magic[0]) | u32(magic[1]) << 8 | u32(magic[2]) << 16 | u32(magic[3]) << 24;
  std::unique_ptr<CCompressedFile> file;
  if (word == COMPRESSED_MAGIC_LZIS) {
    file = std::make_unique<CLzisFile>(std::move(source));
  } else if (word == COMPRESSED_MAGIC_LZSS) {
    file = std::make_unique<CLzssFile>(std::move(source));
  } else {
    std::fprintf(stderr, "zlz: %s is not a compressed file\n", path.c_str());
    return nullptr;
  }
  // A constructor cannot return an error, so the outcome of reading the header is taken from the
  // object.
  if (!file->openFlag) {
    (void)Fail("reading the header of", path, file->GetOpenError());
    return nullptr;
  }
  return file;
}

// Reads the written file back as the engine does and compares it with what
// was meant to be in it. Empty when it reads back whole.
std::string ReadsBackAs(const std::string& path, const char* want, u32 size) {
  TErrorId err = nullptr;
  TFilePtr source = FileOpen(path.c_str(), FILE_MODE_READ_SHARED, &err);
  if (!source) return std::string("cannot be opened (") + (err ? err : "unknown error") + ")";
  std::unique_ptr<CCompressedFile> file = OpenCompressed(std::move(source), path);
  if (!file) return "is refused";
  // Compared before any data is read, so the loop below never goes past the end of want. With size
  // 0 the loop does not run and this test decides.
  if (file->GetSize() != size) return "holds another size";
  std::vector<u8> chunk(COPY_CHUNK);
  for (u32 at = 0; at < size; at += COPY_CHUNK) {
    const u32 n = size - at < COPY_CHUNK ? size - at : COPY_CHUNK;
    if ((err = file->Read(chunk.data(), n, nullptr))) return std::string("cannot be read (") + err + ")";
    if (std::memcmp(chunk.data(), want + at, n) != 0) return "holds other bytes";
  }
  return {};
}

int Compress(int argc, char** argv) {
  if (argc < 5) return Usage();
  const bool lzis = std::strcmp(argv[2], "--lzis") == 0;
  if (!lzis && std::strcmp(argv[2], "--lzss") != 0) return Usage();
  u32 parameter = lzis ? 2 : 0xC4;
  int next = 3;
  // Seven arguments mean an option with its value before IN and OUT, five mean none; six is an
  // incomplete option.
  if (argc == 7) {
    const char* option = lzis ? "--level" : "--param";
    if (std::strcmp(argv[3], option) != 0 || !ParseNumber(argv[4], parameter)) return Usage();
    next = 5;
  } else if (argc != 5) {
    return Usage();
  }
  TLzisLevel level;
  // ParseNumber only limits the number to a byte; each format has its own valid values. The level
  // filled in here is not used further: the writer gets the number itself.
  if (lzis ? !LzisGetLevel(parameter, level) : !LzssIsValidParameter(u8(parameter))) {
    std::fprintf(stderr, "zlz: %s %s is not supported\n", lzis ? "level" : "parameter", argv[4]);
    return 2;
  }
  const std::string in = argv[next];
  const std::string out = argv[next + 1];

  CToolFileSystem fs;
  if (fs.GetError()) return Fail("starting the file system for", in, fs.GetError());
  TErrorId err = nullptr;
  u32 size = 0;
  TPoolText text;
  // The whole input stays in memory until the end, because ReadsBackAs compares the written file
  // with it.
  text.data = FileReadAll(in.c_str(), &err, &size);
  if (!text.data) return Fail("reading", in, err);
  // Written under a temporary name and kept only when it reads back whole.
  const std::string temporary = ToolTemporaryPath(out);
  TFilePtr target = FileOpen(temporary.c_str(), FILE_MODE_CREATE_ALWAYS, &err);
  if (!target) return Fail("creating", temporary, err);
  std::unique_ptr<CCompressedFile> file;
  if (lzis) {
    file = std::make_unique<CLzisFile>(std::move(target), BLOCK_SIZE, 0, u8(parameter));
  } else {
    file = std::make_unique<CLzssFile>(std::move(target), BLOCK_SIZE, 0, u8(parameter));
  }
  err = file->GetOpenError();
  // An empty input skips Write but still goes through Flush. The first error is kept and stops the
  // later steps.
  if (!err && size) err = file->Write(text.data, size, nullptr);
  if (!err) err = file->Flush();
  // The compressed file owns the target, so it has to go before the temporary file is dropped or
  // opened again for reading.
  file.reset();
  if (err) {
    ToolDropTemporary(temporary);
    return Fail("writing", temporary, err);
  }
  const std::string problem = ReadsBackAs(temporary, text.data, size);
  if (!problem.empty()) {
    ToolDropTemporary(temporary);
    std::fprintf(stderr, "zlz: the compressed %s %s when read back; nothing was written\n", out.c_str(),
                 problem.c_str());
    return 1;
  }
  const std::string kept = ToolKeepTemporary(temporary, out);
  if (!kept.empty()) {
    std::fprintf(stderr, "zlz: %s\n", kept.c_str());
    return 1;
  }
  return 0;
}

// The input is opened and its header accepted before OUT is created, so a refused input leaves an
// existing OUT alone. Later failures delete OUT, so no partial result stays behind.
int Decompress(int argc, char** argv) {
  if (argc != 4) return Usage();
  const std::string in = argv[2];
  const std::string out = argv[3];
  CToolFileSystem fs;
  if (fs.GetError()) return Fail("starting the file system for", in, fs.GetError());
  TErrorId err = nullptr;
  TFilePtr source = FileOpen(in.c_str(), FILE_MODE_READ_SHARED, &err);
  if (!source) return Fail("opening", in, err);
  std::unique_ptr<CCompressedFile> file = OpenCompressed(std::move(source), in);
  if (!file) return 1;
  TFilePtr target(FileOpen(out.c_str(), FILE_MODE_CREATE_ALWAYS, &err));
  if (!target) return Fail("creating", out, err);
  std::vector<u8> chunk(COPY_CHUNK);
  const u32 size = file->GetSize();
  for (u32 at = 0; at < size && !err; at += COPY_CHUNK) {
    const u32 n = size - at < COPY_CHUNK ? size - at : COPY_CHUNK;
    err = file->Read(chunk.data(), n, nullptr);
    // Handled inside the loop so that the message names the input; a failed write ends the loop
    // and is reported below against OUT.
    if (err) {
      target.reset();
      (void)FileDelete(out.c_str());
      return Fail("decompressing", in, err);
    }
    err = target->Write(chunk.data(), n, nullptr);
  }
  // Flushed while the target is still open, so that an error showing up only now also counts as a
  // failed write.
  if (!err) err = target->Flush();
  target.reset();
  if (err) {
    (void)FileDelete(out.c_str());
    return Fail("writing", out, err);
  }
  return 0;
}

}  // namespace

// ToolCheckArguments runs first, and any result but TOOL_GO_ON is already the exit status.
// Compress and Decompress check their own argument counts.
int main(int argc, char** argv) {
  const int status =
      ToolCheckArguments(argc, argv, USAGE, {"--lzis", "--lzss", "--level", "--param"}, EOptionScan::ALL_ARGUMENTS);
  if (status != TOOL_GO_ON) return status;
  if (argc < 2) return Usage();
  if (std::strcmp(argv[1], "compress") == 0) return Compress(argc, argv);
  if (std::strcmp(argv[1], "decompress") == 0) return Decompress(argc, argv);
  return Usage();
}
