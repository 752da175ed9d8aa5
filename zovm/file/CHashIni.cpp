#include "zovm/file/CHashIni.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "zovm/base/Assert.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CFile.h"

// A section: one record followed by its name and comment.
struct TIniSection {
  TIniSection* hashLink;
  TIniSection* next;
  TIniSection* prev;
  TIniKey* firstKey;
  TIniKey* lastKey;
  const char* name;  // the key of the section index
  u32 nameHash;      // NameHash(name), a part of every key's hash
};

// What the key index hashes and compares: the owning section and the name.
struct TIniKeyId {
  TIniSection* section;
  const char* name;
};

// A key or comment line: one record followed by its name, value and comment.
struct TIniKey {
  TIniKey* hashLink;
  TIniKey* next;
  TIniKey* prev;
  TIniKeyId id;  // the key of the key index
};

namespace {

constexpr u32 MAX_LINE = CHashIni::LINE_SIZE - 1;
constexpr u32 UNBOUNDED = 0xFFFFFFFFu;

const char* SectionComment(const TIniSection* section) { return section->name + std::strlen(section->name) + 1; }
const char* KeyValue(const TIniKey* key) { return key->id.name + std::strlen(key->id.name) + 1; }
const char* KeyComment(const TIniKey* key) {
  const char* value = KeyValue(key);
  return value + std::strlen(value) + 1;
}

// Every byte with "a".."z" folded to upper case.
constexpr std::array<u8, 256> UPPER_CASE = [] {
  std::array<u8, 256> table{};
  for (u32 c = 0; c < 256; ++c) table[c] = static_cast<u8>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return table;
}();

// The name hash: letters folded to upper case, characters as signed bytes,
// a sliding 32-bit window summed at every step and while it drains.
u32 NameHash(const char* text) {
  u32 window = 0;
  u32 sum = 0;
  for (const char* p = text; *p; ++p) {
    const u8 c = UPPER_CASE[static_cast<u8>(*p)];
    window = (window << 8) + static_cast<u32>(static_cast<i32>(static_cast<i8>(c)));
    sum += window;
  }
  while (window) {
    window <<= 8;
    sum += window;
  }
  return sum;
}

u32 HashSection(const void* key, u32 bucketCount) {
  return NameHash(*static_cast<const char* const*>(key)) % bucketCount;
}

i16 CompareSection(const void* key, const void* elementKey) {
  return StrICmp(*static_cast<const char* const*>(key), *static_cast<const char* const*>(elementKey));
}

u32 HashKey(const void* key, u32 bucketCount) {
  const auto* id = static_cast<const TIniKeyId*>(key);
  return (id->section->nameHash + NameHash(id->name)) % bucketCount;
}

i16 CompareKey(const void* key, const void* elementKey) {
  const auto* a = static_cast<const TIniKeyId*>(key);
  const auto* b = static_cast<const TIniKeyId*>(elementKey);
  if (a->section != b->section) return 1;
  return StrICmp(a->name, b->name);
}

// An index starts with at most the first of these bucket counts and steps
// up through them (primes, as the names' hash favours no bits) to its limit
// once it holds more entries than buckets.
constexpr u32 INDEX_BUCKET_STEPS[] = {61, 251, 1021, 4093, 16381, 65521, 262139, 1048573};

u32 FirstBucketCount(u32 limit) {
  if (limit == 0) return 1;
  return limit < INDEX_BUCKET_STEPS[0] ? limit : INDEX_BUCKET_STEPS[0];
}

// Past one entry per bucket, the next step below the limit, or the limit.
// Without memory for more buckets the index keeps those it has.
void GrowIndex(CHashTable& index, u32 limit) {
  const u32 buckets = index.GetBucketCount();
  if (buckets == 0 || buckets >= limit || index.GetCount() <= buckets) return;
  u32 next = limit;
  for (u32 step : INDEX_BUCKET_STEPS) {
    if (step > buckets && step < limit) {
      next = step;
      break;
    }
  }
  (void)index.Resize(next);
}

// The bytes before the first CR or LF of text (count when there is none).
u32 LineSpan(const char* text, u32 count) {
  const void* lineFeed = std::memchr(text, '\n', count);
  const u32 beforeFeed = lineFeed ? static_cast<u32>(static_cast<const char*>(lineFeed) - text) : count;
  const void* carriageReturn = std::memchr(text, '\r', beforeFeed);
  return carriageReturn ? static_cast<u32>(static_cast<const char*>(carriageReturn) - text) : beforeFeed;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Trims blanks and tabs in place; returns the new start.
char* TrimBlanks(char* text) {
  while (IsBlank(*text)) ++text;
  size_t length = std::strlen(text);
  while (length && IsBlank(text[length - 1])) --length;
  text[length] = 0;
  return text;
}

bool HasAny(const char* text, const char* forbidden) { return text && std::strpbrk(text, forbidden) != nullptr; }
u64 Length(const char* text) { return text ? std::strlen(text) : 0; }

// Collects output in a fixed buffer and writes it out in large pieces; the
// first write error is kept and later output dropped.
class CLineWriter {
 public:
  explicit CLineWriter(CFile& newFile) : file(newFile) {}
  void Put(const char* text) {
    for (size_t length = std::strlen(text); length && !error;) {
      if (used == sizeof(buffer)) Flush();
      const size_t count = std::min<size_t>(length, sizeof(buffer) - used);
      std::memcpy(buffer + used, text, count);
      used += static_cast<u32>(count);
      text += count;
      length -= count;
    }
  }
  TErrorId Finish() {
    Flush();
    return error;
  }

 private:
  void Flush() {
    if (!used || error) return;
    u32 done = 0;
    error = file.Write(buffer, used, &done);
    if (!error && done != used) error = ERR_WRITEFAIL;
    used = 0;
  }

  CFile& file;
  char buffer[4096];
  u32 used = 0;
  TErrorId error = nullptr;
};

// Writes " ;comment" after a line's content, dropping the blank when the line
// would not fit: a line read from a file fits without it.
void PutComment(CLineWriter& out, u64 contentLength, const char* comment) {
  out.Put(contentLength + 2 + std::strlen(comment) <= MAX_LINE ? " ;" : ";");
  out.Put(comment);
}

// Reads a decimal number like atoi, clamped to the i32 range.
i32 AtoiClamped(const char* text) {
  long value = std::strtol(text, nullptr, 10);
  if (value > 2147483647L) return 2147483647;
  if (value < -2147483647L - 1) return -2147483647 - 1;
  return static_cast<i32>(value);
}

// Reads count comma-separated numbers of the key's value.
TErrorId ReadNumbers(const CHashIni& ini, const char* section, const char* key, i32* numbers, u32 count) {
  const char* p = ini.GetString(section, key);
  if (!p) return ERR_NOTFOUND;
  for (u32 i = 0; i < count; ++i) {
    if (i) {
      p = std::strchr(p, ',');
      if (!p) return ERR_INVALIDFORMAT;
      ++p;
    }
    while (IsBlank(*p)) ++p;
    numbers[i] = AtoiClamped(p);
  }
  return nullptr;
}

}  // namespace

CHashIni::CHashIni(u32 sectionBuckets, u32 keyBuckets, CPtrPool* newPool, bool newOwnsPool)
    // Records are freed through the section and key lists (comment lines are in
    // no index), so the indexes destroy nothing themselves.
    : sectionIndex(FirstBucketCount(sectionBuckets), &HashSection, &CompareSection, nullptr,
                   offsetof(TIniSection, hashLink), offsetof(TIniSection, name)),
      keyIndex(FirstBucketCount(keyBuckets), &HashKey, &CompareKey, nullptr, offsetof(TIniKey, hashLink),
               offsetof(TIniKey, id)),
      sectionBucketLimit(sectionBuckets ? sectionBuckets : 1),
      keyBucketLimit(keyBuckets ? keyBuckets : 1),
      pool(newPool ? newPool : GetDefaultPtrPool()),
      ownsPool(newPool && newOwnsPool) {}

CHashIni::~CHashIni() {
  Clear();
  if (ownsPool) delete pool;
}

void CHashIni::Clear() {
  sectionIndex.Clear();
  keyIndex.Clear();
  for (TIniSection* section = firstSection; section;) {
    TIniSection* next = section->next;
    FreeSectionRecords(section);
    section = next;
  }
  firstSection = lastSection = nullptr;
}

void CHashIni::FreeSectionRecords(TIniSection* section) {
  for (TIniKey* key = section->firstKey; key;) {
    TIniKey* next = key->next;
    pool->Free(key);
    key = next;
  }
  pool->Free(section);
}

TErrorId CHashIni::Load(const char* path) {
  TErrorId error = nullptr;
  TFilePtr file(FileOpen(path, FILE_READ | FILE_SHARE_READ | FILE_SHARE_WRITE, &error));
  if (!file) return error ? error : ERR_FILE;
  return Read(file.get());
}

int CHashIni::PeekByte() {
  if (readPosition == readCount) {
    if (!readFile || !readBuffer || readError) return -1;
    u32 done = 0;
    TErrorId error = readFile->Read(readBuffer, READ_BUFFER_SIZE, &done);
    if (error && error != ERR_EOF) {
      readError = error;
      return -1;
    }
    readCount = done <= READ_BUFFER_SIZE ? done : 0;
    readPosition = 0;
    if (readCount == 0) return -1;
  }
  return static_cast<u8>(readBuffer[readPosition]);
}

bool CHashIni::ReadLine(char* line, char*& name, char*& value, char*& comment) {
  u32 length = 0;
  int c;
  while ((c = PeekByte()) == '\r' || c == '\n') ++readPosition;
  // The line's bytes are taken a window's run at a time, up to CR, LF or the
  // file's end.
  while (PeekByte() >= 0) {
    const char* run = readBuffer + readPosition;
    const u32 available = readCount - readPosition;
    const u32 span = LineSpan(run, available);
    const u32 room = MAX_LINE - length;
    if (span > room) {
      // A full line loses the character that did not fit; the rest is the next line.
      std::memcpy(line + length, run, room);
      length = MAX_LINE;
      readPosition += room + 1;
      break;
    }
    std::memcpy(line + length, run, span);
    length += span;
    readPosition += span;
    if (span < available) break;
  }
  line[length] = 0;
  const bool more = PeekByte() >= 0;

  comment = std::strchr(line, ';');
  if (comment) *comment++ = 0;
  value = std::strchr(line, '=');
  if (value) {
    *value = 0;
    value = TrimBlanks(value + 1);
  }
  name = TrimBlanks(line);
  return more;
}

TErrorId CHashIni::Read(CFile* file) {
  Clear();
  if (!file) return ERR_BADPARAMS;
  // The read window lives on the stack for the call, beside the line.
  char window[READ_BUFFER_SIZE];
  readBuffer = window;
  readFile = file;
  readCount = readPosition = 0;
  readError = nullptr;

  TErrorId result = nullptr;
  TIniSection* section = nullptr;
  char line[LINE_SIZE];
  bool more = true;
  while (more) {
    char* name = nullptr;
    char* value = nullptr;
    char* comment = nullptr;
    more = ReadLine(line, name, value, comment);
    if (readError) {
      result = readError;
      break;
    }
    const size_t length = std::strlen(name);
    if (!value && length >= 2 && name[0] == '[' && name[length - 1] == ']') {
      name[length - 1] = 0;
      section = MakeSection(name + 1, comment ? comment : "");
      if (!section) {
        result = ERR_ALLOCFAIL;
        break;
      }
      LinkSection(section, nullptr);
      continue;
    }
    // Lines before the first section, and lines with neither name nor comment,
    // are dropped.
    if (!section || (!*name && !comment)) continue;
    TIniKey* key = MakeKey(section, name, *name && value ? value : "", comment ? comment : "");
    if (!key) {
      result = ERR_ALLOCFAIL;
      break;
    }
    LinkKey(key, nullptr);
  }
  readBuffer = nullptr;
  readFile = nullptr;
  readCount = readPosition = 0;
  readError = nullptr;
  if (result) Clear();
  return result;
}

TErrorId CHashIni::Write(CFile* file) {
  if (!file) return ERR_BADPARAMS;
  CLineWriter out(*file);
  for (TIniSection* section = firstSection; section; section = section->next) {
    out.Put("[");
    out.Put(section->name);
    out.Put("]");
    const char* comment = SectionComment(section);
    if (*comment) PutComment(out, std::strlen(section->name) + 2, comment);
    out.Put("\r\n");
    for (TIniKey* key = section->firstKey; key; key = key->next) {
      if (!*key->id.name) {
        out.Put(";");
        out.Put(KeyComment(key));
      } else {
        const char* value = KeyValue(key);
        comment = KeyComment(key);
        u64 length = std::strlen(key->id.name) + 1 + std::strlen(value);
        // A key read from a full line without "=" would grow past the line
        // limit by its "=": leave it out, the key reads back the same.
        const bool equals = *value || length + (*comment ? 1 + std::strlen(comment) : 0) <= MAX_LINE;
        out.Put(key->id.name);
        if (equals) {
          out.Put("=");
          out.Put(value);
        } else {
          --length;
        }
        if (*comment) PutComment(out, length, comment);
      }
      out.Put("\r\n");
    }
    out.Put("\r\n");
  }
  return out.Finish();
}

TErrorId CHashIni::Save(const char* path) {
  if (!path) return ERR_BADPARAMS;
  const std::string target = path;
  const std::string temporary = target + ".tmp";
  const std::string backup = target + ".bak";
  {
    TErrorId error = nullptr;
    TFilePtr file(FileOpen(temporary.c_str(), FILE_WRITE | FILE_CREATE | FILE_TRUNCATE | FILE_SEQUENTIAL, &error));
    if (!file) return error ? error : ERR_FILE;
    error = Write(file.get());
    if (!error) error = file->Flush();
    file.reset();
    if (error) {
      (void)FileDelete(temporary.c_str());
      return error;
    }
  }
  // Renames never replace a file: move the old file aside first, and put it
  // back if the new one cannot take its place.
  const bool hadTarget = FileExists(target.c_str()) != 0;
  if (hadTarget) {
    if (FileExists(backup.c_str())) (void)FileDelete(backup.c_str());
    if (TErrorId error = FileRename(target.c_str(), backup.c_str())) {
      (void)FileDelete(temporary.c_str());
      return error;
    }
  }
  if (TErrorId error = FileRename(temporary.c_str(), target.c_str())) {
    if (hadTarget) (void)FileRename(backup.c_str(), target.c_str());
    (void)FileDelete(temporary.c_str());
    return error;
  }
  if (hadTarget) (void)FileDelete(backup.c_str());
  return nullptr;
}

TIniSection* CHashIni::FindSection(const char* section) const {
  if (!section) return nullptr;
  return static_cast<TIniSection*>(const_cast<CHashTable&>(sectionIndex).Find(&section));
}

TIniKey* CHashIni::FindKey(TIniSection* section, const char* key) const {
  if (!section || !key || !*key) return nullptr;
  const TIniKeyId id{section, key};
  return static_cast<TIniKey*>(const_cast<CHashTable&>(keyIndex).Find(&id));
}

const char* CHashIni::GetString(const char* section, const char* key) const {
  TIniKey* record = FindKey(FindSection(section), key);
  return record ? KeyValue(record) : nullptr;
}

TErrorId CHashIni::ReadString(const char* section, const char* key, char* buffer, u32 size) const {
  const char* value = GetString(section, key);
  if (!value) return ERR_NOTFOUND;
  if (!buffer || size == 0) return ERR_UNKNOWN;
  size_t length = std::strlen(value);
  if (size != UNBOUNDED && length > size - 1) length = size - 1;
  std::memcpy(buffer, value, length);
  buffer[length] = 0;
  return nullptr;
}

TErrorId CHashIni::GetInt(const char* section, const char* key, i32& out) const {
  const char* value = GetString(section, key);
  if (!value) return ERR_NOTFOUND;
  return ParseInt(value, out);
}

TErrorId CHashIni::ParseInt(const char* value, i32& out) {
  out = 0;
  const char* p = value;
  while (IsBlank(*p)) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  u32 base = 10;
  if (p[0] == '0' && p[1] == 'x') {
    base = 16;
    p += 2;
  }
  // 32-bit wrap-around arithmetic, as the value is a 32-bit word.
  u32 number = 0;
  TErrorId result = nullptr;
  for (; *p; ++p) {
    u32 digit;
    if (*p >= '0' && *p <= '9') digit = static_cast<u32>(*p - '0');
    else if (base == 16 && *p >= 'a' && *p <= 'f') digit = static_cast<u32>(*p - 'a' + 10);
    else if (base == 16 && *p >= 'A' && *p <= 'F') digit = static_cast<u32>(*p - 'A' + 10);
    else digit = base;
    if (digit >= base) {
      result = ERR_INVALIDFORMAT;
      break;
    }
    number = number * base + digit;
  }
  out = static_cast<i32>(negative ? 0u - number : number);
  return result;
}

TIniSection* CHashIni::GetNext(const TIniSection* section) { return section ? section->next : nullptr; }
TIniKey* CHashIni::GetNext(const TIniKey* key) { return key ? key->next : nullptr; }
TIniKey* CHashIni::GetSectionKeys(const TIniSection* section) { return section ? section->firstKey : nullptr; }
TIniKey* CHashIni::GetFirstKey(const char* section) const { return GetSectionKeys(FindSection(section)); }
const char* CHashIni::GetSectionName(const TIniSection* section) { return section ? section->name : nullptr; }
const char* CHashIni::GetKeyName(const TIniKey* key) { return key ? key->id.name : nullptr; }
const char* CHashIni::GetKeyValue(const TIniKey* key) { return key ? KeyValue(key) : nullptr; }

TIniSection* CHashIni::MakeSection(const char* name, const char* comment) {
  const u64 nameLength = std::strlen(name);
  const u64 commentLength = std::strlen(comment);
  const u64 size = sizeof(TIniSection) + nameLength + 1 + commentLength + 1;
  if (size > UNBOUNDED) return nullptr;
  void* block = pool->Alloc(static_cast<u32>(size));
  if (!block) return nullptr;
  auto* record = new (block) TIniSection{};
  char* texts = reinterpret_cast<char*>(record + 1);
  std::memcpy(texts, name, nameLength + 1);
  std::memcpy(texts + nameLength + 1, comment, commentLength + 1);
  record->name = texts;
  record->nameHash = NameHash(texts);
  if (sectionIndex.Add(record)) {
    pool->Free(record);
    return nullptr;
  }
  GrowIndex(sectionIndex, sectionBucketLimit);
  return record;
}

TIniKey* CHashIni::MakeKey(TIniSection* section, const char* name, const char* value, const char* comment) {
  const u64 nameLength = std::strlen(name);
  const u64 valueLength = std::strlen(value);
  const u64 commentLength = std::strlen(comment);
  const u64 size = sizeof(TIniKey) + nameLength + 1 + valueLength + 1 + commentLength + 1;
  if (size > UNBOUNDED) return nullptr;
  void* block = pool->Alloc(static_cast<u32>(size));
  if (!block) return nullptr;
  auto* record = new (block) TIniKey{};
  char* texts = reinterpret_cast<char*>(record + 1);
  std::memcpy(texts, name, nameLength + 1);
  std::memcpy(texts + nameLength + 1, value, valueLength + 1);
  std::memcpy(texts + nameLength + 1 + valueLength + 1, comment, commentLength + 1);
  record->id.section = section;
  record->id.name = texts;
  if (nameLength) {
    if (keyIndex.Add(record)) {
      pool->Free(record);
      return nullptr;
    }
    GrowIndex(keyIndex, keyBucketLimit);
  }
  return record;
}

void CHashIni::LinkSection(TIniSection* record, TIniSection* before) {
  record->next = before;
  record->prev = before ? before->prev : lastSection;
  (record->prev ? record->prev->next : firstSection) = record;
  (before ? before->prev : lastSection) = record;
}

void CHashIni::LinkKey(TIniKey* record, TIniKey* before) {
  TIniSection* section = record->id.section;
  record->next = before;
  record->prev = before ? before->prev : section->lastKey;
  (record->prev ? record->prev->next : section->firstKey) = record;
  (before ? before->prev : section->lastKey) = record;
}

void CHashIni::UnlinkKey(TIniKey* record) {
  TIniSection* section = record->id.section;
  (record->prev ? record->prev->next : section->firstKey) = record->next;
  (record->next ? record->next->prev : section->lastKey) = record->prev;
  record->next = record->prev = nullptr;
}

TIniSection* CHashIni::AddSection(const char* name, TIniSection* before) {
  if (!name || HasAny(name, "\r\n;=") || std::strlen(name) + 2 > MAX_LINE) return nullptr;
  TIniSection* record = MakeSection(name, "");
  if (record) LinkSection(record, before);
  return record;
}

TErrorId CHashIni::CheckKeyLine(const char* key, const char* value, const char* comment) {
  if (HasAny(key, "\r\n;=") || HasAny(value, "\r\n;") || HasAny(comment, "\r\n")) return ERR_BADPARAMS;
  // The shortest form of the line must fit: "key=value;comment" or ";comment".
  const u64 lineLength = *key ? Length(key) + 1 + Length(value) + (*comment ? 1 + Length(comment) : 0)
                              : 1 + Length(comment);
  return lineLength > MAX_LINE ? ERR_BUFFERTOOSMALL : nullptr;
}

TErrorId CHashIni::AddKey(const char* section, const char* key, const char* value, const char* comment,
                          TIniKey* before) {
  if (!section || !key) return ERR_BADPARAMS;
  if (!value || !*key) value = "";
  if (!comment) comment = "";
  if (TErrorId error = CheckKeyLine(key, value, comment)) return error;

  TIniSection* sectionRecord = FindSection(section);
  if (before && (!sectionRecord || before->id.section != sectionRecord)) return ERR_BADPARAMS;
  const bool newSection = !sectionRecord;
  if (newSection) {
    sectionRecord = AddSection(section, nullptr);
    if (!sectionRecord) return HasAny(section, "\r\n;=") || Length(section) + 2 > MAX_LINE ? ERR_BADPARAMS : ERR_ALLOCFAIL;
  }
  TIniKey* record = MakeKey(sectionRecord, key, value, comment);
  if (!record) {
    if (newSection) (void)DeleteSection(section);
    return ERR_ALLOCFAIL;
  }
  LinkKey(record, before);
  return nullptr;
}

TErrorId CHashIni::SetString(const char* section, const char* key, const char* value) {
  if (!section || !key || !value) return ERR_BADPARAMS;
  TIniSection* sectionRecord = FindSection(section);
  TIniKey* old = FindKey(sectionRecord, key);
  if (!old) return AddKey(section, key, value, nullptr, nullptr);
  if (TErrorId error = CheckKeyLine(old->id.name, value, KeyComment(old))) return error;
  // The index found the old record first, so Detach takes exactly that one.
  const TIniKeyId id = old->id;
  void* detached = nullptr;
  (void)keyIndex.Detach(&id, &detached);
  ZV_ASSERT(detached == old);
  // The new record keeps the old one's name, comment and place.
  TIniKey* record = MakeKey(sectionRecord, old->id.name, value, KeyComment(old));
  if (!record) {
    (void)keyIndex.Add(old);
    return ERR_ALLOCFAIL;
  }
  LinkKey(record, old->next);
  UnlinkKey(old);
  pool->Free(old);
  return nullptr;
}

TErrorId CHashIni::SetInt(const char* section, const char* key, i32 number) {
  char text[16];
  FastFormat(text, sizeof(text), "%d", number);
  return SetString(section, key, text);
}

TErrorId CHashIni::DeleteSection(const char* section) {
  TIniSection* record = FindSection(section);
  if (!record) return ERR_NOTFOUND;
  // Every named key leaves the index. Equal names in one section are all
  // removed, so it does not matter which of them each Detach takes.
  for (TIniKey* key = record->firstKey; key; key = key->next) {
    if (!*key->id.name) continue;
    const TIniKeyId id = key->id;
    void* detached = nullptr;
    (void)keyIndex.Detach(&id, &detached);
  }
  // The index found this record first, so Detach takes exactly this one.
  void* detached = nullptr;
  (void)sectionIndex.Detach(&record->name, &detached);
  ZV_ASSERT(detached == record);
  (record->prev ? record->prev->next : firstSection) = record->next;
  (record->next ? record->next->prev : lastSection) = record->prev;
  FreeSectionRecords(record);
  return nullptr;
}

TErrorId IniReadColor(const CHashIni& ini, const char* section, const char* key, u32& out) {
  i32 numbers[3];
  if (TErrorId error = ReadNumbers(ini, section, key, numbers, 3)) return error;
  out = static_cast<u32>(static_cast<u8>(numbers[0])) << 16 | static_cast<u32>(static_cast<u8>(numbers[1])) << 8 |
        static_cast<u32>(static_cast<u8>(numbers[2]));
  return nullptr;
}

TErrorId IniReadPair(const CHashIni& ini, const char* section, const char* key, i16& first, i16& second) {
  i32 numbers[2];
  if (TErrorId error = ReadNumbers(ini, section, key, numbers, 2)) return error;
  first = static_cast<i16>(numbers[0]);
  second = static_cast<i16>(numbers[1]);
  return nullptr;
}
