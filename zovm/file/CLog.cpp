#include "zovm/file/CLog.h"

#include <cstdio>
#include <map>

#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CFile.h"
#include "zovm/os/DebugOutput.h"

namespace {

constexpr u16 LOG_OPEN_MODE = FILE_WRITE | FILE_CREATE | FILE_TRUNCATE;  // 0x0E

// The process-wide log of GetLog.
CLog*& LogInstance() {
  static CLog* log = nullptr;
  return log;
}

// The last two characters each log wrote, for whether its next message must
// begin a line of its own. A log that wrote nothing stands at a line's start.
struct TLineEnd {
  char last = '\n';
  char beforeLast = 0;
};
std::map<const CLog*, TLineEnd>& LineEnds() {
  // Never destroyed: a log that a global holds may end after it at exit.
  static auto* ends = new std::map<const CLog*, TLineEnd>;
  return *ends;
}

}  // namespace

CLog::CLog() {
  // The indent prefix is one blank.
  MemSet(indent, ' ', INDENT_BUFFER_SIZE);
  indent[1] = 0;
}

CLog::~CLog() { LineEnds().erase(this); }

void CLog::WritePiece(const char* text) {
  const u32 length = StrLength(text);
  if (length > 0) {
    TLineEnd& end = LineEnds()[this];
    end.beforeLast = length >= 2 ? text[length - 2] : end.last;
    end.last = text[length - 1];
  }
  OsDebugOutput(text);
  if (file) {
    if (file->Write(text, StrLength(text), nullptr)) {
      OsDebugOutput("Cannot write to log file!");
      file.reset();
    }
  }
  if (--flushCountdown == 0) {
    flushCountdown = FLUSH_EVERY;
    // A failed flush is not the writers' concern; the next write reports.
    if (file) (void)file->Flush();
  }
  if (echo && !echoing) {
    echoing = true;
    echo(text);
    echoing = false;
  }
}

void CLog::Format(const char* format, va_list args) {
  // Longer texts are cut at the end of the buffer.
  std::vsnprintf(formatBuffer, FORMAT_BUFFER_SIZE, format ? format : "", args);
}

void CLog::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Format(format, args);
  va_end(args);
  WritePiece(formatBuffer);
}

void CLog::PrintLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Format(format, args);
  va_end(args);
  // A message that would continue a line (its caller wrote no separator
  // first) begins with the separator: two messages never run together. A
  // line already begun is the log's start, a line feed or the separator.
  const auto found = LineEnds().find(this);
  const bool lineBegun = found == LineEnds().end() || found->second.last == '\n' ||
                         (found->second.last == ' ' && found->second.beforeLast == '\n');
  if (!lineBegun) WritePiece(LOG_SEPARATOR);
  char* text = formatBuffer;
  char* feed = StrChr(text, '\n');
  if (!feed || feed[1] == 0) {
    WritePiece(text);
    return;
  }
  *feed = 0;
  WritePiece(text);
  WritePiece("\r\n");
  char* line = feed + 1;
  for (;;) {
    char* next = StrChr(line, '\n');
    if (next) *next = 0;
    WritePiece(indent);
    WritePiece(line);
    // The trailing line feed is dropped: the next message's separator starts
    // the new line.
    if (!next || next[1] == 0) return;
    WriteRaw("\r\n");
    line = next + 1;
  }
}

void CLog::WriteRaw(const char* text) { WritePiece(text ? text : ""); }

TErrorId CLog::Open(const char* path) {
  file.reset();
  if (!path) {
    OsDebugOutput("Cannot open log file");
    return ERR_OPENFAIL;
  }
  if (FileExists(path)) {
    u32 size = StrLength(path) + 20;
    auto* candidate = static_cast<char*>(GetDefaultPtrPool()->Alloc(size));
    if (!candidate) {
      OsDebugOutput("Problem with allocating memory");
      return ERR_OPENFAIL;
    }
    random.Randomize();
    // The first test is on the path itself, so at least one name is drawn.
    std::snprintf(candidate, size, "%s", path);
    u32 tries = 0;
    while (FileExists(candidate)) {
      // Every name taken would otherwise loop for ever.
      if (++tries > MAX_ROTATION_TRIES) {
        OsDebugOutput("Problem with FileRename");
        GetDefaultPtrPool()->Free(candidate);
        return ERR_OPENFAIL;
      }
      std::snprintf(candidate, size, "%s_%d", path, static_cast<int>(random.Range(1000, 9999)));
    }
    TErrorId renamed = FileRename(path, candidate);
    GetDefaultPtrPool()->Free(candidate);
    if (renamed) {
      OsDebugOutput("Problem with FileRename");
      return ERR_OPENFAIL;
    }
  }
  TErrorId error = nullptr;
  TFilePtr opened = FileOpen(path, LOG_OPEN_MODE, &error);
  if (error || !opened) {
    OsDebugOutput("Cannot open log file");
    return ERR_OPENFAIL;
  }
  file = std::move(opened);
  return nullptr;
}

CLog& GetLog() {
  CLog*& log = LogInstance();
  if (!log) log = new CLog();
  return *log;
}

void DestroyLog() {
  CLog*& log = LogInstance();
  delete log;
  log = nullptr;
}

void DebugTrace(const char* format, ...) {
  // The trace points format their text and keep nothing.
  char scratch[CLog::FORMAT_BUFFER_SIZE];
  va_list args;
  va_start(args, format);
  if (format) std::vsnprintf(scratch, sizeof(scratch), format, args);
  va_end(args);
}
