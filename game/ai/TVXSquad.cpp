#include "game/ai/TVXSquad.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/ISqrt.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/world/CVXMap.h"
#include "engine/world/MapCells.h"
#include "engine/world/MapMemberWalk.h"
#include "game/ai/CExecutionAI.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/AIShared.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CHashIni.h"

#include "zovm/base/SyncGuard.h"

namespace {

i32 g_SquadLookIvl = SQUAD_LOOK_DEFAULT;

CVXUnit* UnitOfHandle(THandle handle) {
  return handle == HANDLE_NONE ? nullptr : ObjectCast<CVXUnit>(HandleGet(handle));
}

// A unit's strength as a squad counts it: the low 16 bits.
i64 SquadEvalOf(THandle handle) { return static_cast<u16>(CalcUnitEvalByHandle(handle)); }

TPoint MapPosOf(const CVXScriptObj& object) {
  TPoint at;
  object.GetMapPos(at);
  return at;
}

// The integer square root of a 64-bit value (positions far apart square past 32 bits).
u64 ISqrt64(u64 value) {
  if (value <= 0xFFFFFFFFu) return ISqrt(static_cast<u32>(value));
  u64 root = static_cast<u64>(std::sqrt(static_cast<double>(value)));
  while (root * root > value) --root;
  while ((root + 1) * (root + 1) <= value) ++root;
  return root;
}

// Whether circle b (centre, radius) lies inside circle a.
bool CircleInside(TPoint aAt, i32 aSight, TPoint bAt, i32 bSight) {
  const i64 dx = i64{bAt.x} - aAt.x, dy = i64{bAt.y} - aAt.y;
  const u64 ax = static_cast<u64>(dx < 0 ? -dx : dx), ay = static_cast<u64>(dy < 0 ? -dy : dy);
  // Farther apart than any sight reaches.
  if (ax > INT32_MAX || ay > INT32_MAX) return false;
  const u64 d2 = ax * ax + ay * ay;
  return static_cast<i64>(ISqrt64(d2)) + bSight <= aSight;
}

struct TSightCircle {
  i32 x, y;
  i32 radius;
  i64 radiusSq;
};

struct TLooker {
  const CVXScriptObj* object;
  TPoint at;
  i32 sight;
};

}  // namespace

i32 GetSquadLookIvl() { return g_SquadLookIvl; }

TVXSquad::TVXSquad(ThreadManager* wheel, u16 word) : CVXThreadable(wheel, THandleKind::NONE), Id(word) {
  const CHashIni* constants = g_CmdGame->Constants();
  i32 interval = 0;
  if (!constants || constants->GetInt("GamePlay", "SquadLookIvl", interval) || interval <= 0) {
    interval = SQUAD_LOOK_DEFAULT;
  }
  g_SquadLookIvl = interval;
}

void TVXSquad::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "squad");
  CVXThreadable::Persist(stream);
  stream.PersistInt(Eval, "eval");
  stream.PersistUShort(SrcGAIKA, "SrcGAIKA");
  stream.PersistUShort(GAIKAIn, "GAIKAIn");
  stream.PersistUShort(DestGAIKA, "DestGAIKA");
  u16 order = static_cast<u16>(Order);
  stream.PersistUShort(order, "order");
  Order = static_cast<i16>(order);
  stream.PersistUShort(State, "state");
  stream.PersistUShort(Flags, "flags");
  stream.PersistUShort(Id, "id");
  stream.PersistInt(LastFight, "LastFight");
  stream.PersistInt(StateSetTime, "StateSetTime");
  // The attacker and the strangers are kept too, so that a loaded game
  // goes on exactly as the saved one would have.
  for (auto [list, name] : {std::pair{&Units, "Units"}, std::pair{&Enemies, "Enemies"},
                            std::pair{&Strangers, "Strangers"}}) {
    CVXPersistSection part(stream, name);
    if (stream.loading) list->Clear();
    PersistHandleList(stream, list->handles.Queue(), "Unit", [list](THandle h) { list->handles.push_back(h); });
  }
  stream.PersistHandle(LastAttacker, "LastAttacker");
}

void TVXSquad::OnThread(TVXThread& thread) {
  if (thread.id == SQUAD_THREAD_ID) {
    LookStep(thread);
    return;
  }
  ReportInvalidThread(thread.id);
}

CVXUnit* TVXSquad::GetLeader() const { return Units.handles.empty() ? nullptr : UnitOfHandle(Units.handles.front()); }

u16 TVXSquad::GetOrderDest() const {
  if (Order < 0) return 0;
  const CVXAI* ai = GetPlayerAI(GetPlayer());
  if (!ai || !ai->ExecutionAI) return 0;
  const std::vector<AIOrder>& todo = ai->ExecutionAI->Todo;
  const size_t at = static_cast<size_t>(Order);
  return at < todo.size() && todo[at].Kind == AIORDER_SEND_SQUAD ? static_cast<u16>(todo[at].Target) : 0;
}

bool TVXSquad::AddUnit(THandle unitHandle) {
  CVXUnit* unit = UnitOfHandle(unitHandle);
  if (!unit) return false;
  if (unit->squad != 0) {
    TVXSquad* old = GetSquadOfWord(unit->squad);
    unit->squad = 0;
    if (old && old != this) (void)old->RemoveUnit(unitHandle);
  }
  unit->squad = Id;
  if (Units.Contains(unitHandle)) return false;
  Eval = AddSaturated(Eval, SquadEvalOf(unitHandle));
  Units.handles.push_back(unitHandle);
  if (Units.handles.size() == 1 && g_GlobalAI) {
    (void)SetThreadDelay(SQUAD_THREAD_ID, 0);
    if (const u16 gaika = GetObjGAIKA(unit)) AIMoveSquadGAIKAIn(Id, 0, gaika);
  }
  return true;
}

bool TVXSquad::RemoveUnit(THandle unitHandle) {
  const THandle oldLeader = Units.handles.empty() ? HANDLE_NONE : Units.handles.front();
  const u16 oldIn = GAIKAIn;
  const i64 d = SquadEvalOf(unitHandle);
  if (!Units.Remove(unitHandle)) return false;
  bool result = true;
  // A squad is empty when no unit is left, whatever its sum says: a unit
  // counting 0 must not let the army give out a squad that still has units.
  Eval = Units.handles.empty() ? 0 : AddSaturated(Eval, -d);
  if (!Units.handles.empty()) {
    if (g_GlobalAI && unitHandle == oldLeader) {
      CVXUnit* leader = GetLeader();
      if (!leader) {
        result = false;
      } else if (const u16 now = GetObjGAIKA(leader); now != oldIn) {
        AIMoveSquadGAIKAIn(Id, oldIn, now);
      }
    }
    if (result) return true;
  }
  // Emptied: the look step stops and the squad leaves its order and areas.
  // A leader that is gone empties the squad but keeps its look step.
  if (result) (void)KillAllThreads();
  const u16 word = Id;
  AIRemoveSquadOrder(word);
  AIMoveSquadGAIKAIn(word, oldIn, 0);
  if (TVXSquad* self = GetSquadOfWord(word); self && self->DestGAIKA != 0) {
    AISetSquadDest(word, self->DestGAIKA, 0);
    self->DestGAIKA = 0;
  }
  return result;
}

void TVXSquad::LookStep(TVXThread& thread) {
  Look();
  (void)RescheduleThreadDelay(thread, static_cast<u32>(g_SquadLookIvl));
}

void TVXSquad::Look() {
  // The living units whose sight circles are not inside another's. The
  // buffers are reused from look to look (the simulation runs on one thread).
  static std::vector<TLooker> kept;
  static std::vector<TSightCircle> circles;
  kept.clear();
  circles.clear();
  i32 best = -1;  // index into kept
  for (THandle unitHandle : Units.handles) {
    const auto* object = unitHandle == HANDLE_NONE ? nullptr : ObjectCast<CVXScriptObj>(HandleGet(unitHandle));
    if (CVXScriptObj::IsDeadOrNull(object)) continue;
    const TLooker looker{object, MapPosOf(*object), object->sight};
    if (best < 0 || looker.sight > kept[static_cast<size_t>(best)].sight) {
      best = static_cast<i32>(kept.size());
      kept.push_back(looker);
      continue;
    }
    const TLooker& b = kept[static_cast<size_t>(best)];
    if (!CircleInside(b.at, b.sight, looker.at, looker.sight)) kept.push_back(looker);
  }
  if (best > 0) {
    const TLooker b = kept[static_cast<size_t>(best)];
    const auto end = kept.begin() + best;
    const auto last = std::remove_if(kept.begin(), end, [&](const TLooker& l) {
      return CircleInside(b.at, b.sight, l.at, l.sight);
    });
    kept.erase(last, end);
  }

  Enemies.Clear();
  Strangers.Clear();
  const CVXPlayer* player = g_GamePlayers->PlayerOfIndex(GetPlayer());
  if (player && g_CurrentMap && !kept.empty()) {
    // Owner bits only: the player's own objects are neither enemies nor strangers.
    const u32 filter = (~player->seeflags | player->enemyflags) & MAPOBJ_OWNER_MASK;
    const TSeeFlagsFilter see = SeeFlagsFilterInit(GetPlayer(), filter);
    i64 left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (const TLooker& l : kept) {
      circles.push_back({l.at.x, l.at.y, l.sight, i64{l.sight} * l.sight});
      left = std::min(left, i64{l.at.x} - l.sight);
      top = std::min(top, i64{l.at.y} - l.sight);
      right = std::max(right, i64{l.at.x} + l.sight);
      bottom = std::max(bottom, i64{l.at.y} + l.sight);
    }
    auto clamp32 = [](i64 v) { return static_cast<i32>(std::clamp<i64>(v, INT32_MIN, INT32_MAX)); };
    const TRect rect{clamp32(left), clamp32(top), clamp32(right), clamp32(bottom)};
    const u32 enemyFlags = player->enemyflags;
    WalkCellMembersInRect(*g_CurrentMap, rect, filter, [&](const TVXCellMember& member) {
      // The member row keeps the object's flags and position: the object is
      // read only when it stands in sight.
      if (!(member.flags & (MAPOBJ_UNIT | MAPOBJ_BUILDING))) return true;
      const TPoint at = member.pos;
      const bool inSight = std::any_of(circles.begin(), circles.end(), [&](const TSightCircle& c) {
        const i64 dx = i64{at.x} - c.x, dy = i64{at.y} - c.y;
        return dx * dx + dy * dy <= c.radiusSq;
      });
      CVXMapObj* object = member.object;
      if (!inSight || !(object->dwFlags & filter) || !(object->dwFlags & (MAPOBJ_UNIT | MAPOBJ_BUILDING)) ||
          !see.Matches(*object)) {
        return true;
      }
      const auto* seen = ObjectCast<CVXScriptObj>(object);
      if (seen && seen->IsDead()) return true;
      ((object->dwFlags & enemyFlags) ? Enemies : Strangers).handles.push_back(object->handle);
      return true;
    });
  }
}

CVXArmy* GetPlayerArmy(i32 player) {
  if (player < 0 || player >= AI_PLAYER_COUNT) return nullptr;
  CVXPlayer* record = g_GamePlayers->PlayerOfIndex(player);
  return record ? ObjectCast<CVXArmy>(record->army.get()) : nullptr;
}

TVXSquad* GetPlayerSquad(i32 player, u32 index) {
  const CVXArmy* army = GetPlayerArmy(player);
  return army ? army->GetSquad(index) : nullptr;
}

TVXSquad* GetSquadOfWord(u32 word) {
  if ((word & 0xFFFF) == 0) return nullptr;
  return GetPlayerSquad(SquadWordPlayer(word), SquadWordIndex(word));
}

TVXSquad* GetUnitSquad(const CVXUnit* unit) { return unit ? GetSquadOfWord(unit->squad) : nullptr; }

void SquadCommand(TVXSquad* squad, u16 state, u16 set, u16 clear, const TSquadCommand& command, bool serve) {
  if (!squad || (squad->Flags & SF_NOAI)) return;
  squad->State = state;
  squad->StateSetTime = static_cast<i32>(squad->GetThreadManager() ? squad->GetThreadManager()->CurrentTime : 0);
  const u16 flags = static_cast<u16>((squad->Flags | set) & ~clear);
  squad->Flags = flags | SF_LOCKED;
  // A copy: the units' finish scripts may change the squad or erase units.
  const std::vector<THandle> units =
      serve ? std::vector<THandle>(squad->Units.handles.begin(), squad->Units.handles.end()) : std::vector<THandle>{};
  for (THandle handle : units) {
    CVXUnit* unit = UnitOfHandle(handle);
    if (!unit) continue;
    const bool hero = (unit->dwFlags & MAPOBJ_HERO) != 0;
    // Stopping clears the whole queue; a new command ends the running one below.
    unit->ClearCommands(command.method == nullptr);
    if ((unit = UnitOfHandle(handle)) == nullptr) continue;
    (void)unit->SetFlag(UNITFLAG_COMMANDED, true);
    if (command.method) {
      const TVXCmdArgs args{command.point.x, command.point.y, command.target};
      if (CVXCmd* made = CVXScriptObj::CreateCommand(unit, command.method, command.kind, args)) {
        if (unit->AddCommand(made, false)) {
          // The running command ends so that the new one starts; a queue that ran none has it in front already.
          if (unit->GetCommand(0) != made) (void)unit->RemoveCommand(0);
        } else {
          delete made;
        }
      } else if (command.missing) {
        NoOpReport("%s - Command %s not found", command.missing, command.method);
      }
    }
    if (hero) break;
  }
  // The army owns its squads for the whole game: the scripts run above cannot take this one away.
  squad->Flags = flags;
}

void SquadSetCommand(TVXSquad* squad, u16 state, u16 set, u16 clear, const char* method, TPoint point) {
  SquadCommand(squad, state, set, clear, TSquadCommand{method, CMDKIND_POINT, point, HANDLE_NONE, nullptr});
}

void CollectSquads(const ObjList& list, std::deque<u32>& words) {
  words.clear();
  for (THandle handle : list.handles) {
    const CVXUnit* unit = UnitOfHandle(handle);
    if (!unit || unit->squad == 0 || !GetSquadOfWord(unit->squad)) continue;
    if (std::find(words.begin(), words.end(), u32{unit->squad}) == words.end()) words.push_back(unit->squad);
  }
}

void AIRemoveSquadOrder(u32 word) {
  TVXSquad* squad = GetSquadOfWord(word);
  if (!squad || squad->Order < 0) return;
  CVXAI* ai = GetPlayerAI(squad->GetPlayer());
  const size_t at = static_cast<size_t>(squad->Order);
  // Only the squad's own send order is freed.
  if (ai && ai->ExecutionAI && at < ai->ExecutionAI->Todo.size()) {
    const AIOrder& order = ai->ExecutionAI->Todo[at];
    if (order.Kind == AIORDER_SEND_SQUAD && order.Source == squad->GetIndex()) ai->ExecutionAI->CancelOrder(squad->Order);
  }
  squad->Order = -1;
}

void AISetSquadDest(u32 word, u16 oldGAIKA, u16 newGAIKA) {
  const TVXSquad* squad = GetSquadOfWord(word);
  if (!squad || squad->GetOrderDest() != 0 || !g_GlobalAI) return;
  g_GlobalAI->SetSquadDest(word, oldGAIKA, newGAIKA);
}

void AIChangeSquadDest(u32 word, u16 oldGAIKA, u16 newGAIKA) {
  const TVXSquad* squad = GetSquadOfWord(word);
  if (!squad || !g_GlobalAI) return;
  if (oldGAIKA == 0) oldGAIKA = squad->DestGAIKA;
  if (newGAIKA == 0) newGAIKA = squad->DestGAIKA;
  if (oldGAIKA != newGAIKA) g_GlobalAI->SetSquadDest(word, oldGAIKA, newGAIKA);
}

void AIMoveSquadGAIKAIn(u32 word, u16 oldGAIKA, u16 newGAIKA) {
  // The areas list the squad where it is recorded to stand; a caller's older
  // idea (its leader left and joined it again within one step) would leave
  // that entry and list it twice where it goes.
  if (const TVXSquad* squad = GetSquadOfWord(word)) oldGAIKA = squad->GAIKAIn;
  if (g_GlobalAI) g_GlobalAI->SetSquadGAIKAIn(word, oldGAIKA, newGAIKA);
  if (TVXSquad* squad = GetSquadOfWord(word); squad && squad->SrcGAIKA == 0) squad->SrcGAIKA = squad->GAIKAIn;
}
