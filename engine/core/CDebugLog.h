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

// The last `capacity` lines, oldest first. A line is either formatted when it
// is written (Printf) or kept raw, as its format and one argument, and
// formatted only when the ring is read: the same text, at the cost of a few
// stores per line, for traces written far more often than they are read.
class CRingLog {
 public:
  static constexpr u32 LINE_SIZE = 16384;
  // Texts shorter than this are kept raw by RecordText; longer ones are
  // formatted at once.
  static constexpr u32 RAW_TEXT_SIZE = 24;

  explicit CRingLog(u32 capacity);

  // Formats with FastFormat (cut to LINE_SIZE - 1 bytes) and stores the line,
  // overwriting the oldest when full.
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The line Printf(format, value) makes, kept raw: format must take exactly
  // one int and must outlive the ring (a string literal).
  void RecordInt(const char* format, i32 value) {
    if (capacity == 0) return;
    TLine& line = lines[NextSlot()];
    line.format = format;
    line.value = value;
    line.kind = TKind::INT;
  }
  // The line Printf(format, text) makes (null text as ""): format must take
  // exactly one string and outlive the ring; the text is copied.
  void RecordText(const char* format, const char* text);
  void Clear();
  // Writes the lines' characters oldest first; the first write error.
  [[nodiscard]] TErrorId WriteTo(CFile& file) const;
  u32 GetCount() const { return count; }
  // The text of line at (0 = the oldest); empty past the count.
  std::string GetLine(u32 at) const;

 private:
  enum class TKind : u8 { TEXT, INT, RAW_TEXT };
  // A slot of the ring, 16 bytes: a TEXT line's characters are in texts and
  // a RAW_TEXT line's argument in raws, at the same index, so that an int
  // line touches only this.
  struct TLine {
    const char* format = nullptr;
    i32 value = 0;
    TKind kind = TKind::TEXT;
  };
  struct TRawText {
    char text[RAW_TEXT_SIZE] = {};
  };
  // The index of the slot the next line goes into; the oldest is overwritten
  // when full.
  u32 NextSlot() {
    u32 at = start + count;
    if (at >= capacity) at -= capacity;
    if (count < capacity) {
      ++count;
      if (at == lines.size()) {
        lines.emplace_back();
        raws.emplace_back();
        texts.emplace_back();
      }
    } else if (++start == capacity) {
      start = 0;
    }
    return at;
  }
  // The text of slot at: *text points into buffer (LINE_SIZE bytes) or at
  // the stored text; answers its length.
  u32 Render(u32 at, char* buffer, const char** text) const;

  std::vector<TLine> lines;
  std::vector<TRawText> raws;
  std::vector<std::string> texts;
  u32 capacity = 0;
  u32 start = 0;
  u32 count = 0;
};
