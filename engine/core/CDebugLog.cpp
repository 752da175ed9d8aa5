#include "engine/core/CDebugLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "zovm/base/Strings.h"
#include "zovm/file/CFile.h"
#include "zovm/base/SyncGuard.h"

void CDebugLog::Printf(const char* format, ...) {
  if (!enabled) return;
  char line[LINE_SIZE] = {};
  const u32 indent = depth > 0 ? static_cast<u32>(std::min<i64>(i64{depth} * 2, LINE_SIZE - 1)) : 0;
  std::memset(line, ' ', indent);
  va_list args;
  va_start(args, format);
  std::vsnprintf(line + indent, LINE_SIZE - indent, format, args);
  va_end(args);
  Write(line);
}

CDebugLogSection::CDebugLogSection(CDebugLog& owner) : log(owner) {
  ++log.depth;
  log.closingBrace = false;
}

CDebugLogSection::~CDebugLogSection() {
  if (log.closingBrace) log.Printf("}\n");
  --log.depth;
  if (log.depth < 0) log.Printf("** error-debug_log : section sequence mismatch! **\n");
  log.closingBrace = log.depth > 0;
}

CFileDebugLog::CFileDebugLog(const char* target) {
  if (target) std::snprintf(path, sizeof path, "%s", target);
}

void CFileDebugLog::DeleteFile() { (void)FileDelete(path); }

void CFileDebugLog::Write(const char* text) {
  if (!text || !*path) return;
  TFilePtr file(FileOpen(path, FILE_WRITE | FILE_SHARE_READ));
  if (!file) file = FileOpen(path, FILE_WRITE | FILE_CREATE | FILE_SHARE_READ);
  if (!file) return;
  if (file->Seek(0, SEEK_FROM_END)) return;
  (void)file->Write(text, StrLength(text), nullptr);
}

// The lines are made as the ring first fills: a long ring costs nothing at start-up.
CRingLog::CRingLog(u32 size) : capacity(size) {}

void CRingLog::Printf(const char* format, ...) {
  if (capacity == 0) return;
  // On the stack, and assigned into the slot's string, whose storage is
  // reused once the ring has wrapped: a line costs no allocation then.
  char buffer[LINE_SIZE];
  buffer[0] = 0;
  va_list args;
  va_start(args, format);
  FastFormatV(buffer, LINE_SIZE, format, args);
  va_end(args);
  const u32 slot = (start + count) % capacity;
  if (slot == lines.size()) {
    lines.emplace_back(buffer);
  } else {
    lines[slot].assign(buffer);
  }
  if (count < capacity) {
    ++count;
  } else {
    start = (start + 1) % capacity;
  }
}

void CRingLog::Clear() {
  start = 0;
  count = 0;
  for (std::string& line : lines) line.clear();
}

TErrorId CRingLog::WriteTo(CFile& file) const {
  for (u32 i = 0; i < count; ++i) {
    const std::string& line = lines[(start + i) % capacity];
    if (line.empty()) continue;
    if (TErrorId err = file.Write(line.data(), static_cast<u32>(line.size()), nullptr)) return err;
  }
  return nullptr;
}
