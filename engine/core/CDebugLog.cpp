/*
 * Implements two trace logs. One indents each line by the depth of the open sections and passes it
 * to a virtual Write, which for the file version opens the file anew for each text. The other is a
 * ring in memory that keeps the latest lines, some as unformatted arguments; Render turns a slot
 * into text for both WriteTo and GetLine.
 */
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
  // Doubled in 64 bits so that a large depth cannot overflow, and held to LINE_SIZE - 1 to leave
  // room for the ending zero. Depth 3 gives 6 blanks, a negative depth none.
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
  // Written before depth drops, so that the brace gets the indent of this section's own lines.
  if (log.closingBrace) log.Printf("}\n");
  --log.depth;
  if (log.depth < 0) log.Printf("** error-debug_log : section sequence mismatch! **\n");
  // Tells the enclosing section that it held an inner one; at depth 0 there is none to tell.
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
  // If the end cannot be reached the text is dropped, as it would otherwise land over earlier
  // lines.
  if (file->Seek(0, SEEK_FROM_END)) return;
  (void)file->Write(text, StrLength(text), nullptr);
}

// The slots are made as the ring first fills: a long ring costs nothing at start-up.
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
  const u32 at = NextSlot();
  lines[at].kind = TKind::TEXT;
  texts[at].assign(buffer);
}

void CRingLog::RecordText(const char* format, const char* text) {
  if (capacity == 0) return;
  if (!text) text = "";
  const size_t length = std::strlen(text);
  // The limit includes the ending zero: 23 characters still fit the raw slot, 24 go through
  // Printf.
  if (length >= RAW_TEXT_SIZE) {
    Printf(format, text);
    return;
  }
  const u32 at = NextSlot();
  lines[at].kind = TKind::RAW_TEXT;
  lines[at].format = format;
  std::memcpy(raws[at].text, text, length + 1);
}

// Stored text is returned in place, so the pointer holds only until the ring or the buffer
// changes.
u32 CRingLog::Render(u32 at, char* buffer, const char** text) const {
  const TLine& line = lines[at];
  switch (line.kind) {
    case TKind::INT:
      FastFormat(buffer, LINE_SIZE, line.format, line.value);
      break;
    case TKind::RAW_TEXT:
      FastFormat(buffer, LINE_SIZE, line.format, raws[at].text);
      break;
    case TKind::TEXT:
      *text = texts[at].c_str();
      return static_cast<u32>(texts[at].size());
  }
  *text = buffer;
  return static_cast<u32>(std::strlen(buffer));
}

// Keeps the slots and reuses them from index 0; NextSlot adds more once they run out.
void CRingLog::Clear() {
  start = 0;
  count = 0;
  for (TLine& line : lines) line.kind = TKind::TEXT;
  for (std::string& text : texts) text.clear();
}

TErrorId CRingLog::WriteTo(CFile& file) const {
  std::vector<char> buffer(LINE_SIZE);
  for (u32 i = 0; i < count; ++i) {
    const char* text = nullptr;
    // With capacity 4 and start 3, a full ring is read in the order 3, 0, 1, 2.
    const u32 length = Render((start + i) % capacity, buffer.data(), &text);
    if (length == 0) continue;
    if (TErrorId err = file.Write(text, length, nullptr)) return err;
  }
  return nullptr;
}

std::string CRingLog::GetLine(u32 at) const {
  if (at >= count) return {};
  std::vector<char> buffer(LINE_SIZE);
  const char* text = nullptr;
  const u32 length = Render((start + at) % capacity, buffer.data(), &text);
  return std::string(text, length);
}
