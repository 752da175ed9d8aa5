#pragma once

#include <string>
#include <vector>

#include "zovm/base/CObject.h"

class CFile;

// Indented, sectioned trace text for diagnosing the simulation. Sections
// (CDebugLogSection) indent their lines by two blanks each; a section that
// closes after an inner one writes a line "}" at its own indent.
class CDebugLog {
 public:
  static constexpr u32 LINE_SIZE = 1024;

  CDebugLog() = default;
  virtual ~CDebugLog() = default;
  CDebugLog(const CDebugLog&) = delete;
  CDebugLog& operator=(const CDebugLog&) = delete;

  // When enabled: two blanks per open section, then the message (printf
  // rules), cut to LINE_SIZE - 1 bytes, handed to Write.
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  virtual void DeleteFile() = 0;
  virtual void Write(const char* text) = 0;

  u8 enabled = 0;
  i32 depth = 0;
  bool closingBrace = false;
};

// One open section of a log for a scope.
class CDebugLogSection {
 public:
  explicit CDebugLogSection(CDebugLog& log);
  ~CDebugLogSection();
  CDebugLogSection(const CDebugLogSection&) = delete;
  CDebugLogSection& operator=(const CDebugLogSection&) = delete;

 private:
  CDebugLog& log;
};

// A log appending every line to its own text file (through the file API).
class CFileDebugLog : public CDebugLog {
 public:
  static constexpr u32 PATH_SIZE = 257;

  // The path is copied (cut to 256 characters).
  explicit CFileDebugLog(const char* path);

  void DeleteFile() override;
  // Opens the file (made when missing), appends the text unchanged and
  // closes it; a file that cannot be opened loses the line.
  void Write(const char* text) override;
  const char* GetPath() const { return path; }

 private:
  char path[PATH_SIZE] = {};
};

// The last `capacity` formatted lines, oldest first.
class CRingLog {
 public:
  static constexpr u32 LINE_SIZE = 16384;

  explicit CRingLog(u32 capacity);

  // Formats with FastFormat (cut to LINE_SIZE - 1 bytes) and stores the line,
  // overwriting the oldest when full.
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Clear();
  // Writes the lines' characters oldest first; the first write error.
  [[nodiscard]] TErrorId WriteTo(CFile& file) const;
  u32 GetCount() const { return count; }

 private:
  std::vector<std::string> lines;
  u32 capacity = 0;
  u32 start = 0;
  u32 count = 0;
};
