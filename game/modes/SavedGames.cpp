#include "game/modes/SavedGames.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/CVXLanguage.h"
#include "engine/core/TextFormat.h"
#include "engine/world/CVXMap.h"
#include "engine/world/PathfinderConfig.h"
#include "engine/world/WorldLoadState.h"
#include "game/modes/CVXGame.h"
#include "game/modes/CVXGameAdv.h"
#include "game/modes/SeasonNames.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/CVXNotifications.h"
#include "zovm/base/LittleEndian.h"
#include "zovm/base/UnattendedRun.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/base/SyncGuard.h"

int& g_SaveVersion = g_SavedGameVersion;
std::string g_LastSavedGame;
int g_LastSavedGameVersion = 0;
TService<IVXSavedGameHost> g_SavedGameHost;

namespace {

// The game the default host made, while it is the running one.
std::unique_ptr<CVXBasicGame> g_HostedGame;

// The relation a replay's viewer and every player of the map grant each other.
constexpr u32 VIEWER_RELATION = 0x35;
constexpr u32 REPLAY_VIEWER = 9;
constexpr u32 REPLAY_VIEWED_PLAYERS = 8;

// A replay's check: frames of this many milliseconds of its own clock; it
// gives up when the game time has stood for this many frames, or has run
// this far past the last record without the playback's end.
constexpr u32 CHECK_FRAME_MS = 10;
constexpr u32 CHECK_STALLED_FRAMES = 1000;
constexpr u32 CHECK_TAIL_LIMIT = 60 * 60 * 1000;

// The eight words by name, in their order.
struct THashWordName {
  const char* name;
  u32 TVXGameHashes::*word;
};
constexpr THashWordName HASH_WORD_NAMES[] = {
    {"slots", &TVXGameHashes::slots},
    {"threads", &TVXGameHashes::threads},
    {"pathfinder", &TVXGameHashes::pathfinder},
    {"exploration", &TVXGameHashes::exploration},
    {"scriptstate", &TVXGameHashes::scriptstate},
    {"netcmds", &TVXGameHashes::netcmds},
    {"extra", &TVXGameHashes::extra},
    {"ai", &TVXGameHashes::ai},
};

// Records in check the first word of played that differs from recorded.
void CompareWords(const TVXTickLog& log, u32 index, const TVXGameHashes& played, TVXReplayCheck& check) {
  const TVXTickRecord& record = log.records[index];
  for (const THashWordName& w : HASH_WORD_NAMES) {
    if (record.tick.hashes.*w.word == played.*w.word) continue;
    check.differs = true;
    check.record = index;
    check.tickExecTime = record.tickExecTime;
    check.word = w.name;
    check.recorded = record.tick.hashes.*w.word;
    check.replayed = played.*w.word;
    return;
  }
}

constexpr std::array<u32, 256> CRC_TABLE = [] {
  std::array<u32, 256> table{};
  for (u32 n = 0; n < 256; ++n) {
    u32 c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

// The "magic" and "version" words at the start of a saved game.
constexpr size_t SAVE_HEADER_BYTES = 8;
constexpr size_t SAVE_CHECKSUM_BYTES = 4;

// The whole body of the saved game at path, its checksum checked and taken
// off when its version carries one. Throws the file's errors, READFAIL when
// it cannot be read whole, SAVEDAMAGED for a checksum that does not match.
std::vector<u8> ReadWholeSave(const char* path) {
  CVXPersistStreamLoad stream;
  stream.Open(path);
  const u64 size = stream.GetBytesLeft();
  // The size comes from the file; a save has at most 4 GiB - 1 bytes.
  if (size > 0xFFFFFFFFu) ThrowPersistError(ERR_READFAIL);
  std::vector<u8> bytes(static_cast<size_t>(size));
  stream.PersistRaw(bytes.data(), static_cast<u32>(size), "save");
  stream.Close();
  if (bytes.size() < SAVE_HEADER_BYTES || little_endian::GetU32(bytes.data()) != SAVED_GAME_MAGIC) return bytes;
  const u32 version = little_endian::GetU32(bytes.data() + 4);
  if (version < CHECKED_SAVED_GAME_VERSION || version > SAVED_GAME_VERSION) return bytes;
  if (bytes.size() < SAVE_HEADER_BYTES + SAVE_CHECKSUM_BYTES) ThrowPersistError(ERR_SAVEDAMAGED);
  const size_t bodySize = bytes.size() - SAVE_CHECKSUM_BYTES;
  if (SavedGameChecksum(bytes.data(), bodySize) != little_endian::GetU32(bytes.data() + bodySize)) {
    ThrowPersistError(ERR_SAVEDAMAGED);
  }
  bytes.resize(bodySize);
  return bytes;
}

// The pathfinder choice a replay was recorded under, answered while its
// game starts.
class CRecordedPathfinder final : public IVXPathfinderConfig {
 public:
  explicit CRecordedPathfinder(i32 recorded) : choice(recorded) {}
  i32 NewPF() override { return choice; }

 private:
  i32 choice;
};

// Ends the running game (if any) and forgets the settings record: the state a
// load that failed after the former game went leaves behind.
void DropAfterFailedLoad() {
  if (g_Game) g_SavedGameHost->DropGame();
  g_GameSettings.reset();
  g_LastSavedGame.clear();
}

// The running game, resumed for the length of a save when it was paused; on
// the way out paused again, its pause menu closed unless it was shown before.
class CSaveAsRunning {
 public:
  explicit CSaveAsRunning(CVXBasicGame& saved) : game(saved), paused(saved.IsPaused() != 0) {
    if (!paused) return;
    menuShown = game.IsPauseMenuShown() != 0;
    game.Resume(0);
  }
  ~CSaveAsRunning() {
    if (!paused) return;
    game.Pause(0);
    if (!menuShown) game.ClosePauseMenu();
  }
  CSaveAsRunning(const CSaveAsRunning&) = delete;
  CSaveAsRunning& operator=(const CSaveAsRunning&) = delete;

 private:
  CVXBasicGame& game;
  bool paused;
  bool menuShown = false;
};

// "magic", then the version word (checked against expected unless it is 0,
// else stored in g_SaveVersion within the versions the records read), then
// "gametype". INVALIDFORMAT for a wrong magic or version.
i32 ReadHeader(CVXPersistStream& stream, const char* versionName, u32 expected) {
  u32 magic = 0;
  stream.PersistUInt(magic, "magic");
  if (magic != SAVED_GAME_MAGIC) ThrowPersistError(ERR_INVALIDFORMAT);
  u32 version = 0;
  stream.PersistUInt(version, versionName);
  if (expected) {
    if (version != expected) ThrowPersistError(ERR_INVALIDFORMAT);
  } else {
    if (version < OLDEST_SAVED_GAME_VERSION || version > SAVED_GAME_VERSION) ThrowPersistError(ERR_INVALIDFORMAT);
    g_SaveVersion = static_cast<int>(version);
  }
  i32 type = 0;
  stream.PersistInt(type, "gametype");
  return type;
}

// A single game's or an adventure's settings record read inline;
// INVALIDFORMAT for another type.
std::unique_ptr<TVXGameSettings> ReadSettingsOfType(CVXPersistStream& stream, i32 type) {
  std::unique_ptr<TVXGameSettings> record;
  if (type == SAVED_GAME_SINGLE) {
    record = std::make_unique<TVXGameSingleSettings>();
  } else if (type == SAVED_GAME_ADVENTURE) {
    record = std::make_unique<TVXGameAdvSettings>();
  } else {
    ThrowPersistError(ERR_INVALIDFORMAT);
  }
  stream.PersistEmbedded(*record, "settings");
  return record;
}

void SaveBody(CVXPersistStream& stream) {
  CVXBasicGame* game = g_Game;
  auto* record = ObjectCast<TVXGameSettings>(g_GameSettings.get());
  if (!game || !record) ThrowPersistError(ERR_WHATAMESS);
  auto* adventure = ObjectCast<CVXGameAdv>(game);
  // A multiplayer game stores as a single game once nobody else plays in it.
  const bool single = ObjectCast<CVXGameMultiplayer>(game) ? !g_SavedGameHost->HasConnectedPeer()
                                                           : ObjectCast<CVXGameSingle>(game) != nullptr;
  if (!single && !adventure) ThrowPersistError(ERR_WHATAMESS);
  u32 magic = SAVED_GAME_MAGIC;
  stream.PersistUInt(magic, "magic");
  g_SaveVersion = SAVED_GAME_VERSION;
  u32 version = SAVED_GAME_VERSION;
  stream.PersistUInt(version, "version");
  i32 type = adventure ? SAVED_GAME_ADVENTURE : SAVED_GAME_SINGLE;
  stream.PersistInt(type, "gametype");
  if (g_CurrentMap) {
    const TRect& bounds = g_CurrentMap->GetBounds();
    record->sizex = bounds.right - bounds.left + 1;
    record->sizey = bounds.bottom - bounds.top + 1;
  }
  // The record carries the game's season, which a load puts back into it
  // (the start turns a season 0 into 1): save, load, save keeps the bytes.
  record->gamedata.season = game->gameData.season;
  stream.PersistEmbedded(*record, "settings");
  i32 season = game->gameData.season;
  stream.PersistInt(season, "season");
  if (adventure) adventure->PersistAdventurePack(stream);
  g_Language.Persist(stream);
  const CSaveAsRunning running(*game);
  game->Persist(stream);
}

// Reads a saved game's body; replaced is set once the former game is gone.
void LoadBody(CVXPersistStream& stream, bool& replaced) {
  const i32 type = ReadHeader(stream, "version", 0);
  std::unique_ptr<TVXGameSettings> record = ReadSettingsOfType(stream, type);
  stream.PersistInt(record->gamedata.season, "season");
  // The season picks names and markers from tables.
  if (record->gamedata.season < 0 || record->gamedata.season >= SEASON_COUNT) ThrowPersistError(ERR_INVALIDFORMAT);
  // From here on the running game is replaced.
  replaced = true;
  const bool wasRunning = g_Game != nullptr;
  g_GameSettings = std::move(record);
  if (wasRunning) g_SavedGameHost->DropGame();
  CVXGameAdv* adventure = type == SAVED_GAME_ADVENTURE ? g_SavedGameHost->MakeAdventureGame() : nullptr;
  CVXGame* game = adventure;
  if (!adventure && type != SAVED_GAME_ADVENTURE) game = g_SavedGameHost->MakeSingleGame();
  if (!game) ThrowPersistError(ERR_WHATAMESS);
  g_GameSettings->loading = 1;
  if (adventure) adventure->PersistAdventurePack(stream);
  if (!wasRunning) {
    if (TErrorId err = game->LoadGameData()) ThrowPersistError(err);
  }
  g_Language.Persist(stream);
  if (TErrorId err = game->Init(*g_GameSettings)) ThrowPersistError(err);
  game->Persist(stream);
}

// The replay's viewer: player 9, allied with players 0 to 7 both ways.
void ViewAsReplayViewer(CVXBasicGame& game) {
  (void)game.FogOff();
  game.SetLocalPlayer(REPLAY_VIEWER);
  CVXPlayer* viewer = game.GetPlayer(REPLAY_VIEWER);
  if (!viewer) return;
  viewer->allied = 1;
  for (u32 p = 0; p < REPLAY_VIEWED_PLAYERS; ++p) {
    CVXPlayer* player = game.GetPlayer(p);
    player->SetDiplomacy(*viewer, VIEWER_RELATION);
    viewer->SetDiplomacy(*player, VIEWER_RELATION);
  }
}

}  // namespace

CVXGameSingle* IVXSavedGameHost::MakeSingleGame() {
  auto made = std::make_unique<CVXGameSingle>();
  CVXGameSingle* game = made.get();
  g_HostedGame = std::move(made);
  return game;
}

CVXGameAdv* IVXSavedGameHost::MakeAdventureGame() {
  auto made = std::make_unique<CVXGameAdv>();
  CVXGameAdv* game = made.get();
  g_HostedGame = std::move(made);
  return game;
}

void IVXSavedGameHost::DropGame() {
  CVXBasicGame* game = g_Game;
  if (!game) return;
  auto* played = ObjectCast<CVXGame>(game);
  // A game that has run closes first (as its own load does).
  if (!played || game->gameTime.lastRealTime) (void)game->Close();
  if (g_HostedGame.get() == game) g_HostedGame.reset();
  g_LastSavedGame.clear();
}

void TVXSavedGame::Persist(CVXPersistStream& stream) { LoadGameByType(stream); }

void LoadGameByType(CVXPersistStream& stream) {
  if (!stream.loading) {
    SaveBody(stream);
    return;
  }
  bool replaced = false;
  try {
    LoadBody(stream, replaced);
  } catch (const CVXPersistException&) {
    if (replaced) DropAfterFailedLoad();
    throw;
  }
}

u32 SavedGameChecksum(const u8* bytes, size_t size) {
  u32 crc = 0xFFFFFFFFu;
  for (size_t n = 0; n < size; ++n) crc = CRC_TABLE[(crc ^ bytes[n]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

TErrorId SaveGame(const char* path) {
  try {
    // The body is built whole first: its checksum follows it in the file.
    CGrowFile body;
    {
      CVXPersistStreamSave memory;
      memory.Attach(&body);
      TVXSavedGame saved;
      saved.Persist(memory);
      memory.Close();
    }
    u32 checksum = SavedGameChecksum(body.bytes.data(), body.bytes.size());
    CVXPersistStreamSave stream;
    stream.Open(path);
    stream.PersistRaw(body.bytes.data(), body.GetSize(), "body");
    stream.PersistUInt(checksum, "checksum");
    stream.Close();
  } catch (const CVXPersistException& e) {
    return e.error;
  }
  return nullptr;
}

TErrorId LoadGame(const char* path) {
  const CLoadingSavedGameScope loadingScope;
  const std::string name = path ? path : "";
  const std::string previous = g_LastSavedGame;
  CVXBasicGame* const running = g_Game;
  g_LastSavedGame = name;
  bool bodyRead = false;
  try {
    // Read and checked whole before the running game is touched: a file cut
    // short or damaged leaves it running.
    std::vector<u8> whole = ReadWholeSave(name.c_str());
    CBufFile file(whole.data(), static_cast<u32>(whole.size()));
    CVXPersistStreamLoad stream;
    stream.Attach(&file);
    TVXSavedGame saved;
    saved.Persist(stream);
    bodyRead = true;
    stream.Finish();
    stream.Close();
  } catch (const CVXPersistException& e) {
    // A body refused before the game was touched leaves it running; one that
    // failed later has already left no game (LoadGameByType).
    if (bodyRead) DropAfterFailedLoad();
    if (g_Game == running) g_LastSavedGame = previous;
    if (g_GameSettings) g_GameSettings->loading = 0;
    return e.error;
  }
  g_GameSettings->loading = 0;
  g_LastSavedGame = name;
  g_LastSavedGameVersion = g_SaveVersion;
  return nullptr;
}

std::string ReadSavedGamePath(CFile& file) {
  try {
    CVXPersistStreamLoad stream;
    stream.Attach(&file);
    const std::unique_ptr<TVXGameSettings> record = ReadSettingsOfType(stream, ReadHeader(stream, "version", 0));
    return record->gamepath;
  } catch (const CVXPersistException&) {
    return {};
  }
}

void WriteReplay(CVXPersistStream& stream, TVXTickLog& log, u32 gameTime) {
  u32 magic = SAVED_GAME_MAGIC;
  stream.PersistUInt(magic, "magic");
  u32 build = REPLAY_BUILD;
  stream.PersistUInt(build, "build");
  i32 type = SAVED_GAME_REPLAY;
  stream.PersistInt(type, "gametype");
  log.PersistSettings(stream);
  log.Persist(stream, gameTime);
  // After the log, where a program that does not know it stops reading.
  i32 newPF = log.newPF.value_or(g_PathfinderConfig->NewPF());
  stream.PersistInt(newPF, "newpf");
}

TErrorId WriteReplayHeader(const char* path) {
  auto* game = ObjectCast<CVXGame>(g_Game);
  if (!game) return nullptr;
  g_SaveVersion = SAVED_GAME_VERSION;
  try {
    CVXPersistStreamSave stream;
    stream.Open(path);
    WriteReplay(stream, game->tickLog, game->GetGameTimeNow());
    stream.Close();
  } catch (const CVXPersistException& e) {
    return e.error;
  }
  return nullptr;
}

std::unique_ptr<TVXBasicGameSettings> ReadReplay(CVXPersistStream& stream, TVXTickLog& log) {
  if (ReadHeader(stream, "build", REPLAY_BUILD) != SAVED_GAME_REPLAY) ThrowPersistError(ERR_INVALIDFORMAT);
  // The record is checked here rather than by the running game's answer, so
  // that a replay also loads when no game runs.
  CVXPersistent* settings = stream.PersistObject(nullptr, "game_settings", IsGameSettingsObject);
  if (settings) {
    stream.ClaimOwnership(settings);
    log.settings.reset(settings);
  }
  log.Persist(stream, 0);
  log.newPF.reset();
  if (stream.GetBytesLeft() > 0) {
    i32 newPF = 0;
    stream.PersistInt(newPF, "newpf");
    log.newPF = newPF;
  }
  // A replay without a single game's record has nothing to start.
  const auto* recorded = ObjectCast<TVXGameSettings>(log.settings.get());
  std::unique_ptr<TVXBasicGameSettings> clone = recorded ? recorded->Clone() : nullptr;
  auto* played = ObjectCast<TVXGameSingleSettings>(clone.get());
  if (!played) ThrowPersistError(ERR_INVALIDFORMAT);
  played->playdemo = 1;
  return clone;
}

TErrorId LoadReplay(const char* path) {
  g_SaveVersion = SAVED_GAME_VERSION;
  // The whole replay is read before the running game is touched.
  TVXTickLog read;
  std::unique_ptr<TVXBasicGameSettings> clone;
  try {
    CVXPersistStreamLoad stream;
    stream.Open(path);
    clone = ReadReplay(stream, read);
    stream.Finish();
    stream.Close();
  } catch (const CVXPersistException& e) {
    return e.error;
  }

  const bool wasRunning = g_Game != nullptr;
  g_GameSettings = std::move(clone);
  if (wasRunning) g_SavedGameHost->DropGame();
  CVXGameSingle* game = g_SavedGameHost->MakeSingleGame();
  auto fail = [](TErrorId err) {
    DropAfterFailedLoad();
    return err;
  };
  if (!game) return fail(ERR_WHATAMESS);
  g_GameSettings->loading = 0;
  if (!wasRunning) {
    if (TErrorId err = game->LoadGameData()) return fail(err);
  }
  {
    // The world is made under the pathfinder the replay was recorded with;
    // one from before that was carried plays under the configuration's.
    CRecordedPathfinder recorded(read.newPF.value_or(g_PathfinderConfig->NewPF()));
    const TServiceRegistration<IVXPathfinderConfig> registration(g_PathfinderConfig, recorded);
    if (TErrorId err = game->Init(*g_GameSettings)) return fail(err);
  }
  // The start gave the log a copy of the clone; playback keeps the record read.
  game->tickLog.records = std::move(read.records);
  game->tickLog.position = 0;
  game->tickLog.savedTime = read.savedTime;
  game->tickLog.settings = std::move(read.settings);
  game->SetPlayback(std::make_unique<CVXReplayChecker>(*game, game->cmdPump));
  ViewAsReplayViewer(*game);
  return nullptr;
}

void CVXReplayChecker::PlayNext() {
  const TVXTickLog& log = game.tickLog;
  const u32 index = log.position;
  game.CollectHashes();
  ticks.PlayNext();
  // A record not due, or one already late (which ends the playback
  // unplayed), is not compared.
  if (log.position != index + 1) return;
  ++check.played;
  if (check.differs) return;
  CompareWords(log, index, g_GameHashes, check);
  if (!check.differs) return;
  std::string line;
  AppendFormat(line, "Replay parts from its recording at record %u (game time %u): %s %08x recorded, %08x played",
               check.record, check.tickExecTime, check.word, check.recorded, check.replayed);
  CLog& out = GetLog();
  if (out.enabled) out.PrintLine("%s", line.c_str());
  g_NotificationParts->PrintConsole(line);
  // A run nobody watches ("-replay=") ends with a failure status.
  (void)FailUnattendedRun(line.c_str());
}

const TVXReplayCheck* RunningReplayCheck() {
  auto* game = ObjectCast<CVXGame>(g_Game);
  const auto* checker = game ? dynamic_cast<const CVXReplayChecker*>(game->GetPlayback()) : nullptr;
  return checker ? &checker->Result() : nullptr;
}

TErrorId CheckReplay(const char* path, TVXReplayCheck& check) {
  check = {};
  if (TErrorId err = LoadReplay(path)) return err;
  auto* game = ObjectCast<CVXGameSingle>(g_Game);
  if (!game) return ERR_WHATAMESS;
  const auto* checker = dynamic_cast<const CVXReplayChecker*>(game->GetPlayback());
  if (!checker) return ERR_WHATAMESS;
  const TVXTickLog& log = game->tickLog;
  const u32 lastRecord = log.records.empty() ? 0 : log.records.back().tickExecTime;
  const u32 end = std::max(lastRecord, log.savedTime);
  const u32 giveUp = end - lastRecord > CHECK_TAIL_LIMIT ? lastRecord + CHECK_TAIL_LIMIT : end;
  // The game runs on the check's clock, from where its own stands.
  CVXBasicGame::TOsClock own = std::move(game->osClock);
  u32 now = own ? own() : 0;
  game->osClock = [&now] { return now; };
  game->Resume(0);
  u32 stalled = 0;
  TErrorId error = nullptr;
  while (!game->IsPaused() && stalled < CHECK_STALLED_FRAMES && game->GetGameTimeNow() <= giveUp) {
    const u32 time = game->GetGameTimeNow();
    now += CHECK_FRAME_MS;
    if ((error = game->UpdateFrame()) != nullptr) break;
    stalled = game->GetGameTimeNow() == time ? stalled + 1 : 0;
  }
  check = checker->Result();
  check.endedPaused = game->IsPaused() && log.position >= log.records.size();
  // Back on its own clock, the game finds the time gone on while paused.
  game->osClock = std::move(own);
  return error;
}
