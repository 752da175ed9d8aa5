/*
 * Turns a game folder's pack, a settings file or a generated-map request into a settings record,
 * and writes player files back. ReadGameFolder is the shared reader: it mounts the pack, reads the
 * texts, game, map and players, and unmounts. CreateGameSettings reads the folder first and lets
 * its description choose the record class, while LoadGameSettingsFrom parses the settings file
 * first and merges the folder in afterwards. CreateRandomMapSettings reads no folder at all.
 * WritePlayerFiles mounts nothing itself, so the folder must already be mounted when it is called.
 */
#include "game/modes/GameFolder.h"

#include <cstdio>
#include <string>
#include <utility>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/core/FileReplacement.h"
#include "engine/world/CVXMap.h"
#include "engine/world/TVXMapDescr.h"
#include "game/modes/GameFolderMount.h"
#include "game/randommap/TVXRandomMapSettings.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CFile.h"
#include "zovm/file/FileTree.h"
#include "zovm/file/XmlRecord.h"
#include "zovm/base/SyncGuard.h"

namespace {

// Starts with a slash because it is appended straight to the language name, as in
// "CurrentGame/local/" + language + "/adventure.loc.xml".
constexpr char TABLE_FILE[] = "/adventure.loc.xml";
constexpr u32 MAX_COLOUR_COMPONENT = 255;
constexpr i32 DEFAULT_PLAYER_DIFFICULTY = 2;
constexpr u32 SETTINGS_READ_CHUNK = 2048;

// Slot 3 gives "CurrentGame/player3.xml". The longest name for slots 0 to 15 has 24 characters,
// well within the buffer.
std::string PlayerFilePath(i32 slot) {
  char path[64];
  std::snprintf(path, sizeof path, "%splayer%d.xml", GAME_FOLDER_PREFIX, slot);
  return path;
}

// Unmounts the game folder when the reading ends, whichever way.
class CGameFolderScope {
 public:
  CGameFolderScope() = default;
  CGameFolderScope(const CGameFolderScope&) = delete;
  CGameFolderScope& operator=(const CGameFolderScope&) = delete;
  ~CGameFolderScope() {
    // The service is null when the mount failed or Unmount already ran, so the folder is released
    // once.
    if (folder.service) (void)UnmountGameFolder(folder);
  }

  // The explicit way out, for a caller that wants the error and needs the folder gone before its
  // scope ends. UnmountGameFolder clears the service, which leaves the destructor nothing to do.
  TErrorId Unmount() { return UnmountGameFolder(folder); }

  TVXGameFolder folder;
};

// The start map's description, refused when its size could not be a map.
TErrorId ReadStartMap(const TVXGameData& game, TVXMapDescr& map) {
  // The name comes from the game file and becomes part of a path, so it has to be one plain folder
  // name before it is joined.
  if (!IsPlainFolderName(game.startMap.c_str())) return ERR_BADPARAMS;
  const std::string path = std::string(GAME_FOLDER_PREFIX) + "Maps/" + game.startMap + "/map.xml";
  if (TErrorId err = XmlLoadRecordFile(map, path.c_str())) return err;
  // The test for zero or less comes first, so the cast to unsigned never sees a negative size. A
  // 128 by 96 map fails the second test.
  if (map.sizeX <= 0 || map.sizeX != map.sizeY || static_cast<u32>(map.sizeX) > CVXMap::MAX_SIZE) {
    GameLogLine("Invalid map size");
    return ERR_INVALIDFORMAT;
  }
  return nullptr;
}

// Fills the slots in order and stops at the first file that opens but does not load; the slots
// before it are then already filled, so callers must discard the array on an error.
TErrorId ReadPlayers(TVXPlayerData (&players)[PLAYER_SLOT_COUNT]) {
  for (i32 slot = 0; slot < PLAYER_SLOT_COUNT; ++slot) {
    TVXPlayerData& player = players[slot];
    TFilePtr file = FileOpen(PlayerFilePath(slot).c_str(), FILE_MODE_READ_SHARED, nullptr);
    // Whatever the reason a file does not open, the slot takes its defaults and the reading goes
    // on.
    if (!file) {
      player.SetIndexDefaults(slot);
      continue;
    }
    if (TErrorId err = player.LoadFile(*file)) return err;
    // The id picks the player record the slot becomes: a file cannot move it.
    if (player.id != slot) {
      GameLogLine("Player file id differs from its slot");
      player.id = slot;
    }
  }
  return nullptr;
}

// Replaces the three texts in place; the player data is not translated.
void TranslateGame(CTranslationTable& table, TVXGameData& game) {
  for (std::string* text : {&game.description, &game.author, &game.name}) *text = table.Translate(text->c_str());
}

// A table that loaded but holds no entries counts as none, so ReadGameFolder still tries the one
// beside the game.
bool HasEntries(const CTranslationTable& table) { return table.IsLoaded() && table.GetCount() > 0; }

// The reader of the settings file: every value goes into one record of the
// richest class, copied into the record of the named kind afterwards.
class CSettingsFileReader : public CXmlHandler {
 public:
  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override {}

  // A generated map's request: each slot named by a "player" of number 1
  // to 8 plays on a team of its own with a people drawn as the game starts;
  // the other slots stay out.
  void FinishRandomMap();

  // Collects values from all elements. LoadGameSettingsFrom later copies out as much of it as the
  // final record's class can hold.
  TVXGameMultiSettings values;
  // Stays NONE when the file has no "game" element, and then no record is made.
  i32 kind = GAME_KIND_NONE;

 private:
  void ReadGame(const TXmlElement& element);
  void ReadRandomMap(const TXmlElement& element);
  // Indexed by player number less one and set in ReadPlayer for valid players only;
  // FinishRandomMap reads it.
  bool namedSlots[RANDOM_MAP_SLOTS] = {};
  void ReadSettings(const TXmlElement& element);
  void ReadPlayer(const TXmlElement& element);
  void ReadThisPlayer(const TXmlElement& element);
};

// Elements are told apart by name alone, wherever they are nested. They may come in any order,
// since no handler relies on what another one has read.
void CSettingsFileReader::OnStartElement(CXmlReader&, TXmlElement& element) {
  if (XmlNameEquals(element.name, "game")) {
    ReadGame(element);
  } else if (XmlNameEquals(element.name, "settings")) {
    ReadSettings(element);
  } else if (XmlNameEquals(element.name, "player")) {
    ReadPlayer(element);
  } else if (XmlNameEquals(element.name, "thisplayer")) {
    ReadThisPlayer(element);
  } else if (XmlNameEquals(element.name, "randommap")) {
    ReadRandomMap(element);
  }
}

void CSettingsFileReader::ReadRandomMap(const TXmlElement& element) {
  XmlMatchAttributes(element, {"template", "size"}, [&](int index, const std::string& value) {
    if (index == 0) {
      values.rmsettings.randommapXML = value;
    } else {
      values.rmsettings.mapsize = StrToInt(value.c_str());
    }
  });
}

// Must run after the whole file is parsed, as "player" elements may follow the "randommap" one. If
// only players 1 and 3 are named, slots 0 and 2 get teams 1 and 3 and every other slot is marked
// unused.
void CSettingsFileReader::FinishRandomMap() {
  for (u32 slot = 0; slot < RANDOM_MAP_SLOTS; ++slot) {
    values.rmsettings.teams[slot] = namedSlots[slot] ? static_cast<u8>(slot + 1) : RANDOM_MAP_UNUSED_SLOT;
    values.rmsettings.race[slot] = namedSlots[slot] ? RANDOM_MAP_RANDOM_RACE : RANDOM_MAP_UNUSED_SLOT;
  }
}

void CSettingsFileReader::ReadGame(const TXmlElement& element) {
  std::string name;
  std::string type;
  XmlMatchAttributes(element, {"name", "type"},
                     [&](int index, const std::string& value) { (index == 0 ? name : type) = value; });
  // A game without a name is a request for a generated map.
  if (name.empty()) {
    values.gamepath = RANDOM_MAP_GAME_PATH;
    values.random = 1;
  } else {
    values.gamepath = name;
    values.random = 0;
  }
  kind = GAME_KIND_NONE;
  if (StrICmp(type.c_str(), "single") == 0 || StrICmp(type.c_str(), "adventure") == 0) {
    kind = GAME_KIND_SINGLE;
  } else if (StrICmp(type.c_str(), "multi") == 0) {
    kind = GAME_KIND_MULTI;
  } else if (StrICmp(type.c_str(), "edit") == 0) {
    kind = GAME_KIND_EDIT;
  }
  // Checked last so that it overrides the type just read: an unsafe path leaves the kind NONE, and
  // the load ends without a record.
  if (!IsSafeGamePath(values.gamepath)) {
    GameLogLine("Invalid game path");
    kind = GAME_KIND_NONE;
  }
}

void CSettingsFileReader::ReadSettings(const TXmlElement& element) {
  // Both options are on when their attribute is left out. Once given, anything but exactly "yes"
  // turns them off.
  std::string decorAnims = "yes";
  std::string colorize = "yes";
  XmlMatchAttributes(element, {"decoranims", "colorize", "syncseed", "normseed"},
                     [&](int index, const std::string& value) {
                       switch (index) {
                         case 0: decorAnims = value; break;
                         case 1: colorize = value; break;
                         // A seed is written only when its attribute is there; otherwise the
                         // record keeps its initial one.
                         case 2: values.syncseed = static_cast<u32>(StrToInt(value.c_str())); break;
                         default: values.normalseed = static_cast<u32>(StrToInt(value.c_str())); break;
                       }
                     });
  values.animatedecors = decorAnims == "yes" ? 1 : 0;
  values.colorize = colorize == "yes" ? 1 : 0;
}

// Opens one slot from a "player" element. A bad number or colour drops the whole element, while a
// bad address costs only the address, because the slot is filled before the address is parsed.
void CSettingsFileReader::ReadPlayer(const TXmlElement& element) {
  i32 id = 0;
  i32 colour[3] = {};
  std::string ip;
  std::string ai;
  i32 difficulty = DEFAULT_PLAYER_DIFFICULTY;
  XmlMatchAttributes(element, {"id", "red", "green", "blue", "ip", "ai", "difficulty"},
                     [&](int index, const std::string& value) {
                       const i32 number = StrToInt(value.c_str());
                       if (index == 0) id = number;
                       if (index >= 1 && index <= 3) colour[index - 1] = number;
                       if (index == 4) ip = value;
                       if (index == 5) ai = value;
                       if (index == 6) difficulty = number;
                     });
  for (i32 component : colour) {
    // A component outside 0 to 255 resets the number to 0, so the range test below rejects the
    // player as well. A missing "id" ends there too, since the number starts at 0.
    if (component < 0 || static_cast<u32>(component) > MAX_COLOUR_COMPONENT) id = 0;
  }
  if (id < 1 || id > PLAYER_SLOT_COUNT) {
    GameLogLine("Invalid value parsing player colors");
    return;
  }
  if (static_cast<u32>(id) <= RANDOM_MAP_SLOTS) namedSlots[id - 1] = true;
  TVXPlayerData& player = values.playerdata[id - 1];
  // A slot the file names plays, as a slot the setup opened does: the game
  // lists it (diplomacy, statistics) and names it when it has no name.
  player.real = 1;
  player.control = ai.empty() ? ctrHuman : ctrComputer;
  player.aiscript = ai;
  player.difficulty = difficulty;
  // Red 255, green 128 and blue 0 become 31, 16 and 0, packed as 31744 + 512 + 0 = 32256.
  player.color = PlayerColour15(static_cast<u32>(colour[0]), static_cast<u32>(colour[1]), static_cast<u32>(colour[2]));
  if (ip.empty()) return;
  u32 startAddress = 0;
  if (!ParseDottedAddress(ip.c_str(), startAddress)) {
    GameLogLine("Invalid player address");
    return;
  }
  // Addresses are kept for the first PEER_ADDRESS_COUNT players; a higher number passes without
  // storing one.
  if (id <= static_cast<i32>(PEER_ADDRESS_COUNT)) values.peerAddresses[id - 1] = PeerAddressFromStartAddress(startAddress);
}

void CSettingsFileReader::ReadThisPlayer(const TXmlElement& element) {
  i32 id = 0;
  XmlMatchAttributes(element, {"id"}, [&](int, const std::string& value) { id = StrToInt(value.c_str()); });
  if (id < 1 || id > PLAYER_SLOT_COUNT) GameLogLine("INVALID PLAYER NUMBER");
}

// A blank record of the kind; null for GAME_KIND_NONE and unknown kinds.
std::unique_ptr<TVXBasicGameSettings> MakeRecord(i32 kind, const TVXGameData& game) {
  switch (kind) {
    case GAME_KIND_SINGLE:
      // Only a single game looks at the adventure flag, and only a multiplayer one at singleOnly.
      if (game.adventure) return std::make_unique<TVXGameAdvSettings>();
      return std::make_unique<TVXGameSingleSettings>();
    case GAME_KIND_MULTI:
      if (game.singleOnly) {
        GameLogLine("Not a multiplayer map");
        return nullptr;
      }
      return std::make_unique<TVXGameMultiSettings>();
    case GAME_KIND_EDIT: return std::make_unique<TVXEditSettings>();
    default: return nullptr;
  }
}

}  // namespace

// The output arguments may be partly filled when an error is returned. A missing translation table
// is no error: the texts then stay as the files have them.
TErrorId ReadGameFolder(const char* gamePath, TVXGameData& game, TVXPlayerData (&players)[PLAYER_SLOT_COUNT],
                        TVXMapDescr* map) {
  if (!gamePath || !IsSafeGamePath(gamePath)) return ERR_BADPARAMS;
  CTranslationTable table;
  CGameFolderScope scope;
  if (TErrorId err = MountGameFolderPack(gamePath, scope.folder)) return err;
  const std::string& language = g_Language.GetLanguage();
  if (!language.empty()) {
    const std::string path = std::string(GAME_FOLDER_PREFIX) + "local/" + language + TABLE_FILE;
    (void)table.Load(path.c_str());
  }
  // Has to precede the map, whose folder is named by the startMap read here.
  if (TErrorId err = XmlLoadRecordFile(game, (std::string(GAME_FOLDER_PREFIX) + "game.xml").c_str())) return err;
  if (map) {
    if (TErrorId err = ReadStartMap(game, *map)) return err;
  }
  if (TErrorId err = ReadPlayers(players)) return err;
  // Unmounted here since the rest needs nothing from the pack: the second table lies outside
  // "CurrentGame/".
  if (TErrorId err = scope.Unmount()) return err;
  if (!HasEntries(table) && !language.empty()) {
    table.Clear();
    const std::string path = std::string("local/") + gamePath + "/" + language + TABLE_FILE;
    (void)table.Load(path.c_str());
  }
  if (!HasEntries(table)) return nullptr;
  TranslateGame(table, game);
  return nullptr;
}

// The folder is read before the kind is checked, so a folder error is the one reported when both
// are wrong. The caller's out is assigned only at the very end and keeps its old record on
// failure.
TErrorId CreateGameSettings(const char* gamePath, std::unique_ptr<TVXBasicGameSettings>& out, i32 kind,
                            TVXMapDescr* map) {
  TVXGameData game;
  TVXPlayerData players[PLAYER_SLOT_COUNT];
  if (TErrorId err = ReadGameFolder(gamePath, game, players, map)) return err;
  if (kind < GAME_KIND_SINGLE || kind > GAME_KIND_EDIT) {
    GameLogLine("Can't create game of invalid type");
    return ERR_UNKNOWN;
  }
  std::unique_ptr<TVXBasicGameSettings> record = MakeRecord(kind, game);
  if (!record) return ERR_UNKNOWN;
  record->gamedata = game;
  for (i32 slot = 0; slot < PLAYER_SLOT_COUNT; ++slot) record->playerdata[slot] = players[slot];
  // Cannot be null here, as ReadGameFolder refuses a null path.
  record->gamepath = gamePath;
  out = std::move(record);
  return nullptr;
}

TErrorId CreateRandomMapSettings(const char* gamePath, std::unique_ptr<TVXBasicGameSettings>& out, i32 kind) {
  if (kind < GAME_KIND_SINGLE || kind > GAME_KIND_EDIT) {
    GameLogLine("Can't create game of invalid type");
    return ERR_UNKNOWN;
  }
  // A generated map is no adventure and any number may play it.
  TVXGameData game;
  // With both flags at 0, MakeRecord picks the plain single record and does not refuse a
  // multiplayer one.
  game.adventure = 0;
  game.singleOnly = 0;
  std::unique_ptr<TVXBasicGameSettings> record = MakeRecord(kind, game);
  if (!record) return ERR_UNKNOWN;
  record->gamedata = game;
  // Nobody holds a slot until the setup fills it: no computer player of a
  // map's own is there.
  for (i32 slot = 0; slot < PLAYER_SLOT_COUNT; ++slot) {
    // The defaults go in first, so that the disabled control set next is the one that stays.
    record->playerdata[slot].SetIndexDefaults(slot);
    record->playerdata[slot].control = ctrDisabled;
  }
  record->gamepath = gamePath ? gamePath : "";
  record->random = 1;
  out = std::move(record);
  return nullptr;
}

TErrorId WritePlayerFiles(const TVXPlayerData (&players)[PLAYER_SLOT_COUNT]) {
  TErrorId first = nullptr;
  for (i32 slot = 0; slot < PLAYER_SLOT_COUNT; ++slot) {
    // Each file is replaced whole or not at all: a failed write keeps the
    // slot's old file readable.
    CFileReplacement replacement;
    TErrorId err = nullptr;
    TFilePtr file = replacement.Begin(PlayerFilePath(slot).c_str(), FILE_MODE_CREATE_ALWAYS, &err);
    if (!file) {
      // An open that fails without a reason still has to count as a failure, or the slot would be
      // reported as written.
      if (!err) err = ERR_OPENFAIL;
    } else if (!(err = players[slot].WriteXml(*file))) {
      // Reached only after the whole player was written; otherwise the replacement goes out of
      // scope uncommitted.
      err = replacement.Commit(std::move(file));
    }
    if (!first) first = err;
  }
  return first;
}

TErrorId LoadGameSettingsXml(const char* path, std::unique_ptr<TVXBasicGameSettings>& out) {
  out.reset();
  TErrorId err = nullptr;
  TFilePtr file = FileOpen(path, FILE_MODE_READ_SHARED, &err);
  if (!file) return err ? err : ERR_OPENFAIL;
  return LoadGameSettingsFrom(*file, out);
}

// Parses the file into the reader, copies the values into a record of the named kind, then
// completes it from the game folder.
TErrorId LoadGameSettingsFrom(CFile& file, std::unique_ptr<TVXBasicGameSettings>& out) {
  out.reset();
  CSettingsFileReader reader;
  CXmlReader xml(&reader, GetDefaultPtrPool(), false);
  if (TErrorId err = xml.Parse(file, SETTINGS_READ_CHUNK)) return err;
  // The file names no game description: the kind decides alone.
  if (reader.kind == GAME_KIND_NONE) GameLogLine("Invalid settings type");
  if (reader.values.random) reader.FinishRandomMap();
  std::unique_ptr<TVXBasicGameSettings> record = MakeRecord(reader.kind, TVXGameData());
  if (!record) return nullptr;
  // Copies level by level: the base part always, then each richer part if the record's class has
  // it. The casts keep an assignment to the part both sides share.
  static_cast<TVXBasicGameSettings&>(*record) = reader.values;
  if (auto* game = ObjectCast<TVXGameSettings>(record.get())) static_cast<TVXGameSettings&>(*game) = reader.values;
  if (auto* multi = ObjectCast<TVXGameMultiSettings>(record.get())) *multi = reader.values;
  out = std::move(record);
  // A generated map has no folder to read, so its record is complete here.
  if (out->random) return nullptr;

  TVXGameData game;
  TVXPlayerData players[PLAYER_SLOT_COUNT];
  if (TErrorId err = ReadGameFolder(out->gamepath.c_str(), game, players, nullptr)) return err;
  out->gamedata = game;
  for (i32 slot = 0; slot < PLAYER_SLOT_COUNT; ++slot) {
    TVXPlayerData& player = out->playerdata[slot];
    // Starts from the folder's player and puts back the five values the settings record decides.
    // This covers slots the file does not name too: they keep the reader's initial values for
    // these five, not the folder's.
    TVXPlayerData fromFolder = players[slot];
    fromFolder.control = player.control;
    fromFolder.real = player.real;
    fromFolder.aiscript = player.aiscript;
    fromFolder.difficulty = player.difficulty;
    fromFolder.color = player.color;
    player = fromFolder;
  }
  return nullptr;
}
