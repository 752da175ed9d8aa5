// The hero: its army, the army's formation, the army experience, the level
// announcement, the formation log and the hero's formation moves.

#include "game/objects/CVXHero.h"

#include <cstdarg>
#include <cstdio>
#include <optional>

#include "engine/core/CDebugLog.h"
#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXLanguage.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/render/LocalPlayer.h"
#include "engine/script/CVXScriptable.h"
#include "engine/world/CVXPathRetry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXFormObj.h"
#include "game/objects/CVXFormationTable.h"
#include "game/objects/CombatSeams.h"
#include "game/objects/ItemSeams.h"
#include "game/objects/UnitGame.h"
#include "game/objects/UnitThreadIds.h"
#include "game/services/CVXNotifications.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The army list's place in the hero, as script values name it.
constexpr u32 HERO_ARMY_LIST_SLOT = 0;
// The wait of a formation move while the hero sits aboard a ship.
constexpr i32 HERO_ABOARD_WAIT = 100;
constexpr i32 HERO_ACTION_WALK = 3;
// A longer line is cut to 1023 characters and its terminator by the formatting in Log.
constexpr u32 HERO_LOG_LINE = 1024;

// Minus 1 stands for no divider; ArmyExperienceStep turns experience over only for a value above
// 0.
i32 g_HeroExpDivider = -1;
bool g_HeroExpDividerRead = false;
// Empty until the first question or SetFormationLogOn; a value set first keeps Config.ini from
// being read at all.
std::optional<bool> g_HeroFormationLog;

// An unset class value and a missing class both read as 0, so callers can add and multiply the
// answer without a test.
i32 HeroClassValue(const CVXScriptClass* scriptClass, i32 CVXScriptClass::*field) {
  if (!scriptClass || scriptClass->*field == CLASS_INT_UNSET) return 0;
  return scriptClass->*field;
}

const char* HeroClassName(const CVXMapObj& object) {
  const CVXScriptClass* c = object.GetScriptClass();
  return c ? c->name.c_str() : "";
}

// Aboard: in a holder that belongs to a ship.
bool HeroAboard(const CVXUnit& unit) { return unit.IsInHolder() && unit.GetHolderShip() != HANDLE_NONE; }

CVXUnit* HeroMember(THandle handle) { return ObjectCast<CVXUnit>(HandleGet(handle)); }

}  // namespace

// ------------------------------------------------------------ process-wide settings

i32 GetExpFromArmyDivider() {
  if (!g_HeroExpDividerRead) {
    // Without the game's constants nothing is read yet: a later hero tries again.
    if (const CHashIni* constants = g_CmdGame->Constants()) {
      // Marked before the lookup: a missing key is not searched for again, and the old value
      // stays.
      g_HeroExpDividerRead = true;
      i32 value = -1;
      if (!constants->GetInt("GamePlay", "ExpFromArmyDivider", value)) g_HeroExpDivider = value;
    }
  }
  return g_HeroExpDivider;
}

// With read false the given value is only provisional: the next GetExpFromArmyDivider replaces it
// once the constants are there and hold the key.
void ResetExpFromArmyDivider(i32 value, bool read) {
  g_HeroExpDivider = value;
  g_HeroExpDividerRead = read;
}

bool FormationLogOn() {
  if (!g_HeroFormationLog) {
    CHashIni config(32, 128);
    i32 on = 0;
    // Load answers 0 on success, so the key is asked for only in a file that was read; otherwise
    // the log stays off.
    if (!config.Load("Config.ini")) (void)config.GetInt("system", "FormationLog", on);
    g_HeroFormationLog = on != 0;
  }
  return *g_HeroFormationLog;
}

void SetFormationLogOn(bool on) { g_HeroFormationLog = on; }

// Handle 12 with class "Orc King" gives the folder followed by "12(Orc_King).log.txt". The handle
// keeps two heroes of one class apart.
std::string HeroLogPath(THandle handle, const std::string& className) {
  std::string safe;
  safe.reserve(className.size());
  for (char c : className) {
    // Plain ASCII ranges, independent of the locale; every other byte, separators and dots
    // included, becomes one underscore, so a class name cannot add folders to the path.
    const bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    safe.push_back(keep ? c : '_');
  }
  char head[32];
  std::snprintf(head, sizeof(head), "%u(", static_cast<unsigned>(handle));
  return std::string(HERO_LOG_FOLDER) + head + safe + ").log.txt";
}

// ------------------------------------------------------------ lookups

CVXHero* AsHero(CVXMapObj* object) { return ObjectCast<CVXHero>(object); }

// The unit itself comes first: a hero answers for itself and its own leader is not asked. Null
// when neither is a hero.
CVXHero* HeroOf(CVXUnit& unit) {
  if (auto* self = AsHero(&unit)) return self;
  return AsHero(unit.GetHero());
}

void HeroFormationLog(CVXUnit& hero, const char* text) {
  // The text goes in as an argument, so a percent sign inside it is not taken for a format.
  if (CVXHero* leader = AsHero(&hero)) leader->Log("%s", text);
}

// Hands out the value ArmyExperienceStep stored last and computes nothing; a unit without a leader
// gets 0.
i32 HeroArmyExpBonus(const CVXUnit& unit) {
  const CVXHero* leader = AsHero(unit.GetHero());
  return leader ? leader->lastarmyexpbonus : 0;
}

// ------------------------------------------------------------ construction

CVXHero::CVXHero() {
  army.owned = 1;
  army.refcount = 1;
}

CVXHero::CVXHero(CVXScriptClass* scriptClass, THandleKind handleKind, ThreadManager* timerManager)
    : CVXUnit(scriptClass, handleKind, timerManager) {
  army.owned = 1;
  army.refcount = 1;
  // Needs the handle the unit's constructor has set, as does the file name in MakeLog.
  InitHeroRecord();
  maxarmy = HeroClassValue(scriptClass, &CVXScriptClass::maxArmy);
  (void)GetExpFromArmyDivider();
  MakeLog();
  ResetFormation();
}

CVXHero::~CVXHero() {
  // The army goes while the formation still stands, so a member that leaves through OnUnitLeft can
  // still be taken out of it.
  ReleaseArmy();
  // The hero's own slot record points into the formation: both go together.
  FormSlot.reset();
  formation.reset();
}

void CVXHero::InitHeroRecord() {
  AddFlags(HERO_MAPOBJ_FLAGS);
  army.EmbedIn(handle, HERO_ARMY_LIST_SLOT);
}

// The switch is copied here: a later SetFormationLogOn does not reach this hero until MakeLog runs
// again. The log object exists even when switched off.
void CVXHero::MakeLog() {
  log = std::make_unique<CFileDebugLog>(HeroLogPath(handle, HeroClassName(*this)).c_str());
  log->enabled = FormationLogOn() ? 1 : 0;
  // The file opens at the first line; its folder is made only when lines are written.
  if (log->enabled) (void)FileMakeDir("", "logs");
}

void CVXHero::Log(const char* format, ...) {
  // The log is null after RemoveFromMap, and calls from then on do nothing.
  if (!log || !log->enabled) return;
  char line[HERO_LOG_LINE];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  // The line is already formatted; used as a format itself, any percent sign left in it would be
  // read again.
  log->Printf("%s", line);
}

void CVXHero::ResetFormation() {
  // The members move over to the new formation; their records of the old one go first.
  std::vector<CVXUnit*> members;
  for (THandle h : army.handles) {
    CVXUnit* unit = HeroMember(h);
    // Entries whose unit is gone or now serves another hero stay out of the new formation.
    if (!unit || unit->hero != handle) continue;
    // A slot in some other formation is left alone; only records pointing into the one about to be
    // destroyed are removed.
    if (formation && unit->FormSlot && unit->FormSlot->formation == formation.get()) formation->RemoveUnit(unit);
    members.push_back(unit);
  }
  FormSlot.reset();
  formation.reset();
  formation = std::make_unique<CVXFormObj>(this, g_FormationTable.GetDefaultName().c_str(), 0, 0);
  for (CVXUnit* unit : members) formation->AddUnit(unit);
}

// Second half of a load: Persist leaves the formation null, and the hero takes ownership of the
// loaded one here.
void CVXHero::AttachFormation(std::unique_ptr<CVXFormObj> loaded) { formation = std::move(loaded); }

// ------------------------------------------------------------ threads and lifecycle

void CVXHero::OnThread(TVXThread& thread) {
  // Both hero threads set their own delay again, because a record that is not rescheduled ends.
  switch (thread.id) {
    ZV_UNIT_THREAD_CASES
    case HERO_ARMY_EXP_THREAD_ID:
      ArmyExperienceStep();
      (void)SetThreadDelay(HERO_ARMY_EXP_THREAD_ID, HERO_ARMY_EXP_DELAY);
      return;
    case HERO_SLOW_THREAD_ID:
      (void)SetThreadDelay(HERO_SLOW_THREAD_ID, HERO_SLOW_DELAY);
      return;
    ZV_SCRIPTABLE_THREAD_END(thread)
  }
}

void CVXHero::InitMaxScripts() {
  CVXUnit::InitMaxScripts();
  if (!GetThreadManager()) return;
  (void)SetThreadDelay(HERO_ARMY_EXP_THREAD_ID, HERO_ARMY_EXP_FIRST_DELAY);
  (void)SetThreadDelay(HERO_SLOW_THREAD_ID, HERO_SLOW_DELAY);
}

CVXMapObj* CVXHero::Clone() {
  // The constructor gives the copy its own log, formation and empty army before any state is
  // copied over.
  auto* copy = new CVXHero(ScriptClass);
  copy->InitMaxScripts();
  return CopyStateTo(*copy);
}

void CVXHero::RemoveFromMap() {
  // First the army, then the hero's slot, then the formation the slot points into; the unit's own
  // removal comes last.
  ReleaseArmy();
  FormSlot.reset();
  formation.reset();
  log.reset();
  CVXUnit::RemoveFromMap();
}

void CVXHero::Erase() {
  // Either test can stop the erase, and nothing has been released by then, so the hero keeps its
  // army.
  if (EraseWaitsForHooks()) return;
  if (!OnDeath(this)) return;
  // An erase the hero's own script asked for waits for the end of its slice;
  // the army goes with the hero then.
  if (g_CurrentScriptable != this) ReleaseArmy();
  CVXUnit::Erase();
}

void CVXHero::Die() {
  // A death that OnDeath turns down leaves the army in place.
  if (!OnDeath(this)) return;
  ReleaseArmy();
  CVXUnit::Die();
}

void CVXHero::RestartBehaviorScripts() {
  MakeLog();
  if (GetThreadManager()) {
    (void)SetThreadDelay(HERO_ARMY_EXP_THREAD_ID, HERO_ARMY_EXP_FIRST_DELAY);
    (void)SetThreadDelay(HERO_SLOW_THREAD_ID, HERO_SLOW_DELAY);
  }
  // The formation is rebuilt before the unit restarts its scripts, so they start with the current
  // members already in it.
  ResetFormation();
  CVXUnit::RestartBehaviorScripts();
}

bool CVXHero::AttachHero(CVXUnit* newHero) {
  (void)newHero;
  // A hero takes no leader: every request is refused.
  return false;
}

void CVXHero::LeaveFormation() {
  Log("Unit %u(%s) tend to live the formation\n", static_cast<unsigned>(handle), HeroClassName(*this));
  // The hero's place in its own formation is kept; only a slot in another one is given up.
  // RemoveUnit comes before the reset because the formation is reached through the slot.
  if (!FormSlot || !FormSlot->formation || FormSlot->formation == formation.get()) return;
  FormSlot->formation->RemoveUnit(this);
  FormSlot.reset();
}

// ------------------------------------------------------------ experience

void CVXHero::SetExperience(i32 value, bool announce) {
  // Taken before the unit's SetExperience overwrites the old value.
  const i32 before = GetLevelForExperience(experience);
  CVXUnit::SetExperience(value, true);
  if (!announce) return;
  const i32 after = GetLevelForExperience(value);
  // Whole division, so only crossing a multiple of 5 counts: level 4 to 5 gives 0 and 1 and goes
  // on, 5 to 9 gives 1 and 1 and stops here.
  if (before / 5 == after / 5) return;
  const i32 owner = GetPlayerIndex();
  // Only the local player's own heroes are announced, and the path from here on only builds and
  // posts text.
  if (owner < 0 || owner != g_LocalPlayer->Index() || GetLevel() < 5) return;
  char text[512];
  if (g_GameTranslationTable) {
    g_GameTranslationTable->Format(text, sizeof(text), HERO_LEVEL_UP_TEXT, GetDisplayName(), GetLevel());
  } else {
    CTranslationTable plain;
    plain.Format(text, sizeof(text), HERO_LEVEL_UP_TEXT, GetDisplayName(), GetLevel());
  }
  PostNotificationAtObject(HERO_LEVEL_UP_KEY, text, this);
}

void CVXHero::ArmyExperienceStep() {
  // A divider that is missing or not positive lets no army experience through.
  const i32 divider = GetExpFromArmyDivider();
  if (divider > 0 && static_cast<i32>(armyexpgained) >= divider) {
    // With a divider of 10, 25 gained points give 2 experience and the remaining 5 wait for a
    // later step.
    const u32 gain = armyexpgained / static_cast<u32>(divider);
    SetExperience(static_cast<i32>(i64{experience} + gain), true);
    armyexpgained %= static_cast<u32>(divider);
  }
  // Read after the gain above, so a level just reached already counts.
  const i64 threshold = GetExperienceForLevel(GetLevel());
  const i64 share = HeroClassValue(ScriptClass, &CVXScriptClass::heroArmyExpGain);
  // A threshold of 500 and a share of 10 give 500 * 10 / 100 + 2 = 52. A class without a share
  // still gives 2. The product is formed in 64 bits.
  const i32 bonus = static_cast<i32>(threshold * share / 100 + 2);
  if (bonus == lastarmyexpbonus) return;
  // Stored before the members recalculate, so HeroArmyExpBonus already answers the new value. An
  // unchanged bonus skips the whole walk.
  lastarmyexpbonus = bonus;
  // A copy, so the walk stays valid should a recalculation change the army list.
  const std::vector<THandle> members(army.handles.begin(), army.handles.end());
  for (THandle h : members) {
    if (CVXUnit* unit = HeroMember(h)) unit->RecalcAttributes();
  }
}

// ------------------------------------------------------------ the army

void CVXHero::OnUnitJoined(CVXUnit& unit) {
  // The formation is null between Persist and AttachFormation of a load. The army message depends
  // on the hero being selected; the AI call does not.
  if (formation) formation->AddUnit(&unit);
  if (dwFlags & MAPOBJ_SELECTED) g_UnitGame->NoteArmyChanged(HERO_MSG_UNIT_JOINED, unit);
  g_UnitGame->AIOnArmyChanged(unit, *this);
}

void CVXHero::OnUnitLeft(CVXUnit& unit) {
  if (formation) formation->RemoveUnit(&unit);
  if (dwFlags & MAPOBJ_SELECTED) g_UnitGame->NoteArmyChanged(HERO_MSG_UNIT_LEFT, unit);
  g_UnitGame->AIOnArmyChanged(unit, *this);
}

void CVXHero::ReleaseArmy() {
  // Each turn must shorten the list or change its front, or the loop would not end; the check
  // after DetachHero sees to that.
  while (!army.handles.empty()) {
    const THandle first = army.handles.front();
    CVXUnit* unit = HeroMember(first);
    const size_t before = army.handles.size();
    if (unit && unit->hero == handle) unit->DetachHero();
    // A gone unit, one serving another hero, or one whose leaving kept its entry.
    if (army.handles.size() == before && !army.handles.empty() && army.handles.front() == first) {
      army.handles.pop_front();
    }
  }
}

// An empty army counts as outside, gone units are passed over, and the hero's own holder is not
// looked at.
bool CVXHero::IsArmyOutside() const {
  for (THandle h : army.handles) {
    const CVXUnit* unit = HeroMember(h);
    if (unit && unit->IsInHolder()) return false;
  }
  return true;
}

// The hero's own path of any kind counts, but a member's only when it is a retry towards a
// formation slot.
bool CVXHero::IsMoving() const {
  if (path) return true;
  for (THandle h : army.handles) {
    const CVXUnit* unit = HeroMember(h);
    const auto* retry = unit ? ObjectCast<CVXPathRetry>(unit->path) : nullptr;
    if (retry && retry->GetKind() == RETRY_KIND_SLOT) return true;
  }
  return false;
}

void CVXHero::CancelArmyBoard() {
  // Detaches members on the other side of the ship's rail from the hero: with the hero ashore,
  // those aboard leave. Passes repeat until one detaches nobody, and each reads the hero's own
  // place afresh.
  bool changed = true;
  while (changed) {
    changed = false;
    const bool aboard = HeroAboard(*this);
    // DetachHero changes the army list, so the pass walks a copy.
    const std::vector<THandle> members(army.handles.begin(), army.handles.end());
    for (THandle h : members) {
      CVXUnit* unit = HeroMember(h);
      if (!unit || unit->hero != handle || HeroAboard(*unit) == aboard) continue;
      unit->DetachHero();
      changed = true;
    }
  }
  if (HeroAboard(*this)) return;
  if (auto* ship = ObjectCast<CVXUnit>(HandleGet(shiptoboard)); ship && g_ShipCombat->IsShip(*ship)) {
    g_ShipCombat->CancelUnitBoarding(*ship, *this);
  }
}

// ------------------------------------------------------------ attached item scripts

namespace {

void HeroRunAttached(CVXHero& hero, EItemScript kind, THandle first, THandle second) {
  // Handles, not pointers: a script may remove an item that is still waiting its turn, and the
  // lookup before each start then skips it.
  std::vector<THandle> items;
  for (i32 i = hero.GetItemCount() - 1; i >= 0; --i) {
    CVXItem* item = hero.GetItem(i);
    if (item && g_Items->HasScript(*item, kind)) items.push_back(g_Items->Handle(*item));
  }
  // Collected from the last to the first, run from the first to the last.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (CVXItem* item = g_Items->FromHandle(*it)) (void)g_Items->Start(*item, kind, first, second);
  }
}

// A missing killer or victim is passed on as HANDLE_NONE.
THandle HeroHandleOf(const CVXScriptObj* object) { return object ? object->handle : HANDLE_NONE; }

}  // namespace

void CVXHero::RunAttachedKillScripts(CVXScriptObj* killer, CVXScriptObj* victim) {
  HeroRunAttached(*this, EItemScript::ATTACHED_KILL, HeroHandleOf(killer), HeroHandleOf(victim));
}

void CVXHero::RunAttachedDieScripts(CVXScriptObj* member) {
  HeroRunAttached(*this, EItemScript::ATTACHED_DIE, HeroHandleOf(member), HANDLE_NONE);
}

// ------------------------------------------------------------ formation moves

TVXMoveRound CVXHero::FormSetupRound(TPoint dest, THandle targetHandle, bool toObject, i32 moveRange, i32 minRange,
                                     bool lock) {
  // Set only for a move to an object; the branches below use it only in that case.
  CVXScriptObj* goal = nullptr;
  if (toObject) {
    goal = ObjectCast<CVXScriptObj>(HandleGet(targetHandle));
    // The target is gone: the one way this round ends with false.
    if (!goal) return {EMoveRound::DONE_FALSE, 0};
    goal->GetMapPos(dest);
  }
  if (IsInHolder()) {
    if (GetHolderShip() != HANDLE_NONE) return {EMoveRound::WAIT, HERO_ABOARD_WAIT};
    // A positive answer is a time to wait before trying again; otherwise the move goes on at once.
    const i32 wait = ExitHolder(dest.x, dest.y);
    if (wait > 0) return {EMoveRound::WAIT, wait};
  }
  if (!toObject) {
    Log("scHeroFormSetupAndMoveTo: %u(%s) - pt: %d,%d  range: %d  minrange: %d\n", static_cast<unsigned>(handle),
        HeroClassName(*this), dest.x, dest.y, moveRange, minRange);
    Log("Hero now at - pt: %d,%d  exact pt: %d, %d\n", Pos.x, Pos.y, Pos.x, Pos.y);
  }
  // The old path goes before the new goal is tried, so a hero whose formation cannot change its
  // goal ends up without a path.
  SetPath(nullptr);
  if (!formation) return {EMoveRound::DONE_TRUE, 0};
  bool changed = false;
  if (!toObject) {
    changed = formation->ChangeDest(dest.x, dest.y, moveRange, minRange, lock) != 0;
  } else if (goal->dwFlags & MAPOBJ_UNIT) {
    changed = formation->ChangeDestToObject(goal, moveRange, minRange, lock) != 0;
  } else {
    // Keeps the whole formation clear of the object. Formation radius 4, object radius 3 and range
    // 2 give around 7: the goal lies between 7 and 9 from the object's position.
    const i32 around = formation->GetRadius() + HeroClassValue(goal->GetScriptClass(), &CVXScriptClass::radius);
    changed = formation->ChangeDest(dest.x, dest.y, moveRange + around, around, lock) != 0;
  }
  if (!changed) {
    Log("unable to change dest\n");
    return {EMoveRound::DONE_TRUE, 0};
  }
  auto* retry = new CVXPathRetry(this);
  // The hero heads for its slot in its own formation, not straight for the destination.
  retry->SetDestSlot(formation.get());
  SetPath(retry);
  (void)formation->CreateNextSample();
  action = HERO_ACTION_WALK;
  // A running animation is left to finish; only a finished one has its thread started again.
  if (GetThreadManager() && IsAnimDone()) SetAnimThread(1);
  return {EMoveRound::DONE_TRUE, 0};
}

TVXMoveRound CVXHero::HeroKeepMovingRound(i32 time, bool first) {
  // Only the first round of a move updates the formation, and it does so before the unit's round
  // looks at it.
  if (first && formation) formation->UpdateMove();
  return FormKeepMovingRound(time, first);
}

// ------------------------------------------------------------ persistence and registration

void CVXHero::Persist(CVXPersistStream& stream) {
  // Saving and loading run the same calls, so their order is the layout of the record; moving one
  // changes the saved form.
  CVXPersistSection section(stream, "Hero");
  CVXUnit::Persist(stream);
  if (stream.loading) RefuseForeignUnitThreads(*this, {HERO_ARMY_EXP_THREAD_ID, HERO_SLOW_THREAD_ID});
  stream.PersistInt(maxarmy, "maxarmy");
  stream.PersistInt(lastarmyexpbonus, "lastarmyexpbonus");
  stream.PersistUInt(armyexpgained, "armyexpgained");
  stream.PersistInt(lastattack, "lastattack");
  stream.PersistUShort(lastattacker, "lastattacker");
  army.Persist(stream);
  if (!stream.loading) return;
  // The list belongs to the hero whatever the stream said.
  army.owned = 1;
  // A count below 1 would deny the hero's own hold on its embedded list; a larger one is kept.
  if (army.refcount < 1) army.refcount = 1;
  // The flag word came with the stream: a hidden template keeps the unit and
  // hero bits it lost when the map was read.
  army.EmbedIn(handle, HERO_ARMY_LIST_SLOT);
  // Made anew because the file name is built from the handle and class that came with the stream.
  MakeLog();
  // The formation list brings the formation back (AttachFormation).
  formation.reset();
  (void)GetExpFromArmyDivider();
}

CVXMapObj* MakeHero(CVXScriptClass& scriptClass) { return new CVXHero(&scriptClass); }

void RegisterHeroClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXHero::CLASS_ID, &MakeBlank<CVXHero>);
}
