#pragma once

#include <cstdarg>

#include "zovm/base/CObject.h"
#include "zovm/base/Random.h"
#include "zovm/file/CFile.h"

class CFile;

// Callers begin each message with this separator, so every message starts on a
// new line with one blank.
inline constexpr char LOG_SEPARATOR[] = "\r\n ";

// The process-wide debug log. Every piece of text goes to the debugger output
// and, once Open succeeded, to the log file. The log never reports a failure to
// its writers: when the file cannot be written it goes on with the debugger
// output alone. It takes no lock of its own.
class CLog {
 public:
  static constexpr u32 FORMAT_BUFFER_SIZE = 16384;
  static constexpr u32 INDENT_BUFFER_SIZE = 132;
  static constexpr u32 FLUSH_EVERY = 10;
  // How many names an old log may try before Open gives up.
  static constexpr u32 MAX_ROTATION_TRIES = 100000;

  CLog();
  ~CLog();
  CLog(const CLog&) = delete;
  CLog& operator=(const CLog&) = delete;

  // Closes an open file, moves an existing file of that name aside to
  // path + "_" + a number from 1000 to 9999 that no file uses, and opens the
  // path afresh. 0 or OPENFAIL; after a failure the log has no file.
  [[nodiscard]] TErrorId Open(const char* path);
  // Formats (printf rules, cut to the format buffer) and writes one piece.
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Formats and writes line by line, with "\r\n" and the indent prefix
  // between lines; a trailing line feed is dropped.
  void PrintLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void WriteRaw(const char* text);

  bool HasFile() const { return file != nullptr; }
  u32 GetFlushCountdown() const { return flushCountdown; }

  // Callers test it before composing an optional message.
  u8 enabled = 1;
  // Also sees every piece written (the game's message console shows them);
  // what it writes to the log itself is not echoed again. Null: none.
  void (*echo)(const char* piece) = nullptr;

 private:
  void WritePiece(const char* text);
  void Format(const char* format, va_list args);

  char formatBuffer[FORMAT_BUFFER_SIZE] = {};
  char indent[INDENT_BUFFER_SIZE] = {};
  CCrtRandom random;
  TFilePtr file;
  u32 flushCountdown = FLUSH_EVERY;
  bool echoing = false;
};

// The process-wide log, made at the first call.
CLog& GetLog();
// Destroys the process-wide log (closing its file); the start-up calls it at
// the very end of the run. A later GetLog makes a new one.
void DestroyLog();

// The trace entry point: formats the text and keeps nothing.
void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
