/*
 * Runs the scripts of a computer player and keeps its records of the strategic areas. Start sizes
 * the script slots and runs Main.vs; SetGAIKAStrategy and SetSettlementScript give an area or a
 * settlement a script in a slot of its own, while a separate thread steps the order queue.
 * GAIKAMap leads from an area's id to its position in LAIKAs, which SetLAIKAPriority reorders, so
 * both must change together. RunScript labels the interpreter with the player's number, and
 * GetCurrentAI uses that label to find the AI behind the running script.
 */
#include "game/ai/CVXAI.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/WorldLoadState.h"
#include "game/ai/AIConfig.h"
#include "game/ai/CExecutionAI.h"
#include "game/ai/CVXArmy.h"
#include "game/modes/TVXGameSettings.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

namespace {

// These pointers do not own the AIs. The destructor of CVXAI clears its entry, so GetPlayerAI does
// not answer a destroyed object.
std::array<CVXAI*, AI_PLAYER_COUNT> g_PlayerAIs = {};
// One buffer serves the calls of GetAIScriptPath, so a path must be used or copied before the next
// call, as RunScript does.
char g_AIScriptPath[AI_SCRIPT_PATH_SIZE] = {};

// The player's settings record, null outside a game.
const TVXPlayerData* PlayerSettings(i32 player) {
  if (!g_GameSettings || player < 0 || player >= AI_PLAYER_COUNT) return nullptr;
  return &g_GameSettings->playerdata[player];
}

i32 SettlementCount() {
  return g_CurrentMap ? static_cast<i32>(g_CurrentMap->GetSettlements().size()) : 0;
}

CHandleObject* SettlementAt(i32 index) {
  if (!g_CurrentMap || index < 0 || index >= SettlementCount()) return nullptr;
  return dynamic_cast<CHandleObject*>(g_CurrentMap->GetSettlements()[static_cast<size_t>(index)].get());
}

}  // namespace

bool AIScriptArgsFit(const TScriptParamInfo& info, std::span<const TScriptArg> args) {
  // A result goes first, as a reference to where it is stored.
  size_t first = 0;
  if (info.resultType != SCRIPT_TYPE_VOID) {
    if (info.resultOut || args.empty() || args[0].kind != TScriptArg::EKind::REF) return false;
    first = 1;
  }
  // first is 1 only after args proved not empty, so the subtraction cannot wrap. A script with a
  // result and two parameters takes three arguments.
  if (info.paramCount != args.size() - first) return false;
  const CScriptTables& tables = g_ScriptVM.GetTables();
  for (size_t i = first; i < args.size(); ++i) {
    const TScriptType type = info.params[i - first].type;
    const u32 size = tables.SizeOf(type);
    switch (args[i].kind) {
      case TScriptArg::EKind::TEXT:
        if (ScriptTypeId(type) != SCRIPT_TYPE_STR && ScriptTypeId(type) != SCRIPT_TYPE_PSTR) return false;
        break;
      case TScriptArg::EKind::REF:
        if (size != SCRIPT_REF_SIZE) return false;
        break;
      case TScriptArg::EKind::VALUE:
        // A plain value is matched by its byte size alone, so another type of equal size passes; a
        // reference parameter refuses it whatever the size.
        if (ScriptTypeIsRef(type) || size != args[i].size) return false;
        break;
    }
  }
  return true;
}

namespace {

// One loop serves saving and loading: a load checks the count before it resizes the list, and the
// loop then reads into the new elements. The member pointer picks the stream method that fits T,
// such as PersistInt for Vars.
template <class T>
void PersistCountedList(CVXPersistStream& stream, const char* section, const char* item, std::vector<T>& list,
                        void (CVXPersistStream::*persist)(T&, const char*)) {
  CVXPersistSection s(stream, section);
  u32 count = static_cast<u32>(list.size());
  {
    CVXPersistTag tag(stream, "properties");
    stream.PersistUInt(count, "count");
  }
  if (stream.loading) {
    if (count > 0xFFFF) ThrowPersistError(ERR_INVALIDFORMAT);
    stream.CheckCount(count, sizeof(T));
    list.clear();
    list.resize(count);
  }
  for (T& value : list) {
    CVXPersistTag tag(stream, "object");
    (stream.*persist)(value, item);
  }
}

}  // namespace

// During a replay the map's exploration state is not asked: a game setting of 0 answers true, and
// otherwise the area's own flag decides.
bool LAIKA::IsExplored() const {
  if (IsReplayPlayback()) {
    if (g_GameSettings && g_GameSettings->exploration == 0) return true;
  } else if (g_CurrentMap && g_CurrentMap->GetExploration().IsAllExplored()) {
    return true;
  }
  return (flags & LAIKA_EXPLORED) != 0;
}

// Without fog of war, or without game settings, an explored area counts as revealed.
bool LAIKA::IsRevealed() const {
  if (g_GameSettings && g_GameSettings->fogofwar) return (flags & LAIKA_REVEALED) != 0;
  return IsExplored();
}

void LAIKA::Persist(CVXPersistStream& stream) {
  stream.PersistUShort(GAIKA, "GAIKA");
  stream.PersistUShort(flags, "flags");
  stream.PersistUShort(strat, "strat");
  stream.PersistUInt(enemies, "enemies");
  stream.PersistUInt(LastSeen, "LastSeen");
  stream.PersistInt(priority, "priority");
}

// OrderStep and Persist use ExecutionAI without a null test, so even a blank AI gets a queue.
CVXAI::CVXAI() : ExecutionAI(std::make_unique<CExecutionAI>(this)) {}

CVXAI::CVXAI(ThreadManager* wheel, i32 player, u16 gaikaCount)
    : CVXScriptable(wheel, THandleKind::NONE, true), Player(player), ExecutionAI(std::make_unique<CExecutionAI>(this)) {
  LAIKAs.resize(gaikaCount);
  GAIKAMap.resize(gaikaCount);
  // At first an area's position equals its id. This sets up the pairing that SetLAIKAPriority
  // maintains and a load checks: LAIKAs[GAIKAMap[g]].GAIKA equals g.
  for (u16 i = 0; i < gaikaCount; ++i) {
    LAIKAs[i].GAIKA = i;
    GAIKAMap[i] = i;
  }
  if (const TVXPlayerData* settings = PlayerSettings(player)) {
    const i32 d = settings->difficulty;
    // A difficulty outside the range from easy to hard becomes hard.
    Difficulty = d >= AI_DIFFICULTY_EASY && d <= AI_DIFFICULTY_HARD ? static_cast<u16>(d) : AI_DIFFICULTY_HARD;
    Profile = settings->aiscript;
  }
  Vars.assign(static_cast<size_t>(g_AIVarCount), 0);
}

CVXAI::~CVXAI() {
  // The threads go first: a script ending must not find the queue half gone.
  KillAllThreads();
  for (CVXAI*& ai : g_PlayerAIs) {
    if (ai == this) ai = nullptr;
  }
}

void CVXAI::Start() {
  // The slots below AI_AREA_SLOT_BASE are followed by one per area and one per settlement. When
  // the limit cuts this short, an area or settlement whose slot lies past it gets no script,
  // because RunScript refuses that slot.
  const i32 wanted = AI_AREA_SLOT_BASE + GetGAIKACount() + SettlementCount();
  SetMaxScripts(wanted > SCRIPT_MAX_SLOTS ? SCRIPT_MAX_SLOTS : wanted);
  (void)SetThreadDelay(AI_ORDER_THREAD_ID, 0);
  LoadAIVars(Player);
  const std::string profile = ResolveAIProfile(Profile);
  if (!profile.empty() && IsAIProfileDamaged(profile)) {
    CLog& log = GetLog();
    if (log.enabled) {
      log.PrintLine("AI of player %d: the ai.ini of profile '%s' is damaged; the player stays passive",
                    static_cast<int>(Player), profile.c_str());
    }
  } else if (RunScript("Main.vs", "void", -1) < 0) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("Cannot run '%s' script", GetAIScriptPath(Player, "Main.vs"));
  }
  // Zero means no script. The size set here is the range of indexes that the settlement methods
  // and the order queue accept.
  SettlementES.assign(static_cast<size_t>(SettlementCount()), 0);
}

void CVXAI::Persist(CVXPersistStream& stream) {
  CVXScriptable::Persist(stream);
  // The queue is replaced rather than refilled; the destructor of the old one cancels the send
  // orders it held.
  if (stream.loading) ExecutionAI = std::make_unique<CExecutionAI>(this);
  ExecutionAI->Persist(stream);
  stream.PersistInt(Player, "player");
  stream.PersistString(Profile, "profile");
  stream.PersistUShort(Difficulty, "difficulty");
  // Older saves lack this field, and reading it would consume the data that follows. Assisted then
  // keeps the value it had.
  if (!stream.loading || g_SavedGameVersion >= AI_ASSIST_SAVE_VERSION) {
    u8 assisted = Assisted ? 1 : 0;
    stream.PersistUChar(assisted, "assisted");
    if (assisted > 1) ThrowPersistError(ERR_INVALIDFORMAT);
    Assisted = assisted != 0;
  }
  PersistCountedList<i32>(stream, "Vars", "Var", Vars, &CVXPersistStream::PersistInt);
  PersistCountedList<u16>(stream, "SettlementES", "SES", SettlementES, &CVXPersistStream::PersistUShort);
  PersistCountedList<u16>(stream, "GAIKAMap", "GM", GAIKAMap, &CVXPersistStream::PersistUShort);
  {
    CVXPersistSection s(stream, "LAIKAs");
    u32 count = static_cast<u32>(LAIKAs.size());
    {
      CVXPersistTag tag(stream, "properties");
      stream.PersistUInt(count, "count");
    }
    if (stream.loading) {
      if (count > 0xFFFF) ThrowPersistError(ERR_INVALIDFORMAT);
      // 18 bytes is the sum of the fields in LAIKA::Persist, three of 16 bits and three of 32
      // bits: 6 + 12. A field added there changes this number.
      stream.CheckCount(count, 18);
      LAIKAs.clear();
      LAIKAs.resize(count);
    }
    for (LAIKA& l : LAIKAs) {
      CVXPersistTag tag(stream, "object");
      l.Persist(stream);
    }
  }
  if (!stream.loading) return;
  // What the AI's steps index must fit: the player, one LAIKA per map entry,
  // the map a permutation with GAIKA 0 at position 0, every record naming
  // the GAIKA that points at it, the slots holding the area and settlement
  // scripts.
  bool ok = Player >= 0 && Player < AI_PLAYER_COUNT && LAIKAs.size() == GAIKAMap.size();
  ok = ok && (GAIKAMap.empty() || GAIKAMap[0] == 0);
  // Equal sizes and this back reference make the map a permutation. With {0, 2, 1}, LAIKAs[2] must
  // name GAIKA 1 and LAIKAs[1] must name GAIKA 2; two ids cannot share a position, since a record
  // names one id.
  for (size_t g = 0; ok && g < GAIKAMap.size(); ++g) {
    ok = GAIKAMap[g] < LAIKAs.size() && LAIKAs[GAIKAMap[g]].GAIKA == g;
  }
  // A count of SCRIPT_MAX_SLOTS passes even when the map wants more, because Start caps it there.
  ok = ok && (GetMaxScripts() == 0 ||
              static_cast<size_t>(GetMaxScripts()) >= AI_AREA_SLOT_BASE + GAIKAMap.size() + SettlementES.size() ||
              GetMaxScripts() == SCRIPT_MAX_SLOTS);
  if (!ok) ThrowPersistError(ERR_INVALIDFORMAT);
}

void CVXAI::OnThread(TVXThread& thread) {
  switch (thread.id) {
    case AI_ORDER_THREAD_ID:
      OrderStep(thread);
      return;
    case INVALID_THREAD_ID:
      ReportInvalidThread(thread.id);
      return;
    default:
      CVXScriptable::OnThread(thread);
  }
}

// Rescheduling the same thread after the step keeps the queue being worked; Start sets the thread
// going with a delay of 0.
void CVXAI::OrderStep(TVXThread& thread) {
  ExecutionAI->Step();
  (void)RescheduleThreadDelay(thread, AI_ORDER_DELAY);
}

// Answers the slot used, or -1 on failure. A slot of -1 asks for a free one in the general range.
// A given slot is checked for range but not for a running script, so callers end the old one
// first, as SetGAIKAStrategy does.
i32 CVXAI::RunScript(const char* name, const char* signature, i32 slot, std::span<const TScriptArg> args) {
  (void)signature;
  if (!g_ScriptRegistry || !name) return -1;
  const std::string path = GetAIScriptPath(Player, name);
  if (path.empty() || !g_ScriptRegistry->Find(path.c_str())) return -1;
  const TScriptParamInfo* info = g_ScriptRegistry->GetSignatureInfo(path.c_str());
  // The arguments are checked before a slot is chosen or started, so a mismatch leaves the slots
  // as they were.
  if (!info || !AIScriptArgsFit(*info, args)) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("%s: its signature does not take the arguments of this call", path.c_str());
    return -1;
  }
  if (slot == -1) {
    if (!FindFreeThreadSlot(&slot, AI_FIRST_GENERAL_SLOT, AI_LAST_GENERAL_SLOT)) return -1;
  } else if (slot < 0 || slot >= GetMaxScripts()) {
    return -1;
  }
  if (StartScriptV(slot, path.c_str(), 0, AI_SCRIPT_INTERVAL, args)) return -1;
  // A start without an error still counts as failed when the slot holds no thread afterwards.
  if (!SlotHasThread(slot)) return -1;
  SetScriptLabel(slot);
  return slot;
}

void CVXAI::SetScriptLabel(i32 slot) {
  TScriptThreadRecord* record = GetThreadData(slot);
  if (!record || !record->interpreter) return;
  record->interpreter->SetLabel(std::to_string(Player).c_str());
}

// An id outside the map answers 0, so the result can index LAIKAs as long as that is not empty,
// which the callers test first.
u16 CVXAI::PositionOf(u16 gaika) const { return gaika < GAIKAMap.size() ? GAIKAMap[gaika] : 0; }

u16 CVXAI::GetGAIKAStrategy(u16 gaika) {
  if (gaika == 0 || LAIKAs.empty()) return 0;
  LAIKA& l = LAIKAs[PositionOf(gaika)];
  // Reading also updates: once the area's slot has no thread, strat is reset to 0. The slot
  // follows the id and the record follows the position, so reordering LAIKAs does not move a
  // running script.
  if (!SlotHasThread(AI_AREA_SLOT_BASE + gaika)) l.strat = 0;
  return l.strat;
}

void CVXAI::SetGAIKAStrategy(u16 gaika, u16 strat) {
  if (LAIKAs.empty()) return;
  LAIKA& l = LAIKAs[PositionOf(gaika)];
  const i32 slot = AI_AREA_SLOT_BASE + gaika;
  // The old script must leave the slot before the new one takes it. The new strat is stored even
  // if the start below fails; the next GetGAIKAStrategy then finds no thread and resets it.
  if (l.strat != 0) (void)KillThread(slot, 0, 0);
  l.strat = strat;
  if (strat == 0) return;
  const std::string file = GetAIConstName(strat) + ".vs";
  if (RunScript(file.c_str(), "void, GAIKA gaika", slot, {TScriptArg::Int(gaika)}) < 0) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("Cannot run '%s' script", file.c_str());
  }
}

u16 CVXAI::GetSettlementScript(i32 index) {
  if (index < 0 || static_cast<size_t>(index) >= SettlementES.size()) return 0;
  if (!SlotHasThread(SettlementSlot(index))) SettlementES[static_cast<size_t>(index)] = 0;
  return SettlementES[static_cast<size_t>(index)];
}

void CVXAI::SetSettlementScript(i32 index, u16 es) {
  if (index < 0 || static_cast<size_t>(index) >= SettlementES.size()) return;
  const i32 slot = SettlementSlot(index);
  // GetSettlementScript first clears the entry of a script that has already ended, so KillThread
  // is called for a slot that still has a thread.
  if (GetSettlementScript(index) != 0) (void)KillThread(slot, 0, 0);
  SettlementES[static_cast<size_t>(index)] = es;
  if (es == 0) return;
  CHandleObject* settlement = SettlementAt(index);
  u8 ref[SCRIPT_REF_SIZE] = {};
  // When the settlement is not found the script is still started, with the handle 0xFFFF in the
  // reference.
  ScriptRefWrite(ref, {settlement ? settlement->handle : static_cast<THandle>(0xFFFF), 0});
  const std::string file = GetAIConstName(es) + ".vs";
  if (RunScript(file.c_str(), "void, Settlement set", slot, {TScriptArg::Bytes(ref, sizeof ref)}) < 0) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("Cannot run '%s' script", file.c_str());
  }
}

// Takes a position, not an area id, and moves the record until the order from position 1 on is
// descending again. Positions held by a caller may be out of date afterwards and must be looked up
// through GAIKAMap. An unchanged priority returns before LAIKA_PRIORITY_SET is set.
void CVXAI::SetLAIKAPriority(u16 position, i32 priority) {
  size_t p = position;
  if (p == 0 || p >= LAIKAs.size() || LAIKAs[p].priority == priority) return;
  // The comparison needs the old priority, so it comes before the overwrite.
  const bool rose = priority > LAIKAs[p].priority;
  LAIKAs[p].priority = priority;
  LAIKAs[p].flags |= LAIKA_PRIORITY_SET;
  const auto swapWith = [this](size_t a, size_t b) {
    std::swap(LAIKAs[a], LAIKAs[b]);
    if (LAIKAs[a].GAIKA < GAIKAMap.size()) GAIKAMap[LAIKAs[a].GAIKA] = static_cast<u16>(a);
    if (LAIKAs[b].GAIKA < GAIKAMap.size()) GAIKAMap[LAIKAs[b].GAIKA] = static_cast<u16>(b);
  };
  if (rose) {
    // Position 0 stays in place. With priorities 50, 30, 10 from position 1, raising the last to
    // 40 passes 30 and stops behind 50, giving 50, 40, 30. The strict comparison stops it behind
    // an equal one.
    while (p > 1 && LAIKAs[p - 1].priority < priority) {
      swapWith(p, p - 1);
      --p;
    }
  } else {
    // With 50, 30, 10, lowering the first to 20 passes 30 and stops before 10, giving 30, 20, 10.
    while (p + 1 < LAIKAs.size() && LAIKAs[p + 1].priority > priority) {
      swapWith(p, p + 1);
      ++p;
    }
  }
}

CVXAI* GetPlayerAI(i32 player) {
  return player >= 0 && player < AI_PLAYER_COUNT ? g_PlayerAIs[static_cast<size_t>(player)] : nullptr;
}

void SetPlayerAI(i32 player, CVXAI* ai) {
  if (player >= 0 && player < AI_PLAYER_COUNT) g_PlayerAIs[static_cast<size_t>(player)] = ai;
}

const char* GetAIScriptPath(i32 player, const char* name) {
  g_AIScriptPath[0] = 0;
  if (!name) return g_AIScriptPath;
  const CVXAI* ai = GetPlayerAI(player);
  const std::string profile = ai ? ResolveAIProfile(ai->Profile) : std::string();
  if (!profile.empty()) {
    const std::string path = AIFolderOf(profile) + name;
    // A profile script that failed to compile is not replaced by the shared
    // one: the player stays without it, as reported.
    if ((g_ScriptRegistry && g_ScriptRegistry->Find(path.c_str())) || AIScriptFailed(path)) {
      if (path.size() < AI_SCRIPT_PATH_SIZE) std::memcpy(g_AIScriptPath, path.c_str(), path.size() + 1);
      return g_AIScriptPath;
    }
  }
  const std::string path = std::string(AI_FOLDER) + name;
  // The size must leave room for the terminating zero. A longer path leaves the buffer empty, and
  // RunScript answers -1 for an empty path.
  if (path.size() < AI_SCRIPT_PATH_SIZE) std::memcpy(g_AIScriptPath, path.c_str(), path.size() + 1);
  return g_AIScriptPath;
}

i32 GetCurrentAIPlayer() {
  if (!g_CurrentScriptable || g_CurrentScriptSlot < 0) return -1;
  const TScriptThreadRecord* record = g_CurrentScriptable->GetThreadData(g_CurrentScriptSlot);
  const char* label = record && record->interpreter ? record->interpreter->GetLabel() : nullptr;
  if (!label || !*label) return -1;
  char* end = nullptr;
  const long player = std::strtol(label, &end, 10);
  // The whole label must be a number: "3" answers 3, while "3x" stops the parse before its end and
  // answers -1.
  return *end == 0 && player >= 0 && player < AI_PLAYER_COUNT ? static_cast<i32>(player) : -1;
}

// Outside an AI's script the player is -1, for which GetPlayerAI answers null.
CVXAI* GetCurrentAI() { return GetPlayerAI(GetCurrentAIPlayer()); }

void RegisterAIClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXArmy::CLASS_ID, &MakeBlank<CVXArmy>);
  (void)registry.RegisterByName(CVXAI::CLASS_ID, &MakeBlank<CVXAI>);
  (void)registry.RegisterByName(TVXSquad::CLASS_ID, &MakeBlank<TVXSquad>);
}
