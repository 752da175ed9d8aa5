/*
 * Keeps the settings record of a game: copies it, saves and loads it, and refuses loaded values
 * that are out of range. PersistBasic carries the fields common to the records, and
 * TVXGameSettings::Persist puts its own block around it. The current record lives in
 * g_GameSettings, which IsReplayPlayback consults. The remaining functions judge text from
 * outside, game paths and dotted addresses, and leave their outputs alone when they refuse it.
 */
#include "game/modes/TVXGameSettings.h"

#include <cctype>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/CVXMap.h"
#include "zovm/base/SyncGuard.h"

std::unique_ptr<TVXBasicGameSettings> g_GameSettings;

namespace {

constexpr i32 LAST_SEASON = 3;

// A new record of the class with the contents of source.
template <class T>
std::unique_ptr<TVXBasicGameSettings> CloneAs(const T& source) {
  // T has to be the object's own class. An inherited Clone would build the parent class and lose
  // fields such as peerAddresses, so each derived record overrides it.
  auto copy = std::make_unique<T>();
  *copy = source;
  return copy;
}

bool IsKnownMapSize(i32 x, i32 y) {
  if (x == -1 && y == -1) return true;
  // Zero has to be refused by x > 0, since 0 by 0 would pass the other two tests. A half-known
  // size such as -1 by 64 fails here as well.
  return x > 0 && x == y && static_cast<u32>(x) <= CVXMap::MAX_SIZE;
}

}  // namespace

TVXBasicGameSettings::TVXBasicGameSettings() {
  for (i32 slot = 0; slot < PLAYER_SLOT_COUNT; ++slot) playerdata[slot].SetDefaults(slot);
}

void TVXBasicGameSettings::Persist(CVXPersistStream& stream) { PersistBasic(stream); }

void TVXBasicGameSettings::PersistBasic(CVXPersistStream& stream) {
  CVXPersistTag tag(stream, "basicgamesettings");
  stream.PersistString(gamepath, "gamepath");
  // Checked as soon as it is read, so a refused path throws before the rest is loaded. The record
  // is then only partly filled and still holds that path.
  if (stream.loading && !IsSafeGamePath(gamepath)) throw CVXPersistException(ERR_INVALIDFORMAT);
  stream.PersistInt(animatedecors, "animatedecors");
  stream.PersistInt(random, "random");
  stream.PersistEmbedded(rmsettings, "rmsettings");
  for (i32 slot = 0; slot < PLAYER_SLOT_COUNT; ++slot) {
    stream.PersistEmbedded(playerdata[slot], "playerdata");
    // The position in the stream decides which player a slot belongs to, whatever id the record
    // had before.
    if (stream.loading) playerdata[slot].id = slot;
  }
  stream.PersistEmbedded(gamedata, "gamedata");
  stream.PersistInt(worldpop, "worldpop");
  stream.PersistInt(startinggold, "startinggold");
  stream.PersistInt(gamespeed, "gamespeed");
  stream.PersistInt(fogofwar, "fogofwar");
  stream.PersistInt(exploration, "exploration");
  stream.PersistInt(season, "season");
  stream.PersistInt(difficulty, "difficulty");
  stream.PersistInt(sizex, "sizex");
  stream.PersistInt(sizey, "sizey");
  // The record and its game description each have a season, and both must be in range.
  if (stream.loading && (season < 0 || season > LAST_SEASON || gamedata.season < 0 || gamedata.season > LAST_SEASON ||
                         !IsKnownMapSize(sizex, sizey))) {
    throw CVXPersistException(ERR_INVALIDFORMAT);
  }
}

i32 TVXBasicGameSettings::GetStartPlayer() const {
  // The default of -1 leads to the search: with the first human in slot 2, the result is 2. A
  // start player within range is taken without looking at that slot's control.
  const i32 start = gamedata.startPlayer;
  if (start >= 0 && start < PLAYER_SLOT_COUNT) return start;
  for (i32 slot = 0; slot < PLAYER_SLOT_COUNT; ++slot) {
    if (playerdata[slot].control == ctrHuman) return slot;
  }
  return 0;
}

std::unique_ptr<TVXBasicGameSettings> TVXEditSettings::Clone() const { return CloneAs(*this); }

std::unique_ptr<TVXBasicGameSettings> TVXGameSettings::Clone() const { return CloneAs(*this); }

void TVXGameSettings::Persist(CVXPersistStream& stream) {
  CVXPersistTag tag(stream, "gamesettings");
  // The basic block's checks run here, so a refused one throws before colorize and the seeds are
  // touched.
  PersistBasic(stream);
  stream.PersistInt(colorize, "colorize");
  // The normal seed goes before the synchronised one.
  stream.PersistUInt(normalseed, "normalseed");
  stream.PersistUInt(syncseed, "syncseed");
  stream.PersistInt(playdemo, "playdemo");
}

std::unique_ptr<TVXBasicGameSettings> TVXGameSingleSettings::Clone() const { return CloneAs(*this); }

std::unique_ptr<TVXBasicGameSettings> TVXGameAdvSettings::Clone() const { return CloneAs(*this); }

std::unique_ptr<TVXBasicGameSettings> TVXGameMultiSettings::Clone() const { return CloneAs(*this); }

bool IsReplayPlayback() {
  // An adventure record has playdemo too, but it does not derive from TVXGameSingleSettings and so
  // never counts as playback.
  const auto* single = ObjectCast<TVXGameSingleSettings>(g_GameSettings.get());
  return single && single->playdemo != 0;
}

bool IsGameSettingsObject(CVXPersistent* object) {
  // The object is used at once and must not be null. It has to pass both the class id cast and the
  // C++ cast.
  return object->CastTo(TVXGameSettings::CLASS_ID) != nullptr && dynamic_cast<TVXGameSettings*>(object) != nullptr;
}

void RegisterSettingsClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(TVXBasicGameSettings::CLASS_ID, &MakeBlank<TVXBasicGameSettings>);
  (void)registry.RegisterByName(TVXEditSettings::CLASS_ID, &MakeBlank<TVXEditSettings>);
  (void)registry.RegisterByName(TVXGameSettings::CLASS_ID, &MakeBlank<TVXGameSettings>);
  (void)registry.RegisterByName(TVXGameSingleSettings::CLASS_ID, &MakeBlank<TVXGameSingleSettings>);
  (void)registry.RegisterByName(TVXGameAdvSettings::CLASS_ID, &MakeBlank<TVXGameAdvSettings>);
  (void)registry.RegisterByName(TVXGameMultiSettings::CLASS_ID, &MakeBlank<TVXGameMultiSettings>);
}

bool IsSafeGamePath(const std::string& path) {
  if (path.empty()) return true;
  if (path.front() == '/' || path.back() == '/') return false;
  if (path.find_first_of("\\:") != std::string::npos) return false;
  std::size_t start = 0;
  // Checks the path folder by folder: "maps/a" gives "maps" and "a", while "a//b" is refused for
  // its empty middle part. Only a whole part of dots is refused, so "a..b" passes.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

namespace {

// One decimal number (optional sign, as the C reader takes it) in 0..255.
bool ReadOctet(const char*& p, u32& out) {
  const char* q = p;
  bool negative = false;
  // A minus sign is taken only before zero: "-0" reads as 0, "-1" is refused below.
  if (*q == '+' || *q == '-') negative = *q++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*q))) return false;
  u32 value = 0;
  while (std::isdigit(static_cast<unsigned char>(*q))) {
    // The value stops growing once it is above 255, so a long run of digits cannot overflow:
    // "99999" stays at 999 and is refused.
    if (value <= 255) value = value * 10 + static_cast<u32>(*q - '0');
    ++q;
  }
  if (negative && value != 0) return false;
  if (value > 255) return false;
  out = value;
  p = q;
  return true;
}

}  // namespace

bool ReadDottedAddress(const char*& p, u32& packed) {
  const char* q = p;
  u32 value = 0;
  for (int i = 0; i < 4; ++i) {
    if (i && *q++ != '.') return false;
    u32 octet = 0;
    if (!ReadOctet(q, octet)) return false;
    value = value << 8 | octet;
  }
  packed = value;
  p = q;
  return true;
}

bool ParseDottedAddress(const char* text, u32& packed) {
  const char* p = text;
  u32 value = 0;
  // A null text is refused before anything is read, and the last test refuses trailing characters.
  if (!p || !ReadDottedAddress(p, value) || *p) return false;
  packed = value;
  return true;
}
