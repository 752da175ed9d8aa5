#pragma once

#include <string>

#include "zovm/base/CObject.h"
#include "zovm/file/CFile.h"

// File and folder utilities over the global file API, so they work on every
// mounted service. Paths use "/".

// Copies a file in chunks of at most largestChunk bytes (the source size
// when smaller). The open errors, ALLOCFAIL, or the first read or write error.
[[nodiscard]] TErrorId FileCopy(const char* source, const char* target, u32 largestChunk);
// Creates the target folder (its error when it exists already) and copies
// the source folder's files into it; with recursive, its folders too.
// BUFFERTOOSMALL for paths of 1023 characters or more. An entry that resolves
// outside the source folder (a symbolic link) is left out.
[[nodiscard]] TErrorId CopyTree(const char* source, const char* target, bool recursive);
// Deletes the folder's files; with recursive, its folders and their content;
// with removeItself, then the folder. Symbolic links are deleted as files,
// never followed.
[[nodiscard]] TErrorId DeleteTree(const char* directory, bool removeItself, bool recursive);
// 1 when the path names a folder ("maps" and "maps/" alike); an empty path
// counts as existing.
int DirExists(const char* path);

// "*" matches any run, "?" one character, letters compare without case. A
// "*" before more pattern never matches an empty rest ("*.*" needs a ".").
int WildcardMatch(const char* name, const char* pattern);
// The signed decimal text of value in buffer (12 bytes suffice); answers buffer.
char* IntToStr(i32 value, char* buffer);
// The leading decimal number of text (blanks skipped, optional sign); 0
// without digits; clamped to the i32 range.
i32 StrToInt(const char* text);

inline constexpr u32 WALKER_PATTERN_SIZE = 128;
inline constexpr u32 WALKER_PATH_SIZE = 501;

// A walk through a folder tree, depth first, every entry once. After the
// constructor and each Next that answered 1, GetPath, GetRecord and
// IsMatched describe the current entry. A listing ends with NOMOREFILES on
// disk and FILENOTFOUND in packs: both end a level.
class CDirWalker {
 public:
  // A negative depth limit counts as 0: only the root's entries.
  CDirWalker(const char* root, const char* pattern, bool includeDirectories, i16 depthLimit);
  ~CDirWalker();
  CDirWalker(const CDirWalker&) = delete;
  CDirWalker& operator=(const CDirWalker&) = delete;

  // 1 when it moved to another entry; 0 at the end or on an error.
  int Next();

  const char* GetPath() const { return path.c_str(); }
  const TFindData* GetRecord() const { return current; }
  bool IsMatched() const { return matched; }
  bool IsDone() const { return done; }
  // Why the walk ended; NOMOREFILES when the root had no entries.
  TErrorId GetError() const { return error; }
  i16 GetLevel() const { return level; }

 private:
  void Show();
  static bool IsEnd(TErrorId err) { return err == ERR_NOMOREFILES || err == ERR_FILENOTFOUND; }

  TFindData* records = nullptr;
  i16 level = 0;
  i16 depthLimit = 0;
  bool done = false;
  bool includeDirectories = false;
  char pattern[WALKER_PATTERN_SIZE] = {};
  std::string path;
  u32 directoryLength = 0;
  u32 rootLength = 0;
  TFindData* current = nullptr;
  bool matched = false;
  TErrorId error = nullptr;
};
