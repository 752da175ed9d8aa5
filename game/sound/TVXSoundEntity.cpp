/*
 * Reads sound entity files into a table and picks one of an entity's alternative files for each
 * play. CVXSoundEntities scans a folder and hands its XML files to ReadSoundEntity, where the XML
 * reader drives a handler that collects the attributes and sounds; Finish then turns the
 * frequencies into shares of 100. Find looks an entity up by base name, and PickFile draws from
 * its shares and remembers the last pick in the entity itself, so plays of one entity share that
 * state.
 */
#include "game/sound/TVXSoundEntity.h"

#include <array>
#include <climits>
#include <cstring>

#include "game/sound/SoundKinds.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/Random.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CXmlReader.h"

namespace {

constexpr u32 ENTITY_XML_CHUNK = 2048;
constexpr u32 SHARE_TOTAL = 100;
constexpr u16 FREQUENCY_MAX = 0xFFFF;

struct TPriorityName {
  const char* name;
  i32 value;
};

// Searched in this order; "UnitIdle" stands twice, as the table always had it.
constexpr TPriorityName PRIORITY_NAMES[] = {
    {"Highest", 1},      {"UI", 300},         {"Music", 500},      {"Ambient", 700},   {"Ambient2", 800},
    {"Event", 2000},     {"UnitOrder", 3000}, {"UnitFight", 4000}, {"UnitWork", 5000}, {"UnitIdle", 6000},
    {"UnitIdle", 6000},  {"Lowest", 65535},   {"UnitWalk", 4750},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A decimal number as the C runtime's atoi reads it (leading blanks, a sign,
// the digits up to the first other character; 0 without digits), held to
// the i32 range instead of overflowing.
i32 ReadDecimal(const char* text) {
  if (!text) return 0;
  while (IsBlank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  i64 value = 0;
  for (; IsDigit(*text); ++text) {
    value = value * 10 + (*text - '0');
    // Holding at one past INT_MAX lets "-2147483648" come out exact, while a longer run of digits
    // stays at this bound and cannot overflow the i64.
    if (value > i64{INT_MAX} + 1) value = i64{INT_MAX} + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<i32>(value);
}

// Recurses on the left side of the operator and reads the right side as a plain number. A "+"
// anywhere goes before a "-", so "UI - 5 + 2" splits into "UI - 5" and 2, giving 295 and then 297.
// Text that starts with a digit is read as a number at once, so "10 + 5" is 10.
i32 PriorityValue(const std::string& text) {
  if (text.empty()) return -1;
  if (IsDigit(text[0])) return ReadDecimal(text.c_str());
  std::size_t split = text.find('+');
  if (split == std::string::npos) split = text.find('-');
  if (split != std::string::npos) {
    std::string before = text.substr(0, split);
    // The name lookup compares whole strings, so "UnitFight " with its blank would match no entry.
    if (!before.empty() && before.back() == ' ') before.pop_back();
    std::string after = text.substr(split + 1);
    if (!after.empty() && after.front() == ' ') after.erase(0, 1);
    const i64 left = PriorityValue(before);
    const i64 right = ReadDecimal(after.c_str());
    const i64 result = text[split] == '+' ? left + right : left - right;
    // 16-bit in the end: wrap like the 16-bit sum, never overflow on the way.
    return static_cast<i32>(static_cast<i16>(static_cast<u16>(static_cast<u64>(result) & 0xFFFF)));
  }
  for (const TPriorityName& entry : PRIORITY_NAMES) {
    if (StrICmp(entry.name, text.c_str()) == 0) return entry.value;
  }
  return -1;
}

// Keeps the low 16 bits and reads them as signed: 65535 becomes -1, 40000 becomes -25536.
i16 To16(i32 value) { return static_cast<i16>(static_cast<u16>(static_cast<u32>(value) & 0xFFFF)); }

std::string Bounded(const std::string& text) {
  return text.size() > SOUND_ENTITY_TEXT_LIMIT ? text.substr(0, SOUND_ENTITY_TEXT_LIMIT) : text;
}

// Gives the value of the first matching attribute as the element holds it, so callers unescape it
// into a string of their own.
const char* AttributeOf(const TXmlElement& element, const char* name) {
  for (u32 i = 0; i < element.attributeCount; ++i) {
    const TXmlAttribute& attribute = element.attributes[i];
    if (attribute.name && attribute.value && StrICmp(attribute.name, name) == 0) return attribute.value;
  }
  return nullptr;
}

// The "entity" element and the "sound" elements after it, as one file holds them.
class CSoundEntityReader final : public CXmlHandler {
 public:
  explicit CSoundEntityReader(const char* newPath) : path(newPath ? newPath : "") {}

  // Nesting is not checked: a "sound" counts wherever it follows an "entity" start tag, and one
  // before it is ignored.
  void OnStartElement(CXmlReader&, TXmlElement& element) override {
    if (!element.name) return;
    if (StrICmp(element.name, "entity") == 0) {
      StartEntity(element);
    } else if (StrICmp(element.name, "sound") == 0 && entity) {
      AddSound(element);
    }
  }
  void OnEndElement(CXmlReader&, TXmlElement&) override {}

  // The entity read, its entries and shares made; null without an "entity".
  std::unique_ptr<TVXSoundEntity> Finish();

 private:
  void StartEntity(const TXmlElement& element) {
    // A second "entity" element starts the entity afresh; the sounds read so
    // far stay in the table.
    entity = std::make_unique<TVXSoundEntity>();
    const char* description = AttributeOf(element, "description");
    entity->description = Bounded(description ? XmlUnescape(description) : std::string());
    const char* priority = AttributeOf(element, "priority");
    const char* type = AttributeOf(element, "type");
    // A missing attribute ends as priority -1 and type 0.
    entity->priority = ParsePriority(Bounded(priority ? XmlUnescape(priority) : std::string()).c_str());
    entity->type = ParseSoundType(Bounded(type ? XmlUnescape(type) : std::string()).c_str());
  }

  void AddSound(const TXmlElement& element) {
    const char* file = AttributeOf(element, "file");
    // A sound without a file names nothing to play: skipped.
    if (!file) return;
    // Tested before a slot is taken, so soundCount never passes the end of the array. The flag
    // keeps the log to one line per file.
    if (soundCount == SOUND_ENTITY_SOUND_LIMIT) {
      if (!overflowLogged) {
        CLog& log = GetLog();
        if (log.enabled) {
          log.PrintLine("Sound entity %s: more than %u sounds, the rest left out", path.c_str(),
                        SOUND_ENTITY_SOUND_LIMIT);
        }
        overflowLogged = true;
      }
      return;
    }
    TVXSoundEntry& entry = sounds[soundCount++];
    entry.file = Bounded(XmlUnescape(file));
    // Without "frequency" the sound takes a share of the rest; the value is
    // held to the 16 bits it is kept in instead of wrapping.
    const char* frequency = AttributeOf(element, "frequency");
    const i32 value = frequency ? ReadDecimal(XmlUnescape(frequency).c_str()) : 0;
    // A negative value becomes 0 and so counts as a missing frequency; 70000 becomes 65535.
    entry.frequency = static_cast<u16>(value < 0 ? 0 : (value > FREQUENCY_MAX ? FREQUENCY_MAX : value));
  }

  std::string path;
  std::unique_ptr<TVXSoundEntity> entity;
  std::array<TVXSoundEntry, SOUND_ENTITY_SOUND_LIMIT> sounds{};
  u32 soundCount = 0;
  bool overflowLogged = false;
};

// Moves the entity out of the reader, so a second call returns null. Frequencies 50, 0, 0, 0 leave
// 50 for three sounds: each takes 16, the sum is 98, and a silent entry of 2 fills it to 100. An
// entity without sounds gets one silent entry of 100.
std::unique_ptr<TVXSoundEntity> CSoundEntityReader::Finish() {
  if (!entity) return nullptr;
  entity->name = Bounded(SoundEntityBaseName(path.c_str()));
  entity->entries.assign(sounds.begin(), sounds.begin() + soundCount);
  // The shares add up in 32 bits: a sum past 16 bits is a sum above 100,
  // never one that wrapped below it.
  u32 sum = 0;
  u32 zeros = 0;
  for (const TVXSoundEntry& entry : entity->entries) {
    sum += entry.frequency;
    if (entry.frequency == 0) ++zeros;
  }
  bool complete = false;
  if (zeros > 0) {
    // Zero entries keep a share of 0 here. The running sum in PickFile cannot choose them, but its
    // step past a repeated pick can.
    if (sum >= SHARE_TOTAL) {
      complete = true;
    } else {
      const u32 share = (SHARE_TOTAL - sum) / zeros;
      for (TVXSoundEntry& entry : entity->entries) {
        if (entry.frequency == 0) entry.frequency = static_cast<u16>(share);
      }
      sum += share * zeros;
    }
  }
  if (!complete && sum < SHARE_TOTAL) entity->entries.push_back({std::string(), static_cast<u16>(SHARE_TOTAL - sum)});
  entity->entryCount = static_cast<u16>(entity->entries.size());
  return std::move(entity);
}

}  // namespace

const TVXSoundEntry* TVXSoundEntity::PickFile() {
  // Drawn before the empty check, so each call uses up one number of the shared generator; moving
  // the draw would change the sequence later draws see.
  const u32 r = CrtRand() % SHARE_TOTAL;
  const u32 count = entries.size();
  if (count == 0) return nullptr;
  i32 chosen = -1;
  // A single entry is chosen whatever its share, and may still be the silent one.
  if (count == 1) {
    chosen = 0;
  } else {
    u32 running = 0;
    for (u32 i = 0; i < count; ++i) {
      running += entries[i].frequency;
      // Shares 40, 30, 30 give running sums 40, 70, 100: r from 0 to 39 picks the first, 40 to 69
      // the second, the rest the third. As r ends at 99, shares of 60 and 60 play as 60 and 40.
      if (r < running) {
        chosen = static_cast<i32>(i);
        break;
      }
    }
    if (chosen < 0) return nullptr;
    if (count >= 3) {
      // The step wraps: with three entries and lastPick 2, drawing 2 again takes entry 0. It may
      // land on the silent entry, and lastPick keeps the entry after the step.
      if (chosen == lastPick) chosen = (chosen + 1) % static_cast<i32>(count);
      lastPick = static_cast<i16>(chosen);
    }
  }
  const TVXSoundEntry& entry = entries[static_cast<u32>(chosen)];
  return entry.file.empty() ? nullptr : &entry;
}

i16 ParsePriority(const char* text) { return text ? To16(PriorityValue(text)) : -1; }

i16 ParseSoundType(const char* text) {
  if (!text) return 0;
  // Numbers are not checked against the known kinds: "12" gives 12.
  if (IsDigit(text[0])) return To16(ReadDecimal(text));
  return SoundKindByName(text);
}

TVXSoundKind SoundKindByName(const char* name) {
  if (!name) return SOUND_KIND_NONE;
  for (i16 i = 0; i < SOUND_KIND_COUNT; ++i) {
    if (StrICmp(SOUND_KIND_NAMES[i], name) == 0) return static_cast<TVXSoundKind>(i + 1);
  }
  return SOUND_KIND_NONE;
}

std::string SoundEntityBaseName(const char* path) {
  if (!path) return std::string();
  const char* start = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') start = p + 1;
  }
  std::string name(start);
  // Just the last dot of the last component counts: "a.b/step.one.xml" gives "step.one".
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

TErrorId ReadSoundEntity(const char* path, std::unique_ptr<TVXSoundEntity>& entity) {
  TErrorId error = nullptr;
  TFilePtr file(FileOpen(path, FILE_MODE_READ_SHARED, &error));
  // A null error means success to callers, so a missing file without an error must still return
  // ERR_FILE.
  if (!file) return error ? error : ERR_FILE;
  return ReadSoundEntity(*file, path, entity);
}

TErrorId ReadSoundEntity(CFile& file, const char* path, std::unique_ptr<TVXSoundEntity>& entity) {
  CSoundEntityReader handler(path);
  CXmlReader reader(&handler, GetDefaultPtrPool(), false);
  if (TErrorId err = reader.Parse(file, ENTITY_XML_CHUNK)) return err;
  std::unique_ptr<TVXSoundEntity> read = handler.Finish();
  if (!read) return ERR_INVALIDFORMAT;
  entity = std::move(read);
  return nullptr;
}

u32 CVXSoundEntities::LoadSoundEntities(const char* folder) {
  // The table owns its entities, so pointers from Find or Get end here, even when the folder
  // search then fails and 0 is returned.
  entities.clear();
  const std::string prefix = std::string(folder ? folder : SOUND_ENTITY_FOLDER) + "/";
  TFindData find;
  if (FileFindFirst(find, folder ? folder : SOUND_ENTITY_FOLDER)) return 0;
  bool overflowLogged = false;
  do {
    const char* name = find.name;
    const u32 length = name ? StrLength(name) : 0;
    // The length test keeps name + length - 4 inside the string. A continue in this do-while still
    // runs FileFindNext, so skipped names do not stall the scan.
    if (length <= 3 || StrICmp(name + length - 4, ".xml") != 0 || (find.attributes & FILE_ATTR_DIRECTORY)) continue;
    if (entities.size() == SOUND_ENTITY_LIMIT) {
      if (!overflowLogged) {
        CLog& log = GetLog();
        if (log.enabled) {
          log.PrintLine("Sound entities: more than %u files in %s, the rest left out", SOUND_ENTITY_LIMIT,
                        prefix.c_str());
        }
        overflowLogged = true;
      }
      continue;
    }
    std::unique_ptr<TVXSoundEntity> entity;
    if (!ReadSoundEntity((prefix + name).c_str(), entity)) entities.push_back(std::move(entity));
  } while (!FileFindNext(find));
  (void)FileFindClose(find);
  return GetCount();
}

TVXSoundEntity* CVXSoundEntities::Find(const char* path) const {
  const std::string name = SoundEntityBaseName(path);
  for (const auto& entity : entities) {
    if (StrICmp(entity->name.c_str(), name.c_str()) == 0) return entity.get();
  }
  return nullptr;
}
