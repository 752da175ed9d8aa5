/*
 * Loads translations from XML and answers key lookups, optionally with a context, and builds
 * formatted texts from them. The parser's start-element callback stores each translation once in a
 * deque and enters its index under the exact and the lower-cased key; Translate turns the index
 * back into a pointer. FormatArgs runs on top of Translate, for the format and for its text
 * arguments alike. A load must succeed before Translate looks anything up, and a failed load also
 * drops what earlier loads entered.
 */
#include "engine/core/CTranslationTable.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/CMissingTranslationLog.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr char ENTRY_ELEMENT[] = "translationtableentry";
constexpr char TEXT_ATTRIBUTE[] = "text";
constexpr char JUSTTEXT_ATTRIBUTE[] = "justtext";
// Parameter numbers past this are beyond any argument list.
constexpr u32 MAX_PARAMETER = 1000000;

// Only ASCII letters change. The bytes of multi-byte UTF-8 characters pass through, so accented
// letters match only in the same case.
char LowerByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void LowerInPlace(std::string& text) {
  for (char& c : text) c = LowerByte(c);
}

// The key's length, in the same pass as the test whether it is all digits.
std::size_t MeasureKey(const char* text, bool& allDigits) {
  // The scan stops at the first non-digit and strlen measures just the rest: for "12a" that is 2 +
  // 1 = 3 with allDigits false. An empty text would count as all digits; Translate sorts it out
  // beforehand.
  const char* p = text;
  for (; *p && *p >= '0' && *p <= '9'; ++p) {
  }
  allDigits = *p == 0;
  return allDigits ? static_cast<std::size_t>(p - text) : static_cast<std::size_t>(p - text) + std::strlen(p);
}

// The attribute's value decoded from the attribute escapes; empty when absent.
std::string AttributeValue(const TXmlElement& element, const char* name) {
  for (u32 i = 0; i < element.attributeCount; ++i) {
    if (StrICmp(element.attributes[i].name, name) == 0) return XmlUnescape(element.attributes[i].value);
  }
  return {};
}

// Appends to a caller's buffer of size bytes (size > 0), keeping room for the
// terminator; remembers whether anything was cut.
class CBoundedOut {
 public:
  CBoundedOut(char* target, u32 targetSize) : buffer(target), size(targetSize) {}

  void Put(const char* text, std::size_t length) {
    // used never passes size - 1, so this cannot wrap around as long as size is above 0.
    std::size_t room = size - 1 - used;
    if (length > room) {
      length = room;
      cut = true;
    }
    // An argument may lie in the caller's buffer.
    std::memmove(buffer + used, text, length);
    used += static_cast<u32>(length);
  }
  void Put(char c) { Put(&c, 1); }

  // Terminates; a cut text loses the partial UTF-8 character at its end.
  void Finish() {
    if (cut) {
      // Steps back over continuation bytes to the lead byte and compares the length it announces
      // with the bytes present. If the three-byte character E2 82 AC was cut after 82, the lead E2
      // needs 3 bytes but only 2 are there, so used falls back to the position of E2. A complete
      // last character stays.
      u32 start = used;
      while (start > 0 && (static_cast<u8>(buffer[start - 1]) & 0xC0) == 0x80) --start;
      if (start > 0) {
        u8 lead = static_cast<u8>(buffer[start - 1]);
        u32 need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (used - (start - 1) < need) used = start - 1;
      }
    }
    buffer[used] = 0;
  }

 private:
  char* buffer;
  u32 size;
  u32 used = 0;
  bool cut = false;
};

}  // namespace

// --- CTransTextMap ---

CTransTextMap::CTransTextMap(u32 capacity) {
  // The count stays a power of two because Probe wraps with a bit mask. A capacity of 100 gives
  // 256 slots: three quarters of 128 are just 96, while 256 allow 192.
  u32 slotCount = 16;
  while (slotCount / 4 * 3 < capacity && slotCount < (1u << 30)) slotCount *= 2;
  slots.resize(slotCount);
}

// The bytes are loaded in the machine's own order, so a hash is good for tables in memory but
// would differ between platforms if stored.
u32 CTransTextMap::Hash(std::string_view key) {
  // Eight bytes a step, mixed by multiplication; the length seeds it so that
  // keys differing only in trailing zero bytes differ.
  u64 h = 0x9E3779B97F4A7C15ull ^ key.size();
  const char* p = key.data();
  std::size_t n = key.size();
  for (; n >= 8; p += 8, n -= 8) {
    u64 word = 0;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  // The last 0..7 bytes: two overlapping 4-byte loads, or byte by byte.
  u64 tail = 0;
  // With 5 bytes left the loads cover bytes 0 to 3 and 1 to 4, so the whole tail is taken in
  // without reading past the key.
  if (n >= 4) {
    u32 first = 0;
    u32 last = 0;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    tail = static_cast<u64>(first) << 32 | last;
  } else {
    for (std::size_t i = 0; i < n; ++i) tail = tail << 8 | static_cast<u8>(p[i]);
  }
  h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 29;
  return static_cast<u32>(h);
}

// Returns the slot that holds key, or the free slot where it would go. Linear probing ends because
// Set keeps at least a quarter of the slots free. Keys are never removed singly, so a free slot
// proves that the key is absent.
u32 CTransTextMap::Probe(std::string_view key, u32 hash) const {
  const u32 mask = static_cast<u32>(slots.size()) - 1;
  for (u32 index = hash & mask;; index = (index + 1) & mask) {
    const TSlot& slot = slots[index];
    if (slot.value == NONE) return index;
    // Comparing hash and length first spares most memcmp calls and keeps memcmp within the stored
    // key.
    if (slot.hash == hash && slot.keyLength == key.size() &&
        std::memcmp(keyText.data() + slot.keyOffset, key.data(), key.size()) == 0) {
      return index;
    }
  }
}

u32 CTransTextMap::Find(std::string_view key) const {
  if (count == 0) return NONE;
  return slots[Probe(key, Hash(key))].value;
}

bool CTransTextMap::Grow() {
  if (slots.size() >= (1u << 30)) return false;
  std::vector<TSlot> old;
  try {
    // The new array is allocated before anything is touched, so a failure leaves the map usable as
    // it was.
    old.resize(slots.size() * 2);
  } catch (const std::bad_alloc&) {
    return false;
  }
  old.swap(slots);
  const u32 mask = static_cast<u32>(slots.size()) - 1;
  // The stored hashes are reused and no keys are compared, since the old slots already hold
  // distinct keys. The key text stays where it is, so the offsets remain valid.
  for (const TSlot& slot : old) {
    if (slot.value == NONE) continue;
    u32 index = slot.hash & mask;
    while (slots[index].value != NONE) index = (index + 1) & mask;
    slots[index] = slot;
  }
  return true;
}

bool CTransTextMap::Set(std::string_view key, u32 value) {
  // NONE marks a free slot; storing it as a value would make the key vanish and break probe
  // chains.
  if (value == NONE) return false;
  const u32 hash = Hash(key);
  u32 index = Probe(key, hash);
  if (slots[index].value != NONE) {
    slots[index].value = value;
    return true;
  }
  // Offsets into the key text are 32 bits wide, so the text must not outgrow them.
  if (key.size() > 0xFFFFFFFFu - keyText.size()) return false;
  // With 16 slots the twelfth key still fits (48 against 48), and the thirteenth (52 against 48)
  // doubles the array. Growing moves the slots, so the index found before is stale and must be
  // probed again.
  if ((static_cast<u64>(count) + 1) * 4 > static_cast<u64>(slots.size()) * 3) {
    if (!Grow()) return false;
    index = Probe(key, hash);
  }
  const u32 offset = static_cast<u32>(keyText.size());
  try {
    // Appending comes before the slot is filled, so that running out of memory leaves no slot
    // pointing at missing text.
    keyText.append(key);
  } catch (const std::bad_alloc&) {
    return false;
  }
  slots[index] = TSlot{hash, offset, static_cast<u32>(key.size()), value};
  ++count;
  return true;
}

void CTransTextMap::Clear() {
  // The slots are reset but keep their number, so a reload of similar size need not grow again.
  for (TSlot& slot : slots) slot = TSlot{};
  keyText.clear();
  count = 0;
}

// --- CTranslationTable ---

CTranslationTable::CTranslationTable() = default;

CTranslationTable::CTranslationTable(const char* recordPath)
    : recorder(std::make_unique<CMissingTranslationLog>(recordPath ? recordPath : "")) {}

CTranslationTable::~CTranslationTable() = default;

TErrorId CTranslationTable::Load(const char* path) { return LoadWithAttribute(path, RESULT_ATTRIBUTE); }

TErrorId CTranslationTable::LoadWithAttribute(const char* path, const char* attributeName) {
  if (!path || !attributeName) return ERR_BADPARAMS;
  // The name is remembered for OnStartElement and for later LoadFrom calls, until the next Load or
  // LoadWithAttribute sets another.
  attribute = attributeName;
  return LoadFile(path);
}

TErrorId CTranslationTable::LoadFile(const char* path) {
  TErrorId err = nullptr;
  TFilePtr file = FileOpen(path, FILE_MODE_READ_SHARED, &err);
  if (!file) {
    Clear();
    return err ? err : ERR_UNKNOWN;
  }
  return LoadFrom(*file);
}

TErrorId CTranslationTable::LoadFrom(CFile& file) {
  failed = false;
  TErrorId err = nullptr;
  {
    CXmlReader reader(this, GetDefaultPtrPool(), false);
    err = reader.Parse(file, READ_CHUNK);
  }
  // The callback cannot throw through the parser, so it raises failed and the load becomes an
  // error here. An error from the parser itself takes precedence.
  if (!err && failed) err = ERR_ALLOCFAIL;
  if (err) {
    Clear();
    return err;
  }
  loaded = true;
  return nullptr;
}

void CTranslationTable::Clear() {
  exact.Clear();
  lowered.Clear();
  // Frees the strings behind all pointers Translate has handed out from this table; callers must
  // not keep them beyond this point.
  texts.clear();
  answers.clear();
  loaded = false;
}

void CTranslationTable::OnStartElement(CXmlReader& /*reader*/, TXmlElement& element) {
  if (failed || !element.name || StrICmp(element.name, ENTRY_ELEMENT) != 0) return;
  // The XML parser calls in through C code: nothing may be thrown past here.
  try {
    std::string text = AttributeValue(element, TEXT_ATTRIBUTE);
    std::string justText = AttributeValue(element, JUSTTEXT_ATTRIBUTE);
    // Growing a deque at its end does not move existing strings, so the pointers kept in answers
    // stay valid, even for short strings stored inside the object.
    texts.push_back(AttributeValue(element, attribute.c_str()));
    answers.push_back(texts.back().c_str());
    const u32 value = static_cast<u32>(texts.size() - 1);
    // A repeated key is merely reported. Enter still points it at the new translation, while the
    // old text stays in texts for callers that hold it.
    if (exact.Contains(text)) {
      CLog& log = GetLog();
      if (log.enabled) {
        log.WriteRaw(LOG_SEPARATOR);
        log.PrintLine("KeyTextIsAlreadyInTheTable");
      }
    }
    Enter(text, value);
    if (!justText.empty()) Enter(justText, value);
  } catch (const std::bad_alloc&) {
    failed = true;
  }
}

void CTranslationTable::OnEndElement(CXmlReader& /*reader*/, TXmlElement& /*element*/) {}

// Keys that differ only in case keep separate exact entries but share one lowered entry, where the
// later wins: after "Open" and then "OPEN", a lookup of "open" gives the translation of "OPEN".
void CTranslationTable::Enter(const std::string& key, u32 value) {
  if (!exact.Set(key, value)) failed = true;
  std::string lower = key;
  LowerInPlace(lower);
  if (!lowered.Set(lower, value)) failed = true;
}

const char* CTranslationTable::Lookup(std::string_view key) {
  u32 value = exact.Find(key);
  // An exact hit ends the search even if its translation is empty. The lowered copy goes into the
  // shared scratch member, so even a lookup modifies the table object.
  if (value == CTransTextMap::NONE) {
    scratch.assign(key);
    LowerInPlace(scratch);
    value = lowered.Find(scratch);
  }
  return value == CTransTextMap::NONE ? nullptr : answers[value];
}

const char* CTranslationTable::Translate(const char* key, const char* context) {
  if (!key || !*key || !loaded) return key;
  bool allDigits = false;
  const std::size_t length = MeasureKey(key, allDigits);
  if (allDigits) return key;
  const bool withContext = context && *context;
  const char* found = nullptr;
  if (withContext) {
    std::string full = std::string(key, length) + '@' + context;
    found = Lookup(full);
    // The bare key is tried only if the full key is absent. A full key with an empty translation
    // counts as found, so it is recorded and answered with key, without its context.
    if (!found) found = Lookup(std::string_view(key, length));
    if (!found || !*found) {
      if (recorder) recorder->Touch(full.c_str());
      return key;
    }
    return found;
  }
  found = Lookup(std::string_view(key, length));
  if (!found || !*found) {
    if (recorder) recorder->Touch(key);
    return key;
  }
  return found;
}

char* CTranslationTable::TranslateInPlace(char* buffer, u32 size, const char* context) {
  if (!buffer || !*buffer) return buffer;
  return ReplaceTextIfFits(buffer, size, Translate(buffer, context));
}

char* CTranslationTable::FormatArgs(char* buffer, u32 size, const char* key, const TTransArg* args, u32 argCount) {
  if (!buffer || size == 0) return buffer;
  const char* format = Translate(key ? key : "", nullptr);
  // A key handed in the output buffer itself is read from a copy.
  std::string copy;
  if (format >= buffer && format < buffer + size) {
    copy = format;
    format = copy.c_str();
  }
  CBoundedOut out(buffer, size);
  // Overwrites whatever has been expanded so far, from the start of the buffer. Positions count
  // from 1: "ab%x" reports 4, and a "%" at the end of "ab%" reports 3.
  auto badParameter = [&](std::size_t position) {
    std::snprintf(buffer, size, TRANS_BAD_PARAMETER, static_cast<int>(position));
    return buffer;
  };
  for (std::size_t i = 0; format[i]; ++i) {
    if (format[i] != '%') {
      std::size_t run = i;
      while (format[run] && format[run] != '%') ++run;
      out.Put(format + i, run - i);
      // The loop's own increment then lands on the "%" or the terminator.
      i = run - 1;
      continue;
    }
    const char letter = LowerByte(format[i + 1]);
    if (letter == '%') {
      out.Put('%');
      ++i;
      continue;
    }
    if (letter != 'd' && letter != 's') return badParameter(format[i + 1] ? i + 2 : i + 1);
    std::size_t end = i + 2;
    u32 number = 0;
    // Digits are taken greedily: "%s12" means argument 12, never argument 1 followed by a "2".
    while (format[end] >= '0' && format[end] <= '9') {
      // Accumulation stops once the limit is passed, so number stays at or below 10000009 and
      // cannot overflow, however many digits follow.
      if (number <= MAX_PARAMETER) number = number * 10 + static_cast<u32>(format[end] - '0');
      ++end;
    }
    // Translation files come from users' adventures: a number the caller did
    // not pass is refused, never read.
    if (end == i + 2 || number == 0 || number > argCount) return badParameter(end);
    const TTransArg& arg = args[number - 1];
    if (arg.GetKind() == TTransArg::INTEGER) {
      char digits[24];
      int length = std::snprintf(digits, sizeof(digits), "%lld", static_cast<long long>(arg.GetNumber()));
      out.Put(digits, static_cast<std::size_t>(length));
    } else {
      // Text arguments take the same path as keys, so an untranslated one also reaches the
      // recorder.
      const char* text = Translate(arg.GetText(), nullptr);
      out.Put(text, std::strlen(text));
    }
    i = end - 1;
  }
  out.Finish();
  // The check keeps ordinary finished texts away from Translate, which would otherwise hand each
  // of them to the recorder as untranslated.
  if (exact.Contains(buffer)) TranslateInPlace(buffer, size, nullptr);
  return buffer;
}
