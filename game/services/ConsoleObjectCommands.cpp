/*
 * Lets a developer inspect and change game objects from the console: the selection, the AI's areas
 * and squads, and the pathfinder. Selection commands ask g_ConsoleObjects for handles and resolve
 * them anew on each call, then push a script reference, print a line or write to the debug trace.
 * AI commands first pass AIRuns, and several commands use g_ConsoleView to read or move the view's
 * centre. DumpObj alone spans several script slices and keeps its dialog's id on the script stack
 * in between. SpawnPlaces, ConsoleAnimState and the pathfinder file functions work without a
 * script stack.
 */
#include "game/services/ConsoleObjectCommands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamDump.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/WorldServices.h"
#include "game/objects/NativeKit.h"
#include "game/services/CVXNotifications.h"
#include "game/services/ConsoleBindings.h"
#include "game/services/ConsoleMapCommands.h"
#include "game/services/EnvNatives.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

TService<IVXConsoleObjects> g_ConsoleObjects;
TService<IVXConsoleAI> g_ConsoleAI;

namespace {

// The blocks start 1000 units apart and grow towards larger x in steps of 55. A side of 19 ends at
// 2500 + 18 * 55 = 3490, just short of the enemy block; a 20th row would stand at 3545, inside its
// range.
constexpr i32 SPAWN_OUR_X = 2500;
constexpr i32 SPAWN_ENEMY_X = 3500;
constexpr i32 SPAWN_Y = 1700;
constexpr i32 SPAWN_STEP = 55;
// Finished animations are numbered from here up, running ones below, so one number can carry both
// kinds into ConsoleAnimState.
constexpr i32 ANIM_STATE_FIRST = 28;
// Bytes of state that DumpObj keeps between calls: the u32 id of its dialog. The registration and
// the pointer arithmetic in DumpObj both depend on this size.
constexpr u16 DUMP_STATE = 4;
constexpr i32 DUMP_POLL = 100;
// The AI's Squad script type (game/ai, which this folder may not include).
constexpr u16 SQUAD_TYPE = 41;

void ObjPrint(const std::string& text) { g_NotificationParts->PrintConsole(text); }

template <class... TArgs>
std::string ObjFormat(const char* format, TArgs... args) {
  // Longer text is cut to 511 characters. Arguments go through C varargs, so strings must be
  // passed as c_str() and types must match the format.
  char line[512];
  std::snprintf(line, sizeof line, format, args...);
  return line;
}

CVXMapObj* FirstSelected() {
  const std::vector<THandle> handles = g_ConsoleObjects->SelectedHandles();
  // An object may be gone while its handle is still in the selection, so callers have to expect
  // null here as well as for an empty selection.
  return handles.empty() ? nullptr : ObjectCast<CVXMapObj>(HandleGet(handles.front()));
}

// A null from FirstSelected is passed straight on, so this relies on AsUnit accepting null, as
// SelBuilding does on AsBuilding.
CVXMapObj* FirstSelectedUnit() { return CVXMapObj::AsUnit(FirstSelected()); }

const char* ClassNameOf(const CVXMapObj& object) {
  const CVXScriptClass* scriptClass = object.GetScriptClass();
  // "" instead of null keeps the result usable for %s. The text belongs to the script class and is
  // not copied.
  return scriptClass ? scriptClass->name.c_str() : "";
}

void PushObject(TScriptStack& s, const CVXMapObj* object) {
  // Null becomes an empty reference, so the script gets the one result its signature promises,
  // selection or not.
  s.PushRef(object ? TScriptObjRef{object->handle, 0} : TScriptObjRef{});
}

i32 SelUnit(TScriptStack& s, const void*) {
  PushObject(s, FirstSelectedUnit());
  return SCRIPT_CONTINUE;
}

i32 SelBuilding(TScriptStack& s, const void*) {
  PushObject(s, CVXMapObj::AsBuilding(FirstSelected()));
  return SCRIPT_CONTINUE;
}

i32 SelSettlement(TScriptStack& s, const void*) {
  CVXMapObj* building = CVXMapObj::AsBuilding(FirstSelected());
  const THandle settlement = building ? g_ConsoleObjects->SettlementOf(*building) : HANDLE_NONE;
  // Nothing selected, no building, and a building without a settlement all end in the same empty
  // reference.
  s.PushRef(settlement == HANDLE_NONE ? TScriptObjRef{} : TScriptObjRef{settlement, 0});
  return SCRIPT_CONTINUE;
}

i32 SelSquad(TScriptStack& s, const void*) {
  CVXMapObj* unit = FirstSelectedUnit();
  s.Push<i32>(unit ? g_ConsoleObjects->SquadOf(*unit) : 0);
  return SCRIPT_CONTINUE;
}

// The first call shows the dump and ends the slice; the next one closes the
// dialog when it has been answered (else it stays for the user, whose
// answer closes it) and goes on.
i32 DumpObj(TScriptStack& s, const void*) {
  // Top of stack: one byte telling the first call from later ones, and below it the four state
  // bytes. Both are read in place rather than popped, because they must still be there on the next
  // call.
  const bool first = s.sp[-1] != 0;
  u8* const state = s.sp - 1 - DUMP_STATE;
  if (first) {
    CVXMapObj* object = FirstSelected();
    u32 id = 0;
    if (object) {
      std::string text;
      try {
        CVXPersistStreamDump dump(text);
        object->Persist(dump);
      } catch (const CVXPersistException& e) {
        // What a member cannot show ends the dump; the rest is shown.
        text += std::string("\n(dump ends: ") + e.error + ")";
      }
      id = g_ConsoleObjects->ShowDump(text);
    }
    // An id of 0 means there is no dialog to wait for, either because nothing was selected or
    // because none was shown; the command then ends in this same call.
    if (id) {
      // Copied bytewise, since the state's place on the stack need not be aligned for a u32.
      std::memcpy(state, &id, 4);
      *g_ScriptSleepOut = DUMP_POLL;
      // Returns with the stack untouched, so the id is found again when the VM calls next, after
      // the sleep set above.
      return SCRIPT_LATENT_WAIT;
    }
  } else {
    u32 id = 0;
    std::memcpy(&id, state, 4);
    if (g_ConsoleObjects->DumpAnswered(id)) g_ConsoleObjects->CloseDump(id);
  }
  // Reached on both ways of ending the command: takes off the flag byte and the four state bytes
  // together.
  s.sp -= DUMP_STATE + 1;
  return SCRIPT_CONTINUE;
}

i32 DebugSelected(TScriptStack&, const void*) {
  CVXMapObj* unit = FirstSelectedUnit();
  TConsoleUnitProbe probe;
  // The probe is filled by UnitProbe and read only after it has answered true; no selection and a
  // non-unit get the same console line.
  if (!unit || !g_ConsoleObjects->UnitProbe(*unit, probe)) {
    ObjPrint("The first selected object is not an unit!!!");
    return SCRIPT_CONTINUE;
  }
  const TPoint at = unit->GetPos();
  // Begins a trace line without ending it; one of the two branches below adds the closing bracket
  // and the line break.
  DebugTrace("[Hnd:%d, Pos:(%d,%d), Plr:%d, Cls:%s", unit->handle, at.x, at.y, probe.player, ClassNameOf(*unit));
  if (probe.scriptRunning) {
    DebugTrace(", Scr:%s, Line:%d]\n", probe.scriptName.c_str(), probe.line);
  } else {
    DebugTrace(", NO SCRIPT RUNNING!!!]\n");
  }
  return SCRIPT_CONTINUE;
}

i32 UnitScriptRunning(TScriptStack&, const void*) {
  const std::vector<THandle> handles = g_ConsoleObjects->SelectedHandles();
  if (handles.empty()) {
    ObjPrint("UnitScriptRunning: no selection, man!");
    return SCRIPT_CONTINUE;
  }
  for (const THandle handle : handles) {
    CVXMapObj* object = ObjectCast<CVXMapObj>(HandleGet(handle));
    // Objects that no longer resolve are passed over, and the rest of the selection is still
    // listed.
    if (!object) continue;
    const std::string method = g_ConsoleObjects->RunningMethod(*object);
    ObjPrint(ObjFormat("unit %u(%s) is running %s", static_cast<u32>(handle), ClassNameOf(*object), method.c_str()));
  }
  return SCRIPT_CONTINUE;
}

i32 DumpStats(TScriptStack& s, const void*) {
  // Declared as taking any Obj, so the narrowing to a unit happens here. Other objects and empty
  // references print nothing.
  CVXMapObj* unit = CVXMapObj::AsUnit(ObjectCast<CVXMapObj>(ScriptRefObject(s.PopRef())));
  TConsoleUnitStats stats;
  if (!unit || !g_ConsoleObjects->UnitStats(*unit, stats)) return SCRIPT_CONTINUE;
  ObjPrint(ObjFormat("Max health = %d", stats.maxHealth));
  ObjPrint(ObjFormat("Attack = (%d-%d)", stats.minAttack, stats.maxAttack));
  ObjPrint(ObjFormat("DefenseSlash %d", stats.defenseSlash));
  ObjPrint(ObjFormat("DefensePierce %d", stats.defensePierce));
  ObjPrint(ObjFormat("Experience = %d", stats.experience));
  ObjPrint(ObjFormat("Level = %d", stats.level));
  // An empty line sets this unit's block apart from the next one.
  ObjPrint("");
  return SCRIPT_CONTINUE;
}

i32 GetAnimState(TScriptStack& s, const void*) {
  CVXMapObj* unit = NativeSelf<CVXMapObj>(s.PopRef(), "Unit::GetAnimState");
  if (!unit) {
    // The signature promises an int, so a result is pushed even without a unit.
    s.Push<i32>(-1);
    return SCRIPT_CONTINUE;
  }
  const bool done = unit->IsAnimDone();
  // For a finished animation 3 this passes 31, which ConsoleAnimState turns back into 3; for a
  // running 3 it passes 3. The script therefore sees one numbering for both.
  s.Push<i32>(ConsoleAnimState(done, done ? unit->GetAnim() + ANIM_STATE_FIRST : unit->GetRunningAnim()));
  return SCRIPT_CONTINUE;
}

i32 ChangeFormation(TScriptStack& s, const void*) {
  const std::string shape = NativePopText(s);
  if (CVXMapObj* object = FirstSelected()) (void)g_ConsoleObjects->SetFormationShape(*object, shape);
  return SCRIPT_CONTINUE;
}

i32 DbgSel(TScriptStack&, const void*) {
  if (CVXMapObj* unit = FirstSelectedUnit()) {
    for (const std::string& line : g_ConsoleObjects->DangerProbe(*unit)) ObjPrint(line);
  }
  return SCRIPT_CONTINUE;
}

i32 Place(TScriptStack& s, const void*) {
  const i32 y = s.Pop<i32>();
  const i32 x = s.Pop<i32>();
  const std::string className = NativePopText(s);
  // The new object goes to player 0.
  if (g_ConsoleObjects->Place(className, 0, {x, y}) == HANDLE_NONE) ObjPrint("Could not create object!");
  return SCRIPT_CONTINUE;
}

i32 Spawn(TScriptStack& s, const void*) {
  const i32 enemy = s.Pop<i32>();
  const i32 our = s.Pop<i32>();
  // The arguments are side lengths, not unit counts: Spawn(3, 2) asks for 9 units for player 0 and
  // 4 for player 1. A place that cannot take its unit is skipped silently.
  for (const TSpawnPlace& place : SpawnPlaces(our, enemy)) (void)g_ConsoleObjects->Place("GAxeman", place.player, place.at);
  g_ConsoleView->CenterView(SPAWN_VIEW_CENTRE);
  return SCRIPT_CONTINUE;
}

i32 SettlementCount(TScriptStack&, const void*) {
  const std::vector<i32> counts = g_ConsoleObjects->SettlementBuildingCounts();
  ObjPrint(ObjFormat("Settlement count: %d", static_cast<i32>(counts.size())));
  for (const i32 count : counts) {
    // A negative count marks an empty entry in the list; it is still part of the total printed
    // above.
    ObjPrint(count < 0 ? std::string("  this settlement is NULL") : ObjFormat("  %d building(s)", count));
  }
  return SCRIPT_CONTINUE;
}

constexpr i32 RACE_LAST = 3;

i32 CheckClasses(TScriptStack&, const void*) {
  if (!g_SCRegistry) return SCRIPT_CONTINUE;
  g_SCRegistry->ForEachClass([](const CVXScriptClass& scriptClass) {
    // Valid races are 0 to RACE_LAST. Classes outside go to the debug trace, so nothing appears on
    // the console.
    if (scriptClass.race < 0 || scriptClass.race > RACE_LAST) {
      DebugTrace("class %s has no race\n", scriptClass.name.c_str());
    }
  });
  return SCRIPT_CONTINUE;
}

// The AI's commands print one error line while no global AI runs.
bool AIRuns() {
  // Asked before each use of the AI. Commands with arguments pop them first, so that this early
  // way out leaves the stack balanced.
  if (g_ConsoleAI->Exists()) return true;
  ObjPrint(AI_MISSING_LINE);
  return false;
}

i32 BuildScratchAreas(TScriptStack&, const void*) {
  if (AIRuns()) g_ConsoleAI->BuildScratchAreas();
  return SCRIPT_CONTINUE;
}

i32 ToggleGAIKAOverlay(TScriptStack&, const void*) {
  if (!AIRuns()) return SCRIPT_CONTINUE;
  // Without an overlay the toggle is skipped, but the picture is still saved and the terrain
  // redrawn, as happens on switching off as well as on.
  if (const TMapOverlay overlay = g_ConsoleAI->GAIKAOverlay()) {
    if (IsMapOverlay(overlay)) {
      RemoveMapOverlay(overlay);
    } else {
      AddMapOverlay(overlay);
    }
  }
  (void)g_ConsoleAI->SaveGAIKABitmap(MakeDevFilePath(GAIKA_PICTURE_FILE).c_str());
  g_ConsoleView->RedrawViewTerrain();
  return SCRIPT_CONTINUE;
}

i32 EnemySquads(TScriptStack& s, const void*) {
  const i32 player2 = s.Pop<i32>();
  const i32 player1 = s.Pop<i32>();
  if (!AIRuns()) return SCRIPT_CONTINUE;
  // The area is the one under the view's centre, so scroll there before calling; GAIKAStrategy
  // picks its area the same way.
  const i32 gaika = g_ConsoleAI->GAIKAAt(g_ConsoleView->ViewCentre());
  ObjPrint(ObjFormat("Enemy squads in GAIKA %d = %d", gaika, g_ConsoleAI->EnemySquadsIn(gaika, player1, player2)));
  return SCRIPT_CONTINUE;
}

i32 GAIKAStrategy(TScriptStack& s, const void*) {
  const i32 player = s.Pop<i32>();
  if (!AIRuns()) return SCRIPT_CONTINUE;
  const i32 gaika = g_ConsoleAI->GAIKAAt(g_ConsoleView->ViewCentre());
  ObjPrint(ObjFormat("GAIKA %d is running %s", gaika, g_ConsoleAI->StrategyOf(gaika, player).c_str()));
  return SCRIPT_CONTINUE;
}

i32 PathfinderPersist(TScriptStack& s, const void*) {
  // True saves, false loads. Saving makes the developer folder if needed; loading makes nothing,
  // and a file that cannot be opened leaves the present pathfinder in use.
  if (s.PopBool()) {
    (void)SavePathfinderFile(MakeDevFilePath(PATHFINDER_FILE).c_str());
    return SCRIPT_CONTINUE;
  }
  TFilePtr file = FileOpen(DevFilePath(PATHFINDER_FILE).c_str(), FILE_READ, nullptr);
  if (file) (void)LoadPathfinderFile(*file);
  return SCRIPT_CONTINUE;
}

i32 BuildSmartPathfinder(TScriptStack&, const void*) {
  g_ConsoleObjects->BuildSmartPathfinder();
  return SCRIPT_CONTINUE;
}

// Two commands are absent here and added in RegisterConsoleObjectCommands: "selsq", whose result
// type may be unknown to the VM, and "DumpObj", which needs state between calls.
constexpr TScriptSigFunction OBJECT_COMMANDS[] = {
    {"selu", "Unit", &SelUnit},
    {"selb", "Building", &SelBuilding},
    {"sels", "Settlement", &SelSettlement},
    {"DebugSelected", "void", &DebugSelected},
    {"USR", "void", &UnitScriptRunning},
    {"DumpStats", "void, Obj unit", &DumpStats},
    {"Unit::GetAnimState", "int, Unit u", &GetAnimState},
    {"ChangeFormation", "void, str name", &ChangeFormation},
    {"_DbgSel", "void", &DbgSel},
    {"_Place", "void, str cls, int x, int y", &Place},
    {"Spawn", "void, int our, int enemy", &Spawn},
    {"SettlementCount", "void", &SettlementCount},
    {"CheckClasses", "void", &CheckClasses},
    {"LSA", "void", &BuildScratchAreas},
    {"GAIKAFD", "void", &ToggleGAIKAOverlay},
    {"ESG", "void, int idPlayer1, int idPlayer2", &EnemySquads},
    {"GS", "void, int idPlayer", &GAIKAStrategy},
    {"PFPersist", "void, bool save", &PathfinderPersist},
    {"BuildSPF", "void", &BuildSmartPathfinder},
};

}  // namespace

// SpawnPlaces(2, 1) gives player 0 the points (2500, 1700), (2500, 1755), (2555, 1700) and (2555,
// 1755), then player 1 the point (3500, 1700).
std::vector<TSpawnPlace> SpawnPlaces(i32 our, i32 enemy) {
  std::vector<TSpawnPlace> places;
  const auto block = [&places](i32 side, i32 player, i32 left) {
    // The cap bounds the work, which grows with the square of the side. A side of 0 or less yields
    // no places.
    side = std::min(side, SPAWN_SIDE_LIMIT);
    for (i32 row = 0; row < side; ++row) {
      for (i32 column = 0; column < side; ++column) {
        places.push_back({player, {left + SPAWN_STEP * row, SPAWN_Y + SPAWN_STEP * column}});
      }
    }
  };
  block(our, 0, SPAWN_OUR_X);
  block(enemy, 1, SPAWN_ENEMY_X);
  return places;
}

// Each kind accepts its own range and gives -1 outside it: (true, 31) gives 3 and (true, 27) gives
// -1, while (false, 27) gives 27 and (false, 28) gives -1.
i32 ConsoleAnimState(bool animDone, i32 state) {
  if (animDone) return state >= ANIM_STATE_FIRST ? state - ANIM_STATE_FIRST : -1;
  return state >= 0 && state < ANIM_STATE_FIRST ? state : -1;
}

TErrorId SavePathfinderFile(const char* path) {
  if (!g_Pathfinder) return ERR_NOTFOUND;
  try {
    CVXPersistStreamSave stream;
    stream.Open(path);
    // PersistObjPointer serves loading too, where it fills the variable it is given; a local
    // stands in so the global itself is not handed over.
    CVXPathfinder* object = g_Pathfinder;
    PersistObjPointer(object, stream, "pathfinder");
    // Closed inside the try, so that an error raised on closing is returned like any other.
    stream.Close();
  } catch (const CVXPersistException& e) {
    return e.error;
  }
  return nullptr;
}

TErrorId LoadPathfinderFile(CFile& file) {
  // Claimed before the load ends: a failing Finish leaves it to this owner.
  std::unique_ptr<CVXPathfinder> kept;
  try {
    CVXPersistStreamLoad stream;
    // The stream reads from the caller's file; PathfinderPersist keeps owning it.
    stream.Attach(&file);
    CVXPathfinder* loaded = nullptr;
    PersistObjPointer(loaded, stream, "pathfinder");
    if (loaded) {
      stream.ClaimOwnership(loaded);
      kept.reset(loaded);
    }
    // If this throws, kept deletes the new object and g_Pathfinder has not been touched yet.
    stream.Finish();
  } catch (const CVXPersistException& e) {
    return e.error;
  }
  // The stream was read without error but held a null pointer, which is no use as a pathfinder.
  if (!kept) return ERR_INVALIDFORMAT;
  // The old one goes only after the load has fully succeeded; having none before is fine, as
  // deleting null does nothing. Any raw pointer to the old pathfinder is invalid from here on.
  delete g_Pathfinder;
  g_Pathfinder = kept.release();
  return nullptr;
}

i32 RegisterConsoleObjectCommands(CScriptVM& vm) {
  RegisterSigFunctions(vm, OBJECT_COMMANDS);
  // The squad number's type comes with the AI's functions.
  if (vm.GetTables().GetType(SQUAD_TYPE)) KeepFirstError(vm, vm.RegisterFunctionSig(&SelSquad, "selsq", "Squad"));
  // The state size given here is what the VM sets aside below the flag byte; DumpObj removes the
  // same number of bytes when it ends.
  KeepFirstError(vm, vm.RegisterLatentFunctionSig(&DumpObj, "DumpObj", DUMP_STATE, "void"));
  return 0;
}
