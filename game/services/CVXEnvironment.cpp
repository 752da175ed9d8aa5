/*
 * Keeps named text values in one sorted map and converts integers and object references to text
 * and back. The script-side reads and writes first build a full key, putting the running script's
 * label before a relative one, and then reach the map through SetRaw and FindRaw. Integers have no
 * storage of their own: they are written as decimal text and parsed again at each read. Persist
 * saves and loads the whole map, LoadInitial reuses it for the starting values, and the listing
 * and the crash dump walk the same entries.
 */
#include "game/services/CVXEnvironment.h"

#include <cstdio>
#include <limits>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/CInterpreter.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CrashReport.h"

#include "zovm/base/SyncGuard.h"

CVXEnvironment* g_Environment = nullptr;
TService<IVXEnvironmentGame> g_EnvironmentGame;

namespace {

constexpr u32 HANDLE_TEXT_LIMIT = 0xFFFF;
// Two string lengths: the least an entry takes in a stream.
constexpr u32 ENTRY_MIN_BYTES = 8;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Optional sign and digits at text[at...]; false without a digit. The value
// saturates at the limits of i64 / 2 so callers can range-check it.
bool ParseSignedDigits(std::string_view text, size_t at, i64& value) {
  bool negative = false;
  // Steps past either sign. A sign with no digit behind it fails on the next line, and value then
  // stays as the caller set it.
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
  constexpr i64 CAP = std::numeric_limits<i64>::max() / 4;
  i64 magnitude = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    if (magnitude < CAP) magnitude = magnitude * 10 + (text[at] - '0');
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

void CVXEnvironment::Persist(CVXPersistStream& stream) {
  if (stream.loading) values.clear();
  CVXPersistSection section(stream, "environment");
  CVXPersistTag properties(stream, "properties");
  // On a load the map is already empty, so count starts at 0 and PersistInt replaces it with the
  // stored number; on a save it is the number of entries that follow.
  i32 count = static_cast<i32>(values.size());
  stream.PersistInt(count, "count");
  if (!stream.loading) {
    for (auto& [key, value] : values) {
      // Map keys are const, while PersistString takes a string it can also fill on a load, so a
      // copy is handed over. The inner block ends the key tag before the value tag begins,
      // matching the order the load expects.
      std::string keyText = key;
      {
        CVXPersistTag tag(stream, "key");
        stream.PersistString(keyText, "env-item");
      }
      std::string valueText = value;
      CVXPersistTag tag(stream, "value");
      stream.PersistString(valueText, "env-item");
    }
    return;
  }
  values.clear();
  // Refused before the cast below, which would turn -1 into an enormous unsigned count.
  if (count < 0) ThrowPersistError(ERR_INVALIDFORMAT);
  stream.CheckCount(static_cast<u64>(count), ENTRY_MIN_BYTES);
  for (i32 n = 0; n < count; ++n) {
    std::string key;
    std::string value;
    {
      CVXPersistTag tag(stream, "key");
      stream.PersistString(key, "env-item");
    }
    {
      CVXPersistTag tag(stream, "value");
      stream.PersistString(value, "env-item");
    }
    values[std::move(key)] = std::move(value);
  }
}

// A null result means success, and that includes a null path or an absent file. Only
// CVXPersistException is turned into an error answer.
TErrorId CVXEnvironment::LoadInitial(const char* path) {
  values.clear();
  if (!path || !FileExists(path)) return nullptr;
  try {
    CVXPersistStreamLoad stream;
    stream.Open(path);
    Persist(stream);
    stream.Close();
  } catch (const CVXPersistException& e) {
    // Persist may have stored some entries before it failed, so they are dropped rather than left
    // as half an environment.
    values.clear();
    // The file can disappear between the FileExists test and Open; that counts as a missing file,
    // too.
    if (e.error == ERR_FILENOTFOUND || e.error == ERR_PATHNOTFOUND) return nullptr;
    return e.error;
  }
  return nullptr;
}

// The pointer leads into the map itself: writing the same key again changes the text it points to,
// and clearing the map leaves it dangling.
const std::string* CVXEnvironment::FindRaw(const std::string& fullKey) const {
  const auto it = values.find(fullKey);
  return it == values.end() ? nullptr : &it->second;
}

void CVXEnvironment::WriteString(const char* key, const char* value) {
  SetRaw(EnvMakeKey(key, EnvRunningLabel()), value ? value : "");
}

void CVXEnvironment::WriteInt(const char* key, i32 value) { WriteString(key, std::to_string(value).c_str()); }

// Looks the key up with FindRaw because operator[] would add an entry for each absent key. An
// absent key and one holding "" give the same answer.
std::string CVXEnvironment::ReadString(const char* key) const {
  const std::string* value = FindRaw(EnvMakeKey(key, EnvRunningLabel()));
  return value ? *value : std::string();
}

// Works on any stored text, not just what WriteInt wrote: "12abc" reads as 12 and "abc" as 0.
i32 CVXEnvironment::ReadInt(const char* key) const { return EnvDecimalPrefix(ReadString(key)); }

void CVXEnvironment::WriteStringS(const std::string& key, const std::string& value) {
  SetRaw(EnvMakeKeyS(key, EnvRunningLabel()), value);
}

void CVXEnvironment::WriteIntS(const std::string& key, i32 value) { WriteStringS(key, std::to_string(value)); }

std::string CVXEnvironment::ReadStringS(const std::string& key) const {
  const std::string* value = FindRaw(EnvMakeKeyS(key, EnvRunningLabel()));
  return value ? *value : std::string();
}

i32 CVXEnvironment::ReadIntS(const std::string& key) const { return EnvDecimalPrefix(ReadStringS(key)); }

// No separator is put between label and key: label "Foo" and key "bar" give "Foobar". A null key
// counts as empty, so the label alone becomes the full key.
std::string EnvMakeKey(const char* key, const char* label) {
  const char* text = key ? key : "";
  if (text[0] == '/' || !label) return text;
  return std::string(label) + text;
}

std::string EnvMakeKeyS(const std::string& key, const char* label) {
  if ((!key.empty() && key[0] == '/') || !label) return key;
  return std::string(label) + key;
}

const char* EnvRunningLabel() {
  const CInterpreter* interpreter = ScriptCurrentInterpreter();
  return interpreter ? interpreter->GetLabel() : nullptr;
}

i32 EnvDecimalPrefix(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  i64 value = 0;
  if (!ParseSignedDigits(text, at, value)) return 0;
  // The parse runs in 64 bits, so a number such as 3000000000 arrives whole here and is answered
  // as 2147483647 instead of wrapping.
  if (value > std::numeric_limits<i32>::max()) return std::numeric_limits<i32>::max();
  if (value < std::numeric_limits<i32>::min()) return std::numeric_limits<i32>::min();
  return static_cast<i32>(value);
}

std::string EnvObjectText(const TScriptObjRef& ref) {
  THandle handle = ref.handle;
  // An object that no longer exists is written as the null reference, so the text does not name a
  // dead handle.
  if (handle == HANDLE_NONE || !HandleGet(handle)) handle = HANDLE_NONE;
  return "$$" + std::to_string(handle) + "$$";
}

TScriptObjRef EnvObjectOf(std::string_view text) {
  if (text.size() < 2 || text[0] != '$' || text[1] != '$') return {};
  size_t at = 2;
  while (at < text.size() && IsBlank(text[at])) ++at;
  i64 number = 0;
  // The range is tested on the 64-bit number before it is narrowed to a handle. "$$12$$" gives 12,
  // while "$$-1$$" and "$$70000$$" give the null reference.
  if (!ParseSignedDigits(text, at, number) || number < 0 || number > HANDLE_TEXT_LIMIT) return {};
  const auto handle = static_cast<THandle>(number);
  if (handle == HANDLE_NONE || !HandleGet(handle)) return {};
  return TScriptObjRef{handle, 0};
}

// The leading "/" makes the key absolute, so EnvMakeKey passes it on without a script label. The
// building and player keys rely on the same rule.
std::string EnvSettlementKey(const std::string& map, i32 settlementId, const std::string& key) {
  return "/" + map + "/Settlement" + std::to_string(settlementId) + "/" + key;
}

std::string EnvBuildingKey(const std::string& map, i32 settlementId, THandle building, const std::string& key) {
  return "/" + map + "/Settlement" + std::to_string(settlementId) + "/Bld" + std::to_string(building) + "/" + key;
}

std::string EnvPlayerKey(const std::string& map, i32 player, const std::string& key) {
  return "/" + map + "/Player" + std::to_string(player) + "/" + key;
}

std::string EnvListText(const CVXEnvironment& env, std::string_view filter, i32 mode) {
  std::string text;
  for (const auto& [key, value] : env.values) {
    bool passes = false;
    if (mode == ENV_LIST_PREFIX) {
      // An empty filter is a prefix of the empty key as well, so that entry is left out
      // explicitly. The contains mode has no such exception: there an empty filter passes
      // everything. Any other mode passes nothing.
      passes = filter.empty() ? !key.empty() : key.starts_with(filter);
    } else if (mode == ENV_LIST_CONTAINS) {
      passes = key.find(filter) != std::string::npos || value.find(filter) != std::string::npos;
    }
    if (!passes) continue;
    text += key;
    text += " = \"";
    text += value;
    text += "\"\r\n";
  }
  return text;
}

void EnvDump() {
  if (!g_Environment) return;
  CrashReportPrintf("\r\n--------[ Script environment ]--------\r\n");
  // Line by line, without building the listing: the crash handler may not allocate.
  for (const auto& [key, value] : g_Environment->values) {
    if (key.empty()) continue;
    CrashReportPrintf("%s = \"%s\"\r\n", key.c_str(), value.c_str());
  }
}

void EnvCrashSection(void*) { EnvDump(); }

std::string NextListItem(std::string_view list, i32& position) {
  if (position < 0) return {};
  size_t at = static_cast<size_t>(position);
  while (at < list.size() && list[at] == ',') ++at;
  // The last item leaves position at the list's length, not -1, so the end shows only on the call
  // after it. Since an item of blanks also returns "", a caller must test position to know when to
  // stop.
  if (at >= list.size()) {
    position = -1;
    return {};
  }
  const size_t comma = list.find(',', at);
  const size_t end = comma == std::string_view::npos ? list.size() : comma;
  size_t first = at;
  size_t last = end;
  while (first < last && IsBlank(list[first])) ++first;
  while (last > first && IsBlank(list[last - 1])) --last;
  // For "a, b,,c" from 0 the calls return "a", "b" and "c" with position 2, 5 and 7; the next call
  // returns "" and -1.
  position = static_cast<i32>(comma == std::string_view::npos ? list.size() : comma + 1);
  return std::string(list.substr(first, last - first));
}
