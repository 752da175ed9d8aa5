#include "zovm/file/MapSymbols.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "zovm/base/CFixedSizePool.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/SafeFormat.h"
#include "zovm/base/Sort.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CFile.h"

char g_pMapFileLocation[SYM_PATH_SIZE] = {};

namespace {

// Records come in blocks of 14 KB: a map of a few symbols does not set up
// (and thread a free list through) room for a thousand.
constexpr u32 RECORDS_PER_BLOCK = 64;
constexpr char HEADER_PUBLIC[] = "  Address ";
constexpr char HEADER_STATIC[] = " Static symbols";

// The process-wide table: records in a pool, and the array sorted by address.
struct TSymbolTable {
  CFixedSizePool* pool = nullptr;
  TSymbol* head = nullptr;
  TSymbol** sorted = nullptr;
  u32 count = 0;
  u64 bias = 0;
};
TSymbolTable g_Symbols;

// Lines of a file read through windows at increasing offsets (ReadAt). A
// carriage return and a line feed, in either order, make one break.
class CLineReader {
 public:
  explicit CLineReader(CFile& source) : file(source) {}

  // The next line without its break, or null at the end of the file (with a
  // read failure in error).
  const char* Next(u32& length, TErrorId& error) {
    error = nullptr;
    u32 end = used;
    for (;;) {
      end = FindBreak(end);
      if (end < filled || end - used >= SYM_LINE_SIZE || atEnd) break;
      end -= used;
      if (!Refill(error)) return nullptr;
    }
    if (used == filled) return nullptr;  // at the end
    if (end - used > SYM_LINE_SIZE) end = used + SYM_LINE_SIZE;
    length = end - used;
    MemCopy(line, buffer + used, length);
    line[length] = 0;
    used = end;
    if (used < filled && IsBreak(buffer[used])) {
      const char first = buffer[used++];
      if (used == filled && !atEnd && !Refill(error)) return nullptr;
      if (used < filled && IsBreak(buffer[used]) && buffer[used] != first) ++used;
    }
    return line;
  }

 private:
  static bool IsBreak(char c) { return c == '\r' || c == '\n'; }

  // The first break at or after from, else filled.
  u32 FindBreak(u32 from) const {
    if (from >= filled) return filled;
    const char* start = buffer + from;
    const size_t span = filled - from;
    const void* feed = std::memchr(start, '\n', span);
    const size_t feedAt = feed ? static_cast<size_t>(static_cast<const char*>(feed) - start) : span;
    const void* ret = std::memchr(start, '\r', feedAt);
    const size_t at = ret ? static_cast<size_t>(static_cast<const char*>(ret) - start) : feedAt;
    return from + static_cast<u32>(at);
  }

  // Moves the unread bytes to the front and reads more behind them; false
  // only on a read failure.
  bool Refill(TErrorId& error) {
    const u32 rest = filled - used;
    MemMove(buffer, buffer + used, rest);
    used = 0;
    filled = rest;
    // A memory file refuses positions at its end: stop there without asking.
    if (offset >= file.GetSize()) {
      atEnd = true;
      return true;
    }
    u32 done = 0;
    const u32 wanted = CAPACITY - filled;
    error = file.ReadAt(buffer + filled, offset, wanted, &done);
    // Disk files answer a short read with EOF: the bytes read still count.
    if (error == ERR_EOF) error = nullptr;
    if (error) return false;
    offset += done;
    filled += done;
    if (done < wanted) atEnd = true;
    return true;
  }

  static constexpr u32 CAPACITY = 2 * (SYM_LINE_SIZE + 1);
  CFile& file;
  // Neither is cleared: only [used, filled) of the buffer and the line up to
  // its terminator are ever read.
  char buffer[CAPACITY];
  char line[SYM_LINE_SIZE + 1];
  u32 offset = 0;
  u32 used = 0;
  u32 filled = 0;
  bool atEnd = false;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void SkipBlanks(const char*& p) {
  while (IsBlank(*p)) ++p;
}

// Digit values by character, -1 for the others.
constexpr std::array<i8, 256> HEX_VALUES = [] {
  std::array<i8, 256> values{};
  values.fill(-1);
  for (int c = 0; c < 10; ++c) values['0' + c] = static_cast<i8>(c);
  for (int c = 0; c < 6; ++c) values['a' + c] = values['A' + c] = static_cast<i8>(10 + c);
  return values;
}();

int HexValue(char c) { return HEX_VALUES[static_cast<u8>(c)]; }

// At least one hexadecimal digit, and no more than the value's bits hold.
bool ReadHex(const char*& p, u64& value, u32 maxDigits) {
  value = 0;
  u32 n = 0;
  for (int digit; (digit = HexValue(*p)) >= 0; ++p) {
    if (++n > maxDigits) return false;
    value = value << 4 | static_cast<u64>(digit);
  }
  return n > 0;
}

// Copies up to the next blank (name) or to the end (object), at most
// size - 1 characters; the rest of the token is skipped.
void CopyToken(const char*& p, char* out, u32 size, bool toEnd) {
  const char* start = p;
  if (toEnd) {
    p += std::strlen(p);
  } else {
    p += std::strcspn(p, " \t");
  }
  u32 n = std::min(static_cast<u32>(p - start), size - 1);
  std::memcpy(out, start, n);
  if (toEnd) {
    while (n > 0 && IsBlank(out[n - 1])) --n;
  }
  out[n] = 0;
}

bool ParseSymbolLine(const char* p, TSymbol& symbol) {
  u64 value = 0;
  SkipBlanks(p);
  if (!ReadHex(p, value, 8)) return false;
  symbol.section = static_cast<u32>(value);
  SkipBlanks(p);
  if (*p++ != ':') return false;
  if (!ReadHex(p, value, 8)) return false;
  symbol.offset = static_cast<u32>(value);
  SkipBlanks(p);
  CopyToken(p, symbol.name, SYM_NAME_SIZE, false);
  if (!symbol.name[0]) return false;
  SkipBlanks(p);
  if (!ReadHex(p, symbol.address, 16)) return false;
  for (int i = 0; i < 5; ++i) {
    if (!*p++) return false;
  }
  SkipBlanks(p);
  CopyToken(p, symbol.object, SYM_OBJECT_SIZE, true);
  return true;
}

i16 CompareSymbols(const void* a, const void* b) {
  const u64 x = (*static_cast<TSymbol* const*>(a))->address;
  const u64 y = (*static_cast<TSymbol* const*>(b))->address;
  return x < y ? -1 : x > y ? 1 : 0;
}

i16 CompareAddress(const void* key, const void* record) {
  const u64 x = *static_cast<const u64*>(key);
  const u64 y = (*static_cast<TSymbol* const*>(record))->address;
  return x < y ? -1 : x > y ? 1 : 0;
}

TErrorId BuildSortedArray() {
  if (g_Symbols.count == 0) return nullptr;
  void* block = GetDefaultPtrPool()->Alloc(g_Symbols.count * static_cast<u32>(sizeof(TSymbol*)));
  if (!block) return ERR_ALLOCFAIL;
  g_Symbols.sorted = static_cast<TSymbol**>(block);
  u32 i = 0;
  for (TSymbol* s = g_Symbols.head; s; s = s->next) g_Symbols.sorted[i++] = s;
  QuickSort(g_Symbols.sorted, sizeof(TSymbol*), g_Symbols.count, CompareSymbols);
  return nullptr;
}

TErrorId LoadLines(CFile& file) {
  // The reader holds 30 KB of windows: keep it off the stack.
  std::unique_ptr<CLineReader> reader(new (std::nothrow) CLineReader(file));
  if (!reader) return ERR_ALLOCFAIL;
  TErrorId result = nullptr;
  enum { OUTSIDE, SKIP_ONE, INSIDE } state = OUTSIDE;
  for (;;) {
    u32 length = 0;
    TErrorId readError = nullptr;
    const char* line = reader->Next(length, readError);
    if (!line) {
      result = readError;
      break;
    }
    if (state == SKIP_ONE) {
      state = INSIDE;
      continue;
    }
    if (state == INSIDE) {
      if (length == 0) {
        state = OUTSIDE;
        continue;
      }
      TSymbol parsed;
      if (!ParseSymbolLine(line, parsed)) {
        result = ERR_UNKNOWN;
        break;
      }
      void* element = g_Symbols.pool->Alloc(sizeof(TSymbol));
      if (!element) {
        result = ERR_ALLOCFAIL;
        break;
      }
      TSymbol* record = new (element) TSymbol(parsed);
      record->next = g_Symbols.head;
      g_Symbols.head = record;
      ++g_Symbols.count;
      continue;
    }
    if ((length >= sizeof(HEADER_PUBLIC) - 1 && MemICompare(line, HEADER_PUBLIC, sizeof(HEADER_PUBLIC) - 1) == 0) ||
        (length >= sizeof(HEADER_STATIC) - 1 && MemICompare(line, HEADER_STATIC, sizeof(HEADER_STATIC) - 1) == 0)) {
      state = SKIP_ONE;
    }
  }
  return result;
}

}  // namespace

TErrorId SymLoadMapFile(const char* path) {
  SymRelease();
  TErrorId error = nullptr;
  TFilePtr file = FileOpen(path, FILE_MODE_READ_SHARED, &error);
  if (!file) return error ? error : ERR_OPENFAIL;
  if (error) return error;
  return SymLoadMap(*file);
}

TErrorId SymLoadMap(CFile& file) {
  SymRelease();
  g_Symbols.pool = new (std::nothrow) CFixedSizePool();
  if (!g_Symbols.pool) return ERR_ALLOCFAIL;
  g_Symbols.pool->SetParams(sizeof(TSymbol), RECORDS_PER_BLOCK);
  TErrorId error = LoadLines(file);
  if (!error) error = BuildSortedArray();
  if (error) SymRelease();
  return error;
}

void SymSetLoadBias(u64 bias) { g_Symbols.bias = bias; }

const TSymbol* SymFind(u64 address) {
  if (!g_Symbols.sorted || address < g_Symbols.bias) return nullptr;
  const u64 key = address - g_Symbols.bias;
  const u32 count = g_Symbols.count;
  const u32 at = BinarySearch(g_Symbols.sorted, sizeof(TSymbol*), count, &key, CompareAddress);
  if (at < count && g_Symbols.sorted[at]->address == key) return g_Symbols.sorted[at];
  if (at == 0 || at >= count) return nullptr;
  return g_Symbols.sorted[at - 1];
}

void SymUndecorate(const char* name, char* out, u32 size) {
  if (!size) return;
  // Only decorated C++ names ("?...") carry a class; "_F@8" is a C name with
  // its argument bytes.
  const bool decorated = name[0] == '?';
  const char* p = decorated ? name + 1 : name;
  const char* at = StrChr(p, '@');
  const u32 functionLength = at ? static_cast<u32>(at - p) : StrLength(p);
  const char* classStart = nullptr;
  u32 classLength = 0;
  if (decorated && at && at[1] && at[1] != '@') {
    classStart = at + 1;
    const char* classEnd = StrChr(classStart, '@');
    classLength = classEnd ? static_cast<u32>(classEnd - classStart) : StrLength(classStart);
    if (classLength + 10 >= size) classStart = nullptr;
  }
  if (classStart) {
    SafeFormat(out, size, "%.*s::%.*s", static_cast<int>(classLength), classStart, static_cast<int>(functionLength), p);
  } else {
    SafeFormat(out, size, "%.*s", static_cast<int>(functionLength), p);
  }
}

TErrorId SymFormat(u64 address, const TSymbol* record, char* text, u32 size, TSymStart start) {
  if (!record || record->section != 1) return ERR_UNKNOWN;
  const u64 mapAddress = address - g_Symbols.bias;
  if (mapAddress == record->address && start == TSymStart::REFUSE) return ERR_UNKNOWN;
  char name[SYM_NAME_SIZE];
  SymUndecorate(record->name, name, sizeof(name));
  SafeFormat(text, size, "%08llx %s+0x%04llx (%s)", static_cast<unsigned long long>(address), name,
             static_cast<unsigned long long>(mapAddress - record->address), record->object);
  return nullptr;
}

void SymRelease() {
  if (g_Symbols.sorted) GetDefaultPtrPool()->Free(g_Symbols.sorted);
  g_Symbols.sorted = nullptr;
  delete g_Symbols.pool;
  g_Symbols.pool = nullptr;
  g_Symbols.head = nullptr;
  g_Symbols.count = 0;
}

u32 SymCount() { return g_Symbols.sorted ? g_Symbols.count : 0; }
