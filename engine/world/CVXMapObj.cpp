/*
 * Keeps a map object's position, flags and direction in step with the map cell that lists it and
 * with its on-screen visible. Moves go through SetPosition, which stores the point, mixes it into
 * the running position hash, updates the visible and relinks the cell, in that order. Flag changes
 * go through AddFlags and ClearFlags so that the cell's mask, which scans use to skip cells,
 * follows. Loading from a save rebuilds the cell link directly, while reading map XML places the
 * object through SetPosition. The hash and the set of objects not yet announced are shared by all
 * objects.
 */
#include "engine/world/CVXMapObj.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <set>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXDestLock.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/WorldMessages.h"
#include "zovm/file/CXmlReader.h"
#include "zovm/file/CLog.h"
#include "zovm/file/XmlRecord.h"
#include "zovm/base/SyncHash.h"
#include "zovm/base/SyncGuard.h"

u32 g_PosSyncHash = 0;

// Chains each move onto the previous value, so the hash stands for the whole run of moves and not
// just for the current positions.
void MixPosSyncHash(i32 x, i32 y, THandle handle) {
  g_PosSyncHash = MixSyncWords(g_PosSyncHash, x, y, handle);
}

namespace {

// Objects with local handles (ripples and other effects) never feed the hash,
// whatever their class says: only some machines have them.
bool HashesMoves(const CVXScriptClass* scriptClass, THandle handle) {
  return scriptClass && scriptClass->desyncHash == 1 && handle < HANDLE_FIRST_ASYNC;
}

// The synchronised objects made (not loaded) that have not stood in a cell
// yet: g_ObjectCreated tells of each when it first does. Only looked up,
// never walked, so its order cannot reach the game. Local objects (effects)
// are not told: the message is heard by the simulation.
std::set<const CVXMapObj*>& NewObjects() {
  // Never destroyed: objects that globals hold may end after it at exit.
  static auto* objects = new std::set<const CVXMapObj*>;
  return *objects;
}

}  // namespace

// Gives the object no script slots: InitMaxScripts has to follow, as Clone does.
CVXMapObj::CVXMapObj(CVXScriptClass* scriptClass, THandleKind handleKind, ThreadManager* timerManager)
    : CVXScriptable(WorldSyncManager(timerManager), handleKind, true), ScriptClass(scriptClass) {
  if (handleKind == THandleKind::SYNC) NewObjects().insert(this);
}

CVXMapObj::~CVXMapObj() {
  // A pointer left in the set could match a later object made at the same address, which would
  // then be announced wrongly.
  NewObjects().erase(this);
  RemoveFromMap();
}

// One slot more than the class has behaviours: 3 behaviours give 4 slots, no class gives 1.
void CVXMapObj::InitMaxScripts() {
  SetMaxScripts(ScriptClass ? ScriptClass->behaviourCount + 1 : 1);
  AllocThreadSlots();
}

// Moves the object between cell lists; null takes it off the map. Within one cell nothing happens,
// so its place in the list, and with it the scan order, stays the same.
void CVXMapObj::LinkToCell(TVXMapCell* cell) {
  if (cell == Cell) return;
  if (Cell) Cell->Unlink(*this);
  if (cell) cell->Append(*this);
}

void CVXMapObj::SetPosition(TPoint pos, bool redraw, bool animUpdate) {
  const TPoint old = Pos;
  const TVXMapCell* oldCell = Cell;
  StorePos(pos);
  // An object near the view gets its visible, even when it did not move.
  if (ScriptClass && ScriptClass->GetEntity() && !Visible && pos != g_NoPoint &&
      g_WorldVisibles->IsNearView(*this)) {
    CreateVisible();
  }
  // Placing an object again where it stands ends here, with no hash, redraw or cell work.
  // RefreshObjectVisibles depends on this: such a call only makes the missing visible.
  if (old == pos) return;
  if (HashesMoves(ScriptClass, handle)) MixPosSyncHash(pos.x, pos.y, handle);
  if (!animUpdate && redraw) InvalidateVisible();
  if (pos == g_NoPoint) {
    DestroyVisible();
  } else if (animUpdate) {
    UpdateVisibleAnim();
  } else if (redraw) {
    InvalidateVisible();
  }
  // Cells are 256 units wide, so at the same y a move from x 10 to x 200 keeps the cell, while one
  // to x 256 changes it.
  LinkToCell(pos.x == -1 || !g_CurrentMap ? nullptr : g_CurrentMap->GetCellAt(pos));
  // A new object tells of itself the first time it stands in a cell.
  if (Cell && !oldCell && NewObjects().erase(this) != 0) g_ObjectCreated.Send(*this);
}

CVXVisible* CVXMapObj::CreateVisible() {
  if (!Visible) Visible = g_WorldVisibles->CreateObjVisible(*this);
  return Visible;
}

// Writes the position twice, since the cell's member table holds its own copy and member walks
// test that one. Assigning Pos alone would leave those walks with the old point.
void CVXMapObj::StorePos(TPoint pos) {
  Pos = pos;
  if (Cell) Cell->MemberOf(*this).pos = pos;
}

// Mixes the last position once more, so a removal also changes the hash. Pos itself keeps its
// value.
void CVXMapObj::RemoveFromMap() {
  DestroyVisible();
  if (Cell) Cell->Unlink(*this);
  if (HashesMoves(ScriptClass, handle)) MixPosSyncHash(Pos.x, Pos.y, handle);
}

void CVXMapObj::AddFlags(u32 mask) {
  dwFlags |= mask;
  if (Cell) Cell->AddObjectFlags(*this, mask);
}

void CVXMapObj::ClearFlags(u32 mask) {
  dwFlags &= ~mask;
  // Another object of the cell may still carry the bit, so the mask is worked out afresh: if two
  // objects have a flag and one loses it, the cell keeps it.
  if (Cell) Cell->RecalcFlags();
}

CVXMapObj* CVXMapObj::Clone() {
  auto* other = new CVXMapObj(ScriptClass, THandleKind::SYNC);
  other->InitMaxScripts();
  return CopyStateTo(*other);
}

// Flags are added to those the other object already has, not put in their place.
CVXMapObj* CVXMapObj::CopyStateTo(CVXMapObj& other) {
  other.SetPosition(Pos, true, true);
  other.AddFlags(dwFlags);
  other.DirX = DirX;
  other.DirY = DirY;
  return &other;
}

void CVXMapObj::OnThread(TVXThread& thread) {
  switch (thread.id) {
    ZV_MAPOBJ_THREAD_CASES
    ZV_SCRIPTABLE_THREAD_END(thread)
  }
}

void CVXMapObj::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "MapObj");
  CVXScriptable::Persist(stream);
  {
    CVXPersistTag tag(stream, "properties");
    TPoint at = Pos;
    stream.PersistInt(at.x, "x");
    stream.PersistInt(at.y, "y");
    if (stream.loading) StorePos(at);
    stream.PersistUInt(dwFlags, "dwFlags");
    stream.PersistInt(Anim, "Anim");
    stream.PersistInt(DirX, "DirX");
    stream.PersistInt(DirY, "DirY");
    stream.PersistInt(TargetAnim, "TargetAnim");
    // The transition fields exist in the stream only while a target animation is set, so
    // TargetAnim has to be read before them.
    if (TargetAnim != -1) {
      stream.PersistInt(TransAnim, "TransAnim");
      stream.PersistUInt(AnimStart, "AnimStart");
      stream.PersistInt(AnimX, "AnimX");
      stream.PersistInt(AnimY, "AnimY");
      stream.PersistUInt(AnimDuration, "AnimDuration");
    }
  }
  CVXPersistTag tag(stream, "ScriptClass");
  std::string name = ScriptClass ? ScriptClass->name : std::string();
  if (stream.loading) {
    // The links are reset, not followed, and Append then sets them anew. Going past SetPosition
    // means a load mixes nothing into the hash and announces nothing.
    NextInCell = PrevInCell = nullptr;
    Cell = nullptr;
    ScriptClass = nullptr;
    DestroyVisible();
    if (Pos != g_NoPoint) {
      // A position from a save indexes the cells: one outside the map is refused.
      TVXMapCell* cell = g_CurrentMap ? g_CurrentMap->GetCellAt(Pos) : nullptr;
      if (!cell) throw CVXPersistException(ERR_INVALIDFORMAT);
      cell->Append(*this);
    }
    // A zero vector is no direction; it becomes (0, 1), as in ReadXml.
    if (DirX == 0 && DirY == 0) DirY = 1;
    if (Anim < 0 || (Anim < ANIM_STATE_BASE && TargetAnim < 0)) throw CVXPersistException(ERR_INVALIDFORMAT);
  }
  stream.PersistString(name, "name");
  if (!stream.loading) return;
  if (!name.empty() && g_SCRegistry) ScriptClass = g_SCRegistry->FindClass(name.c_str());
  // Without a target the stream held no TransAnim, so any value left from before is cleared.
  if (TargetAnim < 0) TransAnim = -1;
  RecalcAnimTimes();
}

void CVXMapObj::Dump(CFile& file) {
  CHandleObject::Dump(file);
  char text[256];
  const int n = std::snprintf(text, sizeof text, "ScriptClass = %s\nx = %d, y = %d\nSyncFlags = 0x%08x\nAnim = %d, x = %d, y = %d\n",
                              ScriptClass ? ScriptClass->name.c_str() : "", Pos.x, Pos.y, dwFlags & MAPOBJ_SYNC_FLAGS,
                              Anim, DirX, DirY);
  // snprintf returns the length the full text would need: for 300 only the 255 characters that fit
  // are written.
  if (n > 0) (void)file.Write(text, static_cast<u32>(std::min<int>(n, sizeof text - 1)), nullptr);
}

// The first failed write ends the element and its error is returned. The selected flag is left out
// of the file.
TErrorId CVXMapObj::WriteXml(CFile& file) {
  char value[16];
  const auto attribute = [&](const char* name, const char* text) -> TErrorId {
    const std::string line = XmlAttributeLine("\r\n\t", name, text);
    return file.Write(line.data(), static_cast<u32>(line.size()), nullptr);
  };
  std::snprintf(value, sizeof value, "%d", Pos.x);
  if (TErrorId err = attribute("x", value)) return err;
  std::snprintf(value, sizeof value, "%d", Pos.y);
  if (TErrorId err = attribute("y", value)) return err;
  std::snprintf(value, sizeof value, "0x%08X", dwFlags & ~MAPOBJ_SELECTED);
  if (TErrorId err = attribute("flags", value)) return err;
  std::snprintf(value, sizeof value, "%d", DirX);
  if (TErrorId err = attribute("dir.x", value)) return err;
  std::snprintf(value, sizeof value, "%d", DirY);
  return attribute("dir.y", value);
}

TErrorId CVXMapObj::ReadXml(const TXmlElement& element) {
  i32 x = -1, y = -1, dirX = 0, dirY = 1;
  for (u32 i = 0; i < element.attributeCount; ++i) {
    const char* name = element.attributes[i].name;
    const std::string value = XmlUnescape(element.attributes[i].value);
    if (strcasecmp(name, "x") == 0) {
      x = static_cast<i32>(std::atol(value.c_str()));
    } else if (strcasecmp(name, "y") == 0) {
      y = static_cast<i32>(std::atol(value.c_str()));
    } else if (strcasecmp(name, "dir.x") == 0) {
      dirX = static_cast<i32>(std::atol(value.c_str()));
    } else if (strcasecmp(name, "dir.y") == 0) {
      dirY = static_cast<i32>(std::atol(value.c_str()));
    } else if (strcasecmp(name, "flags") == 0) {
      const char* text = value.c_str();
      // "0x10" is read as 16, and so is a plain "16".
      dwFlags = (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
                    ? static_cast<u32>(std::strtoul(text + 2, nullptr, 16))
                    : static_cast<u32>(std::atol(text));
    }
  }
  // Outside the editor a hidden object drops its hero and unit bits, so scans for those kinds pass
  // it over.
  if (!g_WorldMode->IsEditor() && (dwFlags & MAPOBJ_HIDDEN)) {
    dwFlags &= ~(MAPOBJ_HERO | MAPOBJ_UNIT);
    if (Cell) Cell->RecalcFlags();
  }
  const TPoint pos{x, y};
  // The position indexes the cells: outside the map the object stays off it.
  if (pos != g_NoPoint && (!g_CurrentMap || !pos.IsInRect(g_CurrentMap->GetBounds()))) return ERR_INVALIDFORMAT;
  SetPosition(pos, true, true);
  DirX = dirX;
  DirY = dirY;
  if (DirX == 0 && DirY == 0) DirY = 1;
  if (Visible) {
    InvalidateVisible();
    if (Pos != g_NoPoint) {
      UpdateVisibleAnim();
      g_WorldVisibles->FitVisibleRect(Visible);
      InvalidateVisible();
    }
    // SetPosition ran before the new direction was stored, so the visible is turned here.
    UpdateVisibleDirection();
    SetVisibleState(GetAnim(), nullptr);
    RefreshVisible();
  }
  if (!g_WorldMode->IsEditor()) CreateDestLocks(*this);
  return nullptr;
}

// Without fog an explored point is enough; with fog one of the player's objects must see it at
// this moment.
bool CVXMapObj::IsVisibleToPlayer(i32 player) {
  if (Pos == g_NoPoint || !g_CurrentMap || player < 0) return false;
  if (!g_WorldVisibles->IsFogShown()) {
    return g_CurrentMap->GetExploration().IsExplored(Pos, static_cast<u32>(player));
  }
  // Under the fog only what the player's objects see now is visible.
  const u32 ownMask = g_WorldPlayers->OwnMask(player);
  if (ownMask == 0) return false;
  struct TSight {
    TPoint point;
    u32 mask;
  } sight{Pos, ownMask};
  const auto sees = [](CVXMapObj* candidate, void* argument) -> int {
    const TSight& s = *static_cast<const TSight*>(argument);
    // The scan's mask picks out whole cells, so each candidate's own flags are tested here before
    // the costlier sight test.
    return (candidate->dwFlags & s.mask) && g_WorldObjects->ObjectSeesPoint(*candidate, s.point);
  };
  TMapObjList seers;
  g_CurrentMap->FindObjectsInCircle(seers, Pos, FOG_SIGHT_REACH, ownMask, sees, &sight, -1);
  return !seers.empty();
}

void CVXMapObj::PlayAnimSound() {
  // Anim indexes soundNames below, so values outside 0 to ANIM_STATE_BASE - 1 must leave here.
  // Units play nothing through this method.
  if ((dwFlags & MAPOBJ_UNIT) || Anim < 0 || Anim >= ANIM_STATE_BASE || !ScriptClass) return;
  const std::string& sound = ScriptClass->soundNames[static_cast<u32>(Anim)];
  if (sound.empty()) return;
  g_WorldObjects->PlaySoundFile(sound.c_str(), 4000, 4, Pos, 0, 100);
}
