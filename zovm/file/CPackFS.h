#pragma once

#include <memory>

#include "zovm/file/CFile.h"

// Pack files: read-only archives of a 40-byte header, a sorted front-coded name
// directory and the entries' bytes. All integers are little-endian.
//
// Header: 18 bytes magic ("ZORSYS PackFile", 0x0A, 0x1A, 0x00), 14 bytes not
// read, u32 entry count (0: the mount counts them), u32 directory size. The
// directory follows at offset 40. Each directory entry: u8 L (full name length,
// 1..255), u8 S (bytes shared with the previous full name), the L - S further
// name bytes, u32 data offset (from the start of the pack), u32 data size.
// Names are upper case with "\" as the only separator, in strictly ascending
// bytewise order; a folder exists only through the names below it.

ZV_ERROR_WORD(ERR_PFBADMODE, "PFBADMODE");

inline constexpr char PACK_MAGIC[] = "ZORSYS PackFile\n\x1A";  // compared with its terminator
inline constexpr u32 PACK_MAGIC_SIZE = sizeof(PACK_MAGIC);     // 18
inline constexpr u32 PACK_HEADER_SIZE = 40;
inline constexpr u32 PACK_COUNT_OFFSET = 32;
inline constexpr u32 PACK_DIRECTORY_SIZE_OFFSET = 36;
inline constexpr u32 PACK_ENTRY_FIXED_SIZE = 10;  // L, S and the 8-byte value
inline constexpr u32 PACK_VALUE_SIZE = 8;         // data offset, data size
inline constexpr u32 PACK_MAX_NAME = 255;
inline constexpr u16 PACK_INDEX_STEP = 100;
inline constexpr char PACK_SEPARATOR = '\\';

// The 8-byte value of a directory entry.
struct TPackValue {
  u32 offset = 0;
  u32 size = 0;
};

// A full entry name with its length; always NUL-terminated.
struct TPackName {
  char text[PACK_MAX_NAME + 1] = {};
  u32 length = 0;
};

// The in-memory directory of one pack: the raw front-coded bytes and a sparse
// index holding the full names of entries 0, step, 2 * step, ... Lookups binary
// search the index, then scan forward comparing only the bytes that differ from
// the previous entry; no per-entry objects exist. Every entry was checked when
// the directory was made, so the operations never leave the block.
class CPackDirectory {
 public:
  // Takes over block (a memory handle of size bytes) in every case, checks
  // every entry against the block and each data range against packSize, and
  // builds the index. count 0 means: count the entries (an entry with L = 0
  // ends the directory and is counted). Null with INVALIDFORMAT for a broken
  // directory or a count above the entries present, ALLOCFAIL or LOCKFAIL.
  static CPackDirectory* Create(u32 block, u32 size, u32 count, u32 packSize, u16 step, TErrorId* error);
  ~CPackDirectory();
  CPackDirectory(const CPackDirectory&) = delete;
  CPackDirectory& operator=(const CPackDirectory&) = delete;

  u32 GetCount() const { return count; }
  u32 GetIndexCount() const { return indexCount; }

  // Each operation locks the directory block (and the index) for its
  // duration only, so they may move in between. They answer LOCKFAIL when a
  // block cannot be locked and FILENOTFOUND when no entry matches.

  // The value of the entry named exactly key (keyLength bytes).
  [[nodiscard]] TErrorId Find(const char* key, u32 keyLength, TPackValue& value) const;
  // The first entry whose name begins with key; an empty key gives the first
  // entry. On success name holds its full name.
  [[nodiscard]] TErrorId FindPrefix(const char* key, u32 keyLength, TPackName& name, TPackValue& value) const;
  // Moves name (which must name an entry) on to the following entries while
  // they share at least minShared leading bytes with it, at most maxSteps
  // times; FILENOTFOUND when not even one step was possible.
  [[nodiscard]] TErrorId Advance(TPackName& name, u32 minShared, u32 maxSteps) const;

 private:
  struct TIndexRecord {
    u32 position = 0;      // of the entry in the block
    u32 length = 0;        // of the name
    char* name = nullptr;  // the entry's full name, NUL-terminated, from GetDefaultPtrPool
  };
  enum class EMatch { EXACT, PREFIX };

  class CLock;

  CPackDirectory() = default;
  TErrorId Check(const u8* bytes, u32 packSize, u32 wantedCount);
  TErrorId BuildIndex(const u8* bytes, u16 step);
  // The position of the entry that matches key, or NONE; with name given, the
  // match's full name goes there. Names are not rebuilt during the scan.
  static u32 Locate(const u8* bytes, u32 usedLength, const TIndexRecord* records, u32 recordCount,
                    const char* key, u32 keyLength, EMatch match, TPackName* name);

  static constexpr u32 NONE = 0xFFFFFFFF;

  u32 block = 0;        // memory handle of the raw directory, owned
  u32 capacity = 0;     // bytes in the block
  u32 usedLength = 0;   // the checked entries end here
  u32 count = 0;
  u32 index = 0;        // memory handle of indexCount records, owned
  u32 indexCount = 0;
};

// The file service of one mounted pack: opens entries as read-only files, lists
// folders and answers existence queries. Paths are matched after upper-casing
// a-z and turning "/" into "\".
class CPackFS : public CFileService {
  ZV_CLASS(CPackFS, CFileService)

 public:
  CPackFS() = default;
  ~CPackFS() override;

  // Drops any previous pack, keeps file (owned from now on, also on failure),
  // reads the header and the directory. Returns the pack file's read error,
  // "Unknown error" for a wrong magic, INVALIDFORMAT for a directory that does
  // not fit the file or the directory's own rules, ALLOCFAIL.
  [[nodiscard]] TErrorId Mount(TFilePtr file);

  // Write modes give PFBADMODE; a missing name, a path over 255 characters or
  // a service without pack FILENOTFOUND. Entry files read through the pack
  // file: close them before the service goes.
  TFilePtr Open(const char* path, u16 mode, TErrorId* error) override;
  // Non-zero when an entry's name begins with path (so folders exist too).
  int Exists(const char* path) override;
  // Lists the folder named by directory (not a pattern). Files come with
  // attributes 0x01, each subfolder once with 0x11. The end of the listing,
  // and a folder without entries, answer FILENOTFOUND.
  [[nodiscard]] TErrorId FindFirst(TFindData& find, const char* directory) override;
  // ALLOCFAIL when the record holds no listing.
  [[nodiscard]] TErrorId FindNext(TFindData& find) override;
  [[nodiscard]] TErrorId FindClose(TFindData& find) override;
  // The entry's data offset inside the pack; FILENOTFOUND (offset 0) otherwise.
  [[nodiscard]] TErrorId GetEntryOffset(const char* path, u32* offset) override;

  CFile* GetPackFile() const { return file.get(); }
  const CPackDirectory* GetDirectory() const { return directory.get(); }

 private:
  friend TErrorId MountPackFile(TFilePtr file, const char* prefix);

  void Report(TFindData& find);

  TFilePtr file;
  std::unique_ptr<CPackDirectory> directory;
  char* mountPrefix = nullptr;  // the mount table's copy of the prefix, from GetDefaultPtrPool
};

// A read-only file over one entry's byte range of a pack file (not owned).
class CPackEntryFile : public CFile {
 public:
  CPackEntryFile(CFile* pack, u32 dataOffset, u32 dataSize);

  // At or past the end: EOF. A read that passes the end is cut with a done
  // counter and gives EOF without one.
  [[nodiscard]] TErrorId Read(void* buffer, u32 length, u32* done) override;
  [[nodiscard]] TErrorId Write(const void* buffer, u32 length, u32* done) override;
  // Positions past the end are accepted; a negative one (or one past 4 GiB)
  // gives "Unknown error" and leaves the position.
  [[nodiscard]] TErrorId Seek(i32 offset, u16 origin) override;
  u32 GetSize() override { return dataSize; }
  u32 GetPosition() override { return position; }
  [[nodiscard]] TErrorId Flush() override;
  [[nodiscard]] TErrorId Truncate() override;

 private:
  u32 dataOffset = 0;
  u32 dataSize = 0;
  u32 position = 0;
};

// Mounts file (a pack opened for reading; owned from the call on) under a copy
// of prefix. A null or unopened file gives "Unknown error"; a failed mount its
// error, with the pack file destroyed; ALLOCFAIL.
[[nodiscard]] TErrorId MountPackFile(TFilePtr file, const char* prefix);
// Unregisters and destroys the pack service registered under exactly prefix;
// any other service is left alone.
void UnmountPackFile(const char* prefix);
