#include "game/modes/CVXGameAdv.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXLanguage.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/FileReplacement.h"
#include "engine/core/TextFormat.h"
#include "engine/render/CVXConsole.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/MapCells.h"
#include "engine/world/Projection.h"
#include "engine/world/WorldLoadState.h"
#include "game/buildings/CVXTownHall.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/modes/GameStatusLine.h"
#include "game/modes/SavedGames.h"
#include "game/modes/TVXGameSettings.h"
#include "game/modes/UserInput.h"
#include "game/objects/CVXArea.h"
#include "game/objects/CVXScriptObj.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/services/GameRequests.h"
#include "game/services/NotesManager.h"
#include "zovm/file/CBFZP.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CZPFS.h"
#include "zovm/file/XmlRecord.h"
#include "zovm/ui/CDesktop.h"

#include "zovm/base/SyncGuard.h"

namespace {

// FileCopy's reads, and the mode of its source (read, shared reading and
// writing).
constexpr u32 ADV_COPY_CHUNK = 4096;
constexpr u16 ADV_COPY_SOURCE_MODE = 0xC1;
constexpr u16 ADV_COPY_TARGET_MODE = FILE_WRITE | FILE_CREATE | FILE_TRUNCATE;

// The name a game takes inside an adventure save file: the file's own name
// (a block file has no folders until they are made).
std::string AdventureSaveEntry(const char* path) {
  std::string name = path ? path : "";
  const size_t cut = name.find_last_of("/\\");
  if (cut != std::string::npos) name.erase(0, cut + 1);
  return std::string(ADVENTURE_SAVE_PREFIX) + (name.empty() ? "game" : name);
}

// An adventure save file's block file registered under "AdvSaveGame/" for
// the scope; unregistered and deleted on every way out.
class CAdventureSaveMount {
 public:
  CAdventureSaveMount() = default;
  ~CAdventureSaveMount() { (void)Unmount(); }
  CAdventureSaveMount(const CAdventureSaveMount&) = delete;
  CAdventureSaveMount& operator=(const CAdventureSaveMount&) = delete;

  // Takes the block file (owned) and mounts it. ALLOCFAIL when the file
  // system cannot be made, the registration's error.
  TErrorId Mount(std::unique_ptr<CBFZP> blocks) {
    pool = blocks.get();
    fs = new CZPFS(blocks.release());
    if (TErrorId err = RegisterFileService(ADVENTURE_SAVE_PREFIX, fs)) {
      delete fs;
      fs = nullptr;
      pool = nullptr;
      return err;
    }
    return nullptr;
  }
  // Unregisters and deletes the file system; with flush, the block file's
  // pending changes are written first and the write's error returned.
  TErrorId Unmount(bool flush = false) {
    if (!fs) return nullptr;
    (void)UnregisterFileService(ADVENTURE_SAVE_PREFIX);
    const TErrorId err = flush ? pool->Flush() : nullptr;
    delete fs;
    fs = nullptr;
    pool = nullptr;
    return err;
  }

 private:
  CZPFS* fs = nullptr;
  CBFZP* pool = nullptr;
};

}  // namespace

std::string MapStatePath(const std::string& mapName) {
  return std::string(ADVENTURE_PACK_PREFIX) + mapName + MAP_STATE_EXTENSION;
}

TErrorId FileCopy(const char* destination, const char* source) {
  TErrorId err = nullptr;
  TFilePtr in = FileOpen(source, ADV_COPY_SOURCE_MODE, &err);
  if (!in) return err ? err : ERR_FILE;
  CFileReplacement replacement;
  TFilePtr out = replacement.Begin(destination, ADV_COPY_TARGET_MODE, &err);
  if (!out) return err ? err : ERR_FILE;
  TErrorId result = in->Seek(0, SEEK_FROM_START);
  u32 left = in->GetSize();
  u8 buffer[ADV_COPY_CHUNK];
  while (!result && left) {
    u32 got = 0;
    if ((result = in->Read(buffer, std::min(left, ADV_COPY_CHUNK), &got)) != nullptr || got == 0) break;
    u32 put = 0;
    const TErrorId written = out->Write(buffer, got, &put);
    if (written || put < got) result = ERR_WRITEFAIL;
    left -= got;
  }
  in.reset();
  if (result) {
    out.reset();
    replacement.Abandon();
    return result;
  }
  return replacement.Commit(std::move(out));
}

void ReadMapStateHead(CVXPersistStream& stream, i32& version, i32& sizex, i32& sizey) {
  stream.PersistInt(version, "version");
  stream.PersistInt(sizex, "sizex");
  stream.PersistInt(sizey, "sizey");
  if (!stream.loading) return;
  if (version < OLDEST_SAVED_GAME_VERSION || version > SAVED_GAME_VERSION) ThrowPersistError(ERR_INVALIDFORMAT);
  // The size makes the empty map the objects are read into.
  if (sizex != sizey || sizex <= 0 || sizex > MAP_STATE_MAX_SIZE ||
      !CVXMap::IsValidSize(static_cast<u32>(sizex), static_cast<u32>(sizey))) {
    ThrowPersistError(ERR_INVALIDFORMAT);
  }
}

CVXGameAdv::CVXGameAdv() = default;

CVXGameAdv::~CVXGameAdv() {
  if (partyList) partyList->Release();
  partyList.reset();
  (void)CloseAdventurePack();
}

bool CVXGameAdv::HasVisited(const std::string& name) const {
  return std::find(visitedMaps.begin(), visitedMaps.end(), name) != visitedMaps.end();
}

TErrorId CVXGameAdv::OpenAdventurePack(bool existing) {
  (void)CloseAdventurePack();
  auto blocks = std::make_unique<CBFZP>();
  const TErrorId err = existing ? blocks->Open(ADVENTURE_PACK_FILE)
                                : blocks->Create(ADVENTURE_PACK_FILE, ADVENTURE_BLOCK_SIZE, CBFZP::NO_LIMIT);
  if (err) {
    GameLogLine("Can't open the adventure pack");
    return err;
  }
  CBFZP* pool = blocks.get();
  auto* fs = new CZPFS(blocks.release());
  if (TErrorId registered = RegisterFileService(ADVENTURE_PACK_PREFIX, fs)) {
    delete fs;
    return registered;
  }
  advPack = fs;
  advBlocks = pool;
  return nullptr;
}

TErrorId CVXGameAdv::FlushAdventurePack() { return advBlocks ? advBlocks->Flush() : nullptr; }

TErrorId CVXGameAdv::CloseAdventurePack() {
  if (!advPack) return nullptr;
  if (UnregisterFileService(ADVENTURE_PACK_PREFIX) != advPack) GameLogLine("The adventure pack was not mounted");
  const TErrorId err = advBlocks->Flush();
  delete advPack;
  advPack = nullptr;
  advBlocks = nullptr;
  return err;
}

TErrorId CVXGameAdv::MountGameFolder(const char* path) {
  if (TErrorId err = CVXGame::MountGameFolder(path)) return err;
  // A saved game's reader (or Load) has put the pack it holds in place.
  const bool existing = g_GameRequests.loading || g_LoadingSavedGame || Loading() || restoringPack;
  return OpenAdventurePack(existing);
}

TErrorId CVXGameAdv::UnmountGameFolder() {
  (void)CloseAdventurePack();
  return CVXGame::UnmountGameFolder();
}

TErrorId CVXGameAdv::Init(TVXBasicGameSettings& settings) {
  const i32 start = settings.gamedata.startPlayer;
  if (start >= 0 && start < PLAYER_COUNT) settings.gamedata.userInterface = settings.playerdata[start].race;
  if (TErrorId err = InitPlayed(settings)) return err;
  if (partyList) partyList->Release();
  partyList.reset();
  if (!settings.loading && g_VisibleManager) {
    const TPoint centre = CVXVisibleManager::MapToScreen(mapDescr.startX, mapDescr.startY);
    g_VisibleManager->CenterView(centre.x, centre.y);
  }
  SendGameStarted();
  return nullptr;
}

TErrorId CVXGameAdv::Close() {
  if (partyList) partyList->Release();
  partyList.reset();
  return CVXGame::Close();
}

TErrorId CVXGameAdv::UpdateFrame() {
  if (g_PauseMenu && g_PauseMenu->ResumeAsked()) Resume(0);
  if (TErrorId err = CVXGame::UpdateFrame()) return err;
  const u32 t0 = gameTime.gametime;
  const u32 now = Now();
  gameTime.Update(now);
  // One tick a frame at most; the tick runs also once the game is decided.
  if (gameTime.smoothedRealTime >= gameTime.tickEndRealTime) {
    gameTime.StartTick(SINGLE_TICK_MS, 0);
    CollectHashes();
    cmdPump.Tick();
  }
  if (localPlayer) stats.GetPlayerStats(localPlayer->ID).duration += gameTime.gametime - t0;
  UpdateAdventureStatus(now);
  return nullptr;
}

void CVXGameAdv::UpdateAdventureStatus(u32 now) {
  if (now - lastPrintTime <= STATUS_LINE_INTERVAL) return;
  fps = static_cast<u32>(static_cast<u64>(frame - lastPrintFrame) * 100000 / (now - lastPrintTime));
  statusText.clear();
  // The engine keeps no count of its allocations: the memory shows 0 K.
  AppendFormat(statusText, "FPS: %u.%02u Mem: %u K Tick: %u", fps / 100, fps % 100, 0u, gameTime.GetTickLength());
  const char* shown = g_ShowFps ? statusText.c_str() : "";
  if (g_StatusLine) g_StatusLine->SetText(shown);
  lastPrintTime = now;
  lastPrintFrame = frame;
}

void CVXGameAdv::Persist(CVXPersistStream& stream) {
  {
    CVXPersistSection section(stream, "maps");
    u32 count = static_cast<u32>(visitedMaps.size());
    {
      CVXPersistTag tag(stream, "properties");
      stream.PersistUInt(count, "count");
    }
    if (stream.loading) {
      stream.CheckCount(count, sizeof(u32));
      visitedMaps.clear();
    }
    for (u32 n = 0; n < count; ++n) {
      CVXPersistTag tag(stream, "object");
      std::string name = stream.loading ? std::string() : visitedMaps[n];
      stream.PersistString(name, "map");
      if (!stream.loading) continue;
      // The names become paths inside the pack: plain folder names only.
      if (!IsPlainFolderName(name.c_str())) ThrowPersistError(ERR_INVALIDFORMAT);
      visitedMaps.push_back(name);
    }
  }
  if (stream.loading && g_SaveVersion < MAP_CHANGE_COUNTER_VERSION) {
    mapChangeCounter = 0;
  } else {
    stream.PersistUInt(mapChangeCounter, "mapchangecounter");
  }
  CVXGame::Persist(stream);
  if (stream.loading) DropFallenMembers();
}

void CVXGameAdv::DropFallenMembers() {
  // A save from before fallen members left the party may still list one:
  // its handle, free or taken by another object since, names no member.
  std::vector<THandle> fallen;
  for (THandle handle : party.handles.Queue()) {
    auto* member = ObjectCast<CVXScriptObj>(HandleGet(handle));
    if (CVXScriptObj::IsDeadOrNull(member) || !(member->dwFlags & PARTY_MEMBER_FLAG)) fallen.push_back(handle);
  }
  for (THandle handle : fallen) {
    if (auto* member = ObjectCast<CVXMapObj>(HandleGet(handle)); member && (member->dwFlags & PARTY_MEMBER_FLAG)) {
      RemovePartyUnit(*member);
    } else {
      (void)party.Remove(handle);
    }
  }
}

void CVXGameAdv::PersistAdventurePack(CVXPersistStream& stream) {
  if (!stream.loading) {
    if (TErrorId err = FlushAdventurePack()) ThrowPersistError(err);
  }
  PersistFile(stream, ADVENTURE_PACK_FILE);
}

TErrorId CVXGameAdv::Save(const char* path) {
  // The save file is made aside and takes its name only once complete.
  CFileReplacement replacement;
  TErrorId err = nullptr;
  TFilePtr file = replacement.Begin(path, FILE_MODE_CREATE_SHARED, &err);
  if (!file) return ERR_ALLOCFAIL;
  auto blocks = std::make_unique<CBFZP>();
  if (blocks->CreateOn(file.get(), ADVENTURE_BLOCK_SIZE, CBFZP::NO_LIMIT)) return ERR_ALLOCFAIL;
  CAdventureSaveMount mount;
  if (TErrorId mounted = mount.Mount(std::move(blocks))) return mounted;
  g_SaveVersion = SAVED_GAME_VERSION;
  TErrorId result = nullptr;
  {
    // The game's stream is plain inside the block file.
    TFilePtr entry = FileOpen(AdventureSaveEntry(path).c_str(), FILE_MODE_CREATE_ALWAYS, &result);
    if (entry) {
      try {
        CVXPersistStreamSave stream;
        stream.Attach(entry.get());
        Persist(stream);
        stream.Close();
      } catch (const CVXPersistException& e) {
        result = e.error;
      }
    } else if (!result) {
      result = ERR_FILE;
    }
  }
  if (!result) result = FlushAdventurePack();
  if (!result) result = FileCopy((std::string(ADVENTURE_SAVE_PREFIX) + ADVENTURE_PACK_FILE).c_str(), ADVENTURE_PACK_FILE);
  const TErrorId flushed = mount.Unmount(true);
  if (!result) result = flushed;
  if (result) return result;
  return replacement.Commit(std::move(file));
}

TErrorId CVXGameAdv::Load(const char* path) {
  TErrorId err = nullptr;
  TFilePtr file = FileOpen(path, FILE_MODE_READ_SHARED, &err);
  if (!file) return err == ERR_FILENOTFOUND ? err : ERR_ALLOCFAIL;
  auto blocks = std::make_unique<CBFZP>();
  if (blocks->Attach(file.get())) return ERR_ALLOCFAIL;
  CAdventureSaveMount mount;
  if (TErrorId mounted = mount.Mount(std::move(blocks))) return mounted;
  TFilePtr entry = FileOpen(AdventureSaveEntry(path).c_str(), FILE_MODE_READ_SHARED, &err);
  if (!entry) return err ? err : ERR_FILENOTFOUND;
  // The running pack writes what it holds and closes, so that nothing of it
  // lands over the pack restored below.
  const bool hadPack = advPack != nullptr;
  (void)CloseAdventurePack();
  if (TErrorId copied = FileCopy(ADVENTURE_PACK_FILE, (std::string(ADVENTURE_SAVE_PREFIX) + ADVENTURE_PACK_FILE).c_str())) {
    if (hadPack) (void)OpenAdventurePack(true);
    return copied;
  }
  g_SaveVersion = SAVED_GAME_VERSION;
  // A game that has been running ends first; objects made while the save is
  // read start no scripts (theirs come back from it).
  if (gameTime.lastRealTime) (void)Close();
  restoringPack = true;
  const CLoadingSavedGameScope loading;
  TErrorId result = nullptr;
  try {
    CVXPersistStreamLoad stream;
    stream.Attach(entry.get());
    Persist(stream);
    stream.Finish();
    stream.Close();
  } catch (const CVXPersistException& e) {
    result = e.error;
  }
  restoringPack = false;
  return result;
}

void CVXGameAdv::AddPartyUnit(CVXMapObj& unit) {
  unit.AddFlags(PARTY_MEMBER_FLAG);
  party.Add(unit.handle);
}

void CVXGameAdv::RemovePartyUnit(CVXMapObj& unit) {
  (void)party.Remove(unit.handle);
  unit.dwFlags &= ~PARTY_MEMBER_FLAG;
  if (unit.Cell) unit.Cell->RecalcFlags();
}

void CVXGameAdv::RequestMapChange(const char* newMapName, const char* entry) {
  entryName = entry ? entry : "";
  ::RequestMapChange(newMapName);
}

bool CVXGameAdv::CInnTrips::TravelTo(const TInnTravelEntry& entry) {
  if (!entry.CanVisit() || entry.mapFolder.empty()) return false;
  if (entry.mapFolder == game.mapName) {
    game.TravelWithinMap(entry.name.c_str());
  } else {
    game.RequestMapChange(entry.mapFolder.c_str(), entry.name.c_str());
  }
  return true;
}

void CVXGameAdv::StoreParty() {
  if (partyList) partyList->Release();
  partyList = std::make_unique<CVXPartyList>();
  partyList->Store();
  party.Clear();
}

void CVXGameAdv::TravelWithinMap(const char* entry) {
  StoreParty();
  entryName = entry ? entry : "";
  PlaceParty();
  SelectParty(true);
}

void CVXGameAdv::PlaceParty() {
  CVXGroupQuery* query = nullptr;
  if (partyList && g_pNamedObjRegistry && !g_pNamedObjRegistry->Find(entryName, query) && query) {
    const TObjListHandles& handles = query->GetList().handles;
    CHandleObject* object = handles.empty() ? nullptr : HandleGet(handles.front());
    if (auto* area = ObjectCast<CVXArea>(object)) {
      partyList->Place(*area, 0);
    } else {
      partyList->PlaceAtTownHall(ObjectCast<CVXTownHall>(object));
    }
  }
  if (!partyList) return;
  partyList->Release();
  partyList.reset();
}

void CVXGameAdv::SelectParty(bool centre) {
  g_UserInput->ClearSelection(true);
  for (THandle handle : party.handles) {
    if (auto* unit = ObjectCast<CVXMapObj>(HandleGet(handle))) g_UserInput->AddToSelection(unit, true);
  }
  if (!centre) return;
  u32 n = static_cast<u32>(party.handles.size());
  u32 sumX = 0, sumY = 0;
  for (THandle handle : party.handles) {
    auto* unit = ObjectCast<CVXScriptObj>(HandleGet(handle));
    if (!unit) {
      --n;
      continue;
    }
    TPoint at;
    unit->GetMapPos(at);
    sumX += static_cast<u32>(at.x);
    sumY += static_cast<u32>(at.y);
  }
  if (n) {
    sumX /= n;
    sumY /= n;
  }
  const TPoint middle{static_cast<i32>(sumX), static_cast<i32>(sumY)};
  if (g_VisibleManager) g_VisibleManager->CenterView(middle.x, MapToScreen(map.get(), middle).y);
}

void CVXGameAdv::PersistMapStateObjects(CVXPersistStream& stream) {
  // The team status panel belongs to the whole adventure, not to one of its
  // maps: only the adventure's own save holds it.
  saveHasTeamStatus = false;
  try {
    PersistGameObjects(stream);
  } catch (...) {
    saveHasTeamStatus = true;
    throw;
  }
  saveHasTeamStatus = true;
}

void CVXGameAdv::UseStateThreadFormat() {
  timers.syncManager.SetSaveFormat(EThreadSaveFormat::TABLE_ORDER);
  timers.asyncManager.SetSaveFormat(EThreadSaveFormat::TABLE_ORDER);
}

void CVXGameAdv::StoreMapState() {
  // The state file is a plain binary stream inside the pack (the pack is
  // the file on disk), written aside and renamed over the former one.
  const std::string path = MapStatePath(mapName);
  CFileReplacement replacement;
  TErrorId err = nullptr;
  TFilePtr file = replacement.Begin(path.c_str(), FILE_MODE_CREATE_ALWAYS, &err);
  if (!file) ThrowPersistError(err ? err : ERR_FILE);
  CVXPersistStreamSave stream;
  stream.Attach(file.get());
  g_SaveVersion = SAVED_GAME_VERSION;
  i32 version = SAVED_GAME_VERSION;
  i32 sizex = mapDescr.sizeX;
  i32 sizey = mapDescr.sizeY;
  if (map) {
    // The size the world's empty map is made with again: the map's own.
    const TRect& bounds = map->GetBounds();
    sizex = bounds.right - bounds.left + 1;
    sizey = bounds.bottom - bounds.top + 1;
  }
  ReadMapStateHead(stream, version, sizex, sizey);
  UseStateThreadFormat();
  PersistMapStateObjects(stream);
  stream.Close();
  if (TErrorId committed = replacement.Commit(std::move(file))) ThrowPersistError(committed);
}

TErrorId CVXGameAdv::RebuildFromState(const std::string& target) {
  TVXGameAdvSettings none;
  TVXBasicGameSettings& settings = g_GameSettings ? *g_GameSettings : none;
  try {
    TErrorId err = nullptr;
    TFilePtr file = FileOpen(MapStatePath(target).c_str(), FILE_MODE_READ_SHARED, &err);
    if (!file) return err ? err : ERR_FILENOTFOUND;
    CVXPersistStreamLoad stream;
    stream.Attach(file.get());
    (void)MountMapFolder(target.c_str());
    if ((err = XmlLoadRecordFile(mapDescr, "CurrentMap/map.xml")) != nullptr) return err;
    i32 version = 0;
    ReadMapStateHead(stream, version, settings.sizex, settings.sizey);
    g_SaveVersion = version;
    settings.loading = 1;
    startSettings = &settings;
    struct TRestore {
      TVXBasicGameSettings& s;
      const TVXBasicGameSettings*& start;
      ~TRestore() {
        s.loading = 0;
        start = nullptr;
      }
    } restore{settings, startSettings};
    // Objects made while the state is read start no scripts: theirs come back from it.
    const CLoadingSavedGameScope loading;
    // A world that could not be built takes no objects: the change ends here.
    if ((err = CreateWorld(target.c_str(), 0)) != nullptr) return err;
    UseStateThreadFormat();
    PersistMapStateObjects(stream);
    LoadMapNoteSet();
    (void)RunGameStep(EVXGameStep::CreateGameUI, [&] { return CreateGameUI(); });
    stream.Finish();
    stream.Close();
  } catch (const CVXPersistException& e) {
    return e.error;
  }
  return nullptr;
}

TErrorId CVXGameAdv::ChangeMap(const char* newMapName) {
  const std::string target = newMapName ? newMapName : "";
  mapKept = true;
  // The target is checked before the party leaves the map: a wrong name
  // changes nothing.
  if (!IsPlainFolderName(target.c_str()) || !maps.contains(target)) return ERR_UNKNOWN;
  if (g_Desktop) g_Desktop->ModifyStyle(DS_SUSPENDED, 0, 0);
  StoreParty();
  try {
    StoreMapState();
  } catch (const CVXPersistException& e) {
    // The map cannot be left without its state: the party steps back onto
    // it, and the game goes on there.
    partyList->ReturnToMap();
    partyList.reset();
    g_FirstDrawTick = gameTime.gametime + 1;
    return e.error;
  }
  mapKept = false;
  if (!HasVisited(mapName)) visitedMaps.push_back(mapName);
  const i32 speed = gameTime.speed;
  if (TErrorId err = DestroyWorld()) return err;
  if (nextSeason) gameData.season = nextSeason;
  TErrorId result = nullptr;
  if (!HasVisited(target)) {
    TVXGameAdvSettings none;
    startSettings = g_GameSettings ? g_GameSettings.get() : &none;
    result = CreateWorld(target.c_str(), 1);
    startSettings = nullptr;
  } else if (TErrorId err = RebuildFromState(target)) {
    return err;
  }
  gameTime.speed = std::clamp(speed, MIN_GAME_SPEED, MAX_GAME_SPEED);
  g_UserInput->ClearCurrentSelection();
  g_UserInput->ClearSelection(false);
  // A world that failed to build gets no party: it stays in the party list
  // until the game closes.
  if (!result) {
    PlaceParty();
    SelectParty(true);
    RecreateNoteMarkers();
  }
  worldCreated = 1;
  g_FirstDrawTick = gameTime.gametime + 1;
  ++mapChangeCounter;
  return result;
}
