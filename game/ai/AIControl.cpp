/*
 * Puts an AI in charge of a player, ends it again, and gives scripts their natives for commands,
 * targets, unit types and the view. The player's record owns the AI object, while SetPlayerAI
 * publishes a plain pointer to it, so the two have to change together. Script-facing calls take
 * player numbers from 1, check them and pass on indexes from 0. A request for help by the local
 * player is posted as a command instead of acting at once. The natives are thin: they pop their
 * arguments, call the functions above them and push the result, and the Register functions bind
 * them by name.
 */
#include "game/ai/AIControl.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/core/GameTimers.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/MapCells.h"
#include "engine/world/WorldServices.h"
#include "game/ai/AIConfig.h"
#include "game/ai/AINotifications.h"
#include "game/ai/AIProfiles.h"
#include "game/ai/AreaSquadScans.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/TVXSquad.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/commands/CVXCmdBase.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/NativeKit.h"
#include "game/objects/PlaceNatives.h"
#include "game/objects/UnitFight.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/services/CVXPlayer.h"
#include "game/services/ViewNatives.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The unit types of the four peoples: script class, the research enabling
// it ("" none) and the barrack command training it.
struct TUnitTypeRow {
  const char* type;
  const char* tech;
  const char* train;
};
// Indexed by race, then by unit type. The type number is also the bit that CheckUnitTypeEnabled
// sets, so moving a row changes what a script's numbers mean. Race 0 with type 2 gives "GAxeman",
// enabled by "Gaul Axeman".
constexpr TUnitTypeRow UNIT_TYPES[AI_RACE_COUNT][AI_UNIT_TYPE_COUNT] = {
    {{"GSwordsman", "", "trainGSwordsman"},
     {"GArcher", "", "trainGArcher"},
     {"GAxeman", "Gaul Axeman", "trainGAxeman"},
     {"GSpearman", "Gaul Spearman", "trainGSpearman"},
     {"GHorseman", "Gaul Horseman", "trainGHorseman"},
     {"GWFighter", "Gaul Woman Warrior", "trainGWFighter"}},
    {{"RHastatus", "", "trainRSwordsman"},
     {"RArcher", "Roman Archers", "trainRArcher"},
     {"RGladiator", "Roman Gladiator", "trainRGladiator"},
     {"RPrinciple", "Roman Principle", "trainRSpearman"},
     {"RScout", "Roman Horseman", "trainRHorseman"},
     {"RPraetorian", "Roman Pretorian", "trainRPretorian"}},
    {{"CLibyanFootman", "Forge spears", "trainCLibyanFootman"},
     {"CJavelinThrower", "Forge javelins", "trainCJavelinThrower"},
     {"CBerberAssassin", "Forge swords", "trainCBerberAssassin"},
     {"CMaceman", "Forge maces", "trainCMaceman"},
     {"CNumidianRider", "Forge pikes", "trainCNumidianRider"},
     {"CNoble", "Sacred Legion", "trainCNoble"}},
    {{"IMilitiaman", "", "trainIMilitiaman"},
     {"IArcher", "", "trainIArcher"},
     {"IDefender", "Spears", "trainIDefender"},
     {"ICavalry", "Horseshoes", "trainICavalry"},
     {"ISlinger", "Slings", "trainISlinger"},
     {"IEliteGuard", "Battleaxes", "trainIEliteGuard"}},
};

// ScrollTo's state after its point and time: start x and y (kept 0: the
// view is local and stays out of the script's saved bytes) and start time.
constexpr u32 SCROLL_STATE_BYTES = 12;
// The longest sleep of one ScrollTo step.
constexpr i32 SCROLL_STEP = 50;

CVXPlayer* ControlPlayerRecord(i32 player) {
  // The range is tested before the lookup, so a bad index gives null like a player without a
  // record.
  return player >= 0 && player < AI_PLAYER_COUNT ? g_GamePlayers->PlayerOfIndex(player) : nullptr;
}

u32 ControlNow() { return g_GameTimers ? g_GameTimers->syncManager.CurrentTime : 0; }

// A profile name with the letters a to z in capitals.
std::string ControlProfileName(const char* profile) {
  // profile must not be null, which both callers test. The capitals follow the same a to z rule as
  // ScanAIProfileIni, so the result can be compared with g_AIProfiles.
  std::string upper = profile;
  for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return upper;
}

}  // namespace

const char* UnitTypeText(EAIUnitTable table, i32 type, i32 race) {
  // Bad numbers give an empty text and not null, so the result can go straight into a script
  // string. For TECH that looks the same as a type needing no research.
  if (type < 0 || type >= AI_UNIT_TYPE_COUNT || race < 0 || race >= AI_RACE_COUNT) return "";
  const TUnitTypeRow& row = UNIT_TYPES[race][type];
  switch (table) {
    case EAIUnitTable::TYPE: return row.type;
    case EAIUnitTable::TECH: return row.tech;
    case EAIUnitTable::TRAIN: return row.train;
  }
  return "";
}

// ---------------------------------------------------------------------------
// Take-over

void AITakeOverPlayer(i32 player, const char* profile, i32 difficulty) {
  CVXPlayer* record = ControlPlayerRecord(player);
  // Checked before anything is touched: when one of them is missing, an AI already running stays
  // in place.
  if (!record || !g_GlobalAI || !g_GameTimers) return;
  if (record->ai) {
    // The published pointer goes first, so GetPlayerAI cannot hand out an object that is being
    // destroyed.
    SetPlayerAI(player, nullptr);
    record->ai.reset();
  }
  auto ai = std::make_unique<CVXAI>(&g_GameTimers->syncManager, player,
                                    static_cast<u16>(g_GlobalAI->GetGAIKACount()));
  if (profile) ai->Profile = ControlProfileName(profile);
  // 0 means no choice: the difficulty the new object was built with stays.
  if (difficulty != 0) ai->Difficulty = static_cast<u16>(difficulty);
  // Taken before the move, which leaves ai empty.
  CVXAI* started = ai.get();
  record->ai = std::move(ai);
  // Published before Start, so code running inside Start can already find this AI through
  // GetPlayerAI.
  SetPlayerAI(player, started);
  started->Start();
}

void AIStopPlayer(i32 player) {
  CVXPlayer* record = ControlPlayerRecord(player);
  if (!record) return;
  // Same order as in a take-over: withdraw the pointer, then destroy the object.
  SetPlayerAI(player, nullptr);
  record->ai.reset();
}

namespace {

// Whether the AI script running now belongs to the 0-based player's AI.
bool ControlRunsInOwnAI(i32 player) { return GetCurrentAIPlayer() == player && GetPlayerAI(player); }

// Takes the script's player number, counted from 1; callers subtract 1 only after this has passed.
bool ControlCheckPlayer(i32 idPlayer, const char* function) {
  if (idPlayer >= 1 && idPlayer <= AI_PLAYER_COUNT) return true;
  NoOpReport("Function \"%s\": Player number should be between 1 and 16", function);
  return false;
}

}  // namespace

bool AIStartPlayer(i32 idPlayer, const char* profile, i32 difficulty) {
  if (!ControlCheckPlayer(idPlayer, "AIStart")) return false;
  const std::string upper = profile ? ControlProfileName(profile) : std::string();
  // Null means no profile was asked for. An empty text is not null and is looked up like any other
  // name.
  if (profile) {
    if (std::find(g_AIProfiles.begin(), g_AIProfiles.end(), upper) == g_AIProfiles.end()) {
      NoOpReport("AIStart: invalid AI profile");
      return false;
    }
  }
  i32 level = 0;
  if (difficulty != AI_START_KEEP) {
    // Scripts count difficulties from 0 and the AI from 1, so 0 to 2 are accepted and 2 becomes
    // AI_DIFFICULTY_HARD, 3. That leaves level 0 free to mean "keep".
    if (difficulty < AI_DIFFICULTY_EASY - 1 || difficulty > AI_DIFFICULTY_HARD - 1) {
      NoOpReport("AIStart: invalid diffivulty");
      return false;
    }
    level = difficulty + 1;
  }
  // The take-over destroys the player's present AI, and the script making this call would be
  // running inside it.
  if (ControlRunsInOwnAI(idPlayer - 1)) {
    NoOpReport("AIStart: a computer player's script cannot replace its own AI");
    return false;
  }
  AITakeOverPlayer(idPlayer - 1, profile ? upper.c_str() : nullptr, level);
  return true;
}

bool AIStopPlayerById(i32 idPlayer) {
  if (!ControlCheckPlayer(idPlayer, "AIStop")) return false;
  // Refused for the same reason as in AIStartPlayer: the running script belongs to the object that
  // would be destroyed.
  if (ControlRunsInOwnAI(idPlayer - 1)) {
    NoOpReport("AIStop: a computer player's script cannot end its own AI");
    return false;
  }
  AIStopPlayer(idPlayer - 1);
  return true;
}

void AIAssistPlayer(i32 player) {
  AITakeOverPlayer(player, AI_ASSIST_PROFILE, AI_ASSIST_DIFFICULTY);
  // Set afterwards because the take-over builds a new object; a mark on the old one would be lost
  // with it.
  if (CVXAI* ai = player >= 0 && player < AI_PLAYER_COUNT ? GetPlayerAI(player) : nullptr) ai->Assisted = true;
}

void PostAIAssist() {
  // The game's own local player (a view shown or not).
  const i32 local = g_ViewScriptGame->LocalPlayerNumber() - 1;
  if (local < 0 || local >= AI_PLAYER_COUNT) return;
  auto command = std::make_unique<CVXCmdAIAssist>();
  command->Init(local);
  // The local player can differ between machines, so the change of AI is not made here but travels
  // as a command that carries the player's index.
  g_ScriptCommandPost->PostCommand(std::move(command));
}

bool AIShowsItsWork(i32 player) {
  // Accepts an index outside the range, such as the negative one of GetCurrentAIPlayer when no AI
  // script runs, and answers false.
  const CVXAI* ai = player >= 0 && player < AI_PLAYER_COUNT ? GetPlayerAI(player) : nullptr;
  return ai && ai->Assisted;
}

bool CVXTakeOverServices::AIRunsPlayer(i32 player) {
  return player >= 0 && player < AI_PLAYER_COUNT && GetPlayerAI(player) != nullptr;
}

// The leading "::" selects the free function; without it the member would call itself without end.
void CVXTakeOverServices::AITakeOverPlayer(i32 player, const char* profile, i32 mode) {
  ::AITakeOverPlayer(player, profile, mode);
}

void CVXTakeOverServices::AIAssistPlayer(i32 player) { ::AIAssistPlayer(player); }

// ---------------------------------------------------------------------------
// Units and places

bool CheckUnitTypeEnabled(i32& mask, i32 idPlayer, i32 max, i32 type, i32 race) {
  // Bad arguments return before the mask is touched, so the caller's bits stay as they were.
  if (type < 0 || type >= AI_UNIT_TYPE_COUNT || race < 0 || race >= AI_RACE_COUNT) return false;
  if (idPlayer < 1 || idPlayer > AI_PLAYER_COUNT) return false;
  const i32 bit = 1 << type;
  // A negative max means no limit, 0 forbids the type, and a positive one allows it while the army
  // has fewer of that class. With max 3, two units allow another and three do not.
  bool allowed = max < 0;
  if (max > 0) {
    const CVXArmy* army = GetPlayerArmy(idPlayer - 1);
    allowed = (army ? army->GetClassCount(UnitTypeText(EAIUnitTable::TYPE, type, race)) : 0) < max;
  }
  // Only this type's bit changes. From mask 5, allowing type 1 gives 5 | 2 = 7, and refusing type
  // 2 gives 5 & ~4 = 1.
  mask = allowed ? mask | bit : mask & ~bit;
  return allowed;
}

// Looks for a building or other object of the class owned by someone else near the point. Input
// that cannot be judged answers true, so a script treats such a place as protected.
bool IsPlaceProtected(i32 idPlayer, TPoint at, const std::string& className) {
  if (idPlayer < 1 || idPlayer > AI_PLAYER_COUNT) return true;
  if (g_CurrentMap) (void)at.ClampToRect(g_CurrentMap->GetBounds());
  const CVXScriptClass* c = g_SCRegistry ? g_SCRegistry->FindClass(className.c_str()) : nullptr;
  if (!c) {
    NoOpReport("IsProtected called with invalid class name");
    return true;
  }
  const i64 radius = c->radius > 0 ? c->radius : 0;
  TClassInCircleQuery query;
  // Clears the asking player's own bit: player 3 loses bit 2. The other owners stay in the mask
  // whatever their relation to the player.
  query.mask = MAPOBJ_OWNER_MASK & ~(1u << (idPlayer - 1));
  query.scriptClass = c;
  // The circle is twice the class radius. The product is formed in 64 bits and capped at 1 << 30
  // before it is narrowed, so a huge radius cannot turn negative.
  FindClassInCircle(TCircleArea(at.x, at.y, static_cast<i32>(std::min<i64>(2 * radius, 1 << 30))), query);
  return query.found;
}

bool AILeadsUnit(const CVXUnit& unit) {
  if (!GetPlayerAI(unit.GetPlayerIndex())) return false;
  const TVXSquad* squad = GetUnitSquad(&unit);
  // A unit without a squad counts as led; SF_NOAI on a squad takes all its units out of the AI's
  // hands.
  return !squad || !(squad->Flags & SF_NOAI);
}

// Tries enemy units in the unit's area first and falls back to a settlement there whose central
// building is a catapult. The answer is null when neither exists.
CVXScriptObj* BestTargetInUnitArea(CVXUnit& unit) {
  // Area 0 stands for no area, so there is nothing to search.
  const u16 area = GetObjGAIKA(&unit);
  if (!g_GlobalAI || area == 0) return nullptr;
  TMapObjList candidates;
  (void)VisitGAIKASquadUnits(
      area,
      [&](CVXUnit& enemy) {
        candidates.push_back(&enemy);
        return true;
      },
      AI_LEAVING | AI_STAYING, unit.GetPlayerIndex(), SQUAD_SIDE_ENEMY, false);
  // The handle is kept to prove after the pick that the unit still exists; the reference alone
  // could not show that.
  const THandle self = unit.handle;
  if (CVXScriptObj* best = FightPickTarget(unit, candidates, nullptr, false, false)) return best;
  if (HandleGet(self) != &unit || !g_CurrentMap) return nullptr;
  const i32 player = unit.GetPlayerIndex();
  for (const auto& slot : g_CurrentMap->GetSettlements()) {
    const auto* settlement = dynamic_cast<const CVXSettlement*>(slot.get());
    CVXBuilding* main = settlement ? settlement->GetCentralBuilding() : nullptr;
    const CVXScriptClass* c = main ? main->GetScriptClass() : nullptr;
    if (!c || !c->IsKindOfName("Catapult")) continue;
    const CVXPlayer* owner = settlement->GetPlayer();
    // The owner's index range is tested before relations is read. A cease-fire the owner holds
    // towards this player rules the building out.
    if (owner && player >= 0 && player < AI_PLAYER_COUNT && (owner->relations[player] & RELATION_CEASE_FIRE)) continue;
    const TPoint at = settlement->GetCenterPos();
    // The settlement's center decides the area, not the building's own position, and the first
    // match in the map's order wins.
    if (g_GlobalAI->GetGAIKAAt(at.x, at.y) == area) return main;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The natives. Arguments come off the stack last first.

namespace {

i32 ControlNatBestTarget(TScriptStack& s, const void*) {
  auto* unit = ObjectCast<CVXUnit>(ScriptRefObject(s.PopRef()));
  if (!unit) NoOpReport("Parameter #1 in function 'Unit::BestTargetInGAIKA' is uninitialized or invalid object.");
  const CVXScriptObj* best = unit ? BestTargetInUnitArea(*unit) : nullptr;
  // A result is pushed even after a bad parameter, as an empty reference, because the script
  // expects one on its stack.
  s.PushRef(best ? TScriptObjRef{best->handle, 0} : TScriptObjRef{});
  return SCRIPT_CONTINUE;
}

i32 ControlNatUnitAI(TScriptStack& s, const void*) {
  const auto* unit = ObjectCast<CVXUnit>(ScriptRefObject(s.PopRef()));
  if (!unit) NoOpReport("Parameter #1 in function 'Unit::AI' is uninitialized or invalid object.");
  s.PushBool(unit && AILeadsUnit(*unit));
  return SCRIPT_CONTINUE;
}

i32 ControlNatExecCmd(TScriptStack& s, const void*) {
  // The text was pushed last, so it has to come off before the object.
  const std::string method = NativePopText(s);
  auto* object = ObjectCast<CVXScriptObj>(ScriptRefObject(s.PopRef()));
  if (!object) {
    NoOpReport("The function 'AIExecCmd' called for an uninitialized or invalid object.");
    return SCRIPT_CONTINUE;
  }
  // Tested after both arguments are off the stack, so leaving here keeps the stack balanced.
  if (g_WorldMode->IsEditor()) return SCRIPT_CONTINUE;
  CVXCmd* command = CVXScriptObj::CreateCommand(object, method.c_str(), CMDKIND_VOID);
  if (!command) {
    NoOpReport("AIExecCmd: This object does not have a '%s' command! Command not added.\n", method.c_str());
    return SCRIPT_CONTINUE;
  }
  // A refused command still belongs to this function and is deleted here; an accepted one must not
  // be touched again.
  if (!object->ExecCommand(command, true)) delete command;
  return SCRIPT_CONTINUE;
}

i32 ControlNatIsAIShow(TScriptStack& s, const void*) {
  s.PushBool(AIShowsItsWork(GetCurrentAIPlayer()));
  return SCRIPT_CONTINUE;
}

// ScrollTo (point, time): waits time units of game time in steps of at most
// SCROLL_STEP, alike on every machine; where the AI plays the local player's
// side at its request, the local view moves a share of the way left at each
// step and ends on the point.
i32 ControlNatScrollTo(TScriptStack& s, const void*) {
  const bool first = s.sp[-1] != 0;
  // From the top down the stack holds one byte telling the first call, the 12 state bytes, the
  // time and the point. The offsets below depend on this order and on the parameters given at
  // registration.
  u8* state = s.sp - 1 - SCROLL_STATE_BYTES;
  i32 time = 0;
  TScriptPoint goal{};
  std::memcpy(&time, state - 4, 4);
  std::memcpy(&goal, state - 4 - sizeof goal, sizeof goal);
  const u32 now = ControlNow();
  if (first) {
    // The start time is the third word, at offset 8, where later calls read it back. The two zeros
    // must stay independent of the local view.
    const u32 words[3] = {0, 0, now};
    std::memcpy(state, words, sizeof words);
  }
  u32 start = 0;
  std::memcpy(&start, state + 8, 4);
  // Widened before subtracting, so the difference cannot wrap around as an unsigned number.
  const i64 elapsed = static_cast<i64>(now) - start;
  const i32 player = GetCurrentAIPlayer();
  // True on one machine at most for a given player, so it may steer the view but not the wait or
  // the stack.
  const bool shown = AIShowsItsWork(player) && g_ViewScriptGame->LocalPlayerNumber() == player + 1;
  if (elapsed >= time) {
    if (shown) CenterViewOnMapPoint({goal.x, goal.y}, g_ViewScriptGame->GetViewLocked() != 0);
    // Arguments and state leave the stack only now; while waiting they have to stay for the next
    // call. A time of 0 or less ends here on the first call.
    s.sp -= SCROLL_STATE_BYTES + 1 + 4 + sizeof goal;
    return SCRIPT_CONTINUE;
  }
  const i64 left = time - elapsed;
  const i64 step = std::min<i64>(left, SCROLL_STEP);
  TRect view;
  if (shown && g_ViewScriptGame->GetViewRect(view)) {
    const TPoint from = g_ViewScriptGame->ScreenToMap(view.GetCenter());
    // Moves by step / left of what remains, which gives an even pace: with time 200 and the goal
    // 1000 away, the first step covers 50/200, or 250, and the next 50/150 of 750, again 250. left
    // is above 0 here, and the products are formed in 64 bits.
    const TPoint to{static_cast<i32>(from.x + (i64{goal.x} - from.x) * step / left),
                    static_cast<i32>(from.y + (i64{goal.y} - from.y) * step / left)};
    CenterViewOnMapPoint(to, g_ViewScriptGame->GetViewLocked() != 0);
  }
  *g_ScriptSleepOut = static_cast<i32>(step);
  // The sleep depends only on game time, so the script waits the same whether or not the view is
  // shown.
  return SCRIPT_LATENT_WAIT;
}

i32 ControlNatUnitBuilt(TScriptStack& s, const void*) {
  CHandleObject* unit = ScriptRefObject(s.PopRef());
  // The type is checked first, so AIOnUnitAdded receives units only.
  if (ObjectCast<CVXUnit>(unit)) {
    AIOnUnitAdded(unit);
  } else {
    NoOpReport("Parameter #1 in function 'AIH_UnitBuilt' is uninitialized or invalid object.");
  }
  return SCRIPT_CONTINUE;
}

// The view's cell serves the console only: an AI script, which runs alike
// on every machine, gets the empty point.
i32 ControlNatViewSlot(TScriptStack& s, const void*) {
  TScriptPoint cell{0, 0};
  TRect view;
  // A negative index means no AI script is running, which is the console's case.
  if (GetCurrentAIPlayer() < 0 && g_ViewScriptGame->GetViewRect(view)) {
    const TPoint at = g_ViewScriptGame->ScreenToMap(view.GetCenter());
    cell = {at.x / AI_CELL_SIZE, at.y / AI_CELL_SIZE};
  }
  s.PushPoint(cell);
  return SCRIPT_CONTINUE;
}

// One body serves three natives; the template argument picks the column of UNIT_TYPES.
template <EAIUnitTable TABLE>
i32 ControlNatUnitTable(TScriptStack& s, const void*) {
  const i32 race = s.Pop<i32>();
  const i32 type = s.Pop<i32>();
  s.PushStr(ScriptStrNew(UnitTypeText(TABLE, type, race)));
  return SCRIPT_CONTINUE;
}

i32 ControlNatUEnabled(TScriptStack& s, const void*) {
  // Limits the shift to 0 to 31, so a bit number of 32 reads bit 0 instead of shifting beyond the
  // width.
  const u32 bit = static_cast<u32>(s.Pop<i32>()) & 31;
  const u32 mask = static_cast<u32>(s.Pop<i32>());
  s.PushBool(((mask >> bit) & 1) != 0);
  return SCRIPT_CONTINUE;
}

i32 ControlNatCheckUEnabled(TScriptStack& s, const void*) {
  const i32 race = s.Pop<i32>();
  const i32 type = s.Pop<i32>();
  const i32 max = s.Pop<i32>();
  const i32 idPlayer = s.Pop<i32>();
  // The script passes its mask by reference. Without a usable address the check runs on a local 0
  // and the answer is pushed all the same.
  u8* at = ScriptRefPlainAddress(s.PopRef(), 4);
  i32 mask = 0;
  if (at) std::memcpy(&mask, at, 4);
  const bool allowed = CheckUnitTypeEnabled(mask, idPlayer, max, type, race);
  // Writes back even when the arguments were out of range; the mask is then unchanged.
  if (at) std::memcpy(at, &mask, 4);
  s.PushBool(allowed);
  return SCRIPT_CONTINUE;
}

// ARGS is the number of arguments in the script's call. Those left out become a null profile and
// AI_START_KEEP, which leave the new AI's own settings alone.
template <u32 ARGS>
i32 ControlNatAIStart(TScriptStack& s, const void*) {
  i32 difficulty = AI_START_KEEP;
  std::string profile;
  if constexpr (ARGS >= 3) difficulty = s.Pop<i32>();
  if constexpr (ARGS >= 2) profile = NativePopText(s);
  const i32 player = s.Pop<i32>();
  (void)AIStartPlayer(player, ARGS >= 2 ? profile.c_str() : nullptr, difficulty);
  return SCRIPT_CONTINUE;
}

i32 ControlNatAIAssist(TScriptStack&, const void*) {
  PostAIAssist();
  return SCRIPT_CONTINUE;
}

i32 ControlNatAIStop(TScriptStack& s, const void*) {
  (void)AIStopPlayerById(s.Pop<i32>());
  return SCRIPT_CONTINUE;
}

i32 ControlNatIsAIPlayer(TScriptStack& s, const void*) {
  const i32 idPlayer = s.Pop<i32>();
  // The range test comes first, so any number may be asked about; a bad one answers false without
  // a report.
  s.PushBool(idPlayer >= 1 && idPlayer <= AI_PLAYER_COUNT && GetPlayerAI(idPlayer - 1) != nullptr);
  return SCRIPT_CONTINUE;
}

i32 ControlNatIsProtected(TScriptStack& s, const void*) {
  // Popped in reverse of the signature: class, point, player.
  const std::string className = NativePopText(s);
  const TScriptPoint at = s.PopPoint();
  const i32 player = s.Pop<i32>();
  s.PushBool(IsPlaceProtected(player, {at.x, at.y}, className));
  return SCRIPT_CONTINUE;
}

}  // namespace

i32 RegisterAIControlNatives(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&ControlNatBestTarget, "Unit::BestTargetInGAIKA", "Obj, Unit u"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&ControlNatUnitAI, "Unit::AI", "bool, Unit u"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&ControlNatExecCmd, "AIExecCmd", "void, Obj obj, str signature"));
  // The natives wrapped in ScriptReadsCurrent are the ones whose work here depends on
  // GetCurrentAIPlayer; a new native that asks for it belongs in the same wrapper.
  RegisterNative(vm, &ScriptReadsCurrent<&ControlNatIsAIShow>, "IsAIShow", SCRIPT_TYPE_BOOL, {});
  // The state size and parameter types given here fix the stack layout that ControlNatScrollTo
  // addresses by hand, so both must change together.
  KeepFirstError(vm, vm.RegisterLatentFunction(&ScriptReadsCurrent<&ControlNatScrollTo>, "ScrollTo",
                                               SCROLL_STATE_BYTES, SCRIPT_TYPE_VOID,
                                               {SCRIPT_TYPE_POINT, SCRIPT_TYPE_INT}));
  return 0;
}

i32 RegisterAIUnitBuiltNative(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&ControlNatUnitBuilt, "AIH_UnitBuilt", "void, Unit unit"));
  return 0;
}

i32 RegisterAIViewSlotNative(CScriptVM& vm) {
  RegisterNative(vm, &ScriptReadsCurrent<&ControlNatViewSlot>, "ViewSlot", SCRIPT_TYPE_POINT, {});
  return 0;
}

i32 RegisterAIUnitTableNatives(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&ControlNatUnitTable<EAIUnitTable::TYPE>, "UType",
                                            "str, int nType, int nRace"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&ControlNatUnitTable<EAIUnitTable::TECH>, "UTech",
                                            "str, int nType, int nRace"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&ControlNatUnitTable<EAIUnitTable::TRAIN>, "UTrainCmd",
                                            "str, int nType, int nRace"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&ControlNatUEnabled, "UEnabled", "bool, int mask, int bit"));
  // The mask is declared as "int *", matching the reference that ControlNatCheckUEnabled pops
  // last.
  KeepFirstError(vm, vm.RegisterFunctionSig(&ControlNatCheckUEnabled, "CheckUEnabled",
                                            "bool, int *mask, int idPlayer, int max, int nType, int nRace"));
  return 0;
}

i32 RegisterAIStartNatives(CScriptVM& vm) {
  constexpr TScriptType INT = SCRIPT_TYPE_INT;
  constexpr TScriptType STR = SCRIPT_TYPE_STR;
  RegisterNative(vm, &ControlNatAIAssist, "AIAssist", SCRIPT_TYPE_VOID, {});
  // Three functions share one script name and differ in their parameter lists; each list must
  // match the ARGS of its template, or the pops would not fit the stack.
  RegisterNative(vm, &ScriptReadsCurrent<&ControlNatAIStart<1>>, "AIStart", SCRIPT_TYPE_VOID, {INT});
  RegisterNative(vm, &ScriptReadsCurrent<&ControlNatAIStart<2>>, "AIStart", SCRIPT_TYPE_VOID, {INT, STR});
  RegisterNative(vm, &ScriptReadsCurrent<&ControlNatAIStart<3>>, "AIStart", SCRIPT_TYPE_VOID, {INT, STR, INT});
  RegisterNative(vm, &ScriptReadsCurrent<&ControlNatAIStop>, "AIStop", SCRIPT_TYPE_VOID, {INT});
  return 0;
}

i32 RegisterIsAIPlayerNative(CScriptVM& vm) {
  RegisterNative(vm, &ControlNatIsAIPlayer, "IsAIPlayer", SCRIPT_TYPE_BOOL, {SCRIPT_TYPE_INT});
  return 0;
}

i32 RegisterAIProtectionNative(CScriptVM& vm) {
  // The parameter order is the reverse of the pops in ControlNatIsProtected.
  KeepFirstError(vm, vm.RegisterFunctionSig(&ControlNatIsProtected, "IsProtected",
                                            "bool, int player, point pos, str class"));
  return 0;
}
