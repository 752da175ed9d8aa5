/*
 * Builds and takes down the registries a game runs on, and holds the ordered table of script
 * function registrars. InitGameModules makes the class registry first, then starts the script VM
 * with that table, then makes the script registries, the factory objects and the commands. The
 * owning pointers stay private to this file, while two of the registries are published through the
 * globals g_SCRegistry and g_ScriptRegistry. ShutdownGameModules undoes this once nothing uses the
 * registries any more. Trace records are written ahead of the steps, so the last one shows how far
 * a run got.
 */
#include "game/shell/GameModules.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/CVXClassRegistry.h"
#include "engine/render/CVXFog.h"
#include "engine/render/CVXMiniMap.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/render/DecorObj.h"
#include "engine/render/EntityDesc.h"
#include "engine/render/PathTestWindow.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/CVXSmartPathfinder.h"
#include "engine/world/MapScriptFunctions.h"
#include "engine/world/SmartPathBuild.h"
#include "engine/world/WorldServices.h"
#include "game/ai/AIScriptTypes.h"
#include "game/ai/CVXAI.h"
#include "game/buildings/BuildingKinds.h"
#include "game/buildings/BuildingNatives.h"
#include "game/buildings/BuildingServices.h"
#include "game/buildings/CVXFeedback.h"
#include "game/buildings/CVXItem.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/buildings/SettlementNatives.h"
#include "game/commands/CCmdRegistry.h"
#include "game/modes/Diplomacy.h"
#include "game/modes/GameFolderMount.h"
#include "game/modes/GameGroupRules.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXArea.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXFlyingUnit.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnitBonuses.h"
#include "game/objects/ObjectScriptFuncs.h"
#include "game/objects/QueryFunctions.h"
#include "game/objects/ScriptObjServices.h"
#include "game/objects/UnitKinds.h"
#include "game/objects/UnitNatives.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/ObjListNatives.h"
#include "game/queries/ObjListScript.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/services/CVXNotifications.h"
#include "game/services/CVXScriptServices.h"
#include "game/services/CVXSequenceManager.h"
#include "game/services/MiscBindings.h"
#include "game/shell/AdventureScriptsGame.h"
#include "game/shell/ConsoleCommandsGame.h"
#include "game/shell/MiscBindings2.h"
#include "game/shell/ScriptServicesGame.h"
#include "game/shell/ShellTrace.h"
#include "game/shell/WaitObjectsGame.h"
#include "game/ui/CVXConvDialog.h"
#include "game/ui/CVXTeamStatus.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CBFZP.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CShadowFile.h"
#include "zovm/file/CXmlReader.h"
#include "zovm/file/CZPFS.h"

namespace {

// An entry whose subsystem is still to come (or that registers nothing).
i32 RegistersNothing(CScriptVM&) { return 0; }

// Name and function of each slot.
struct TRegistrarSlot {
  // A label for the trace and the public table, not a unique key: "none" stands in slots 2 and 15.
  const char* name;
  // Must not be null, since RunSlot calls it without a test; a slot with nothing to register
  // points at RegistersNothing.
  TScriptRegistrar function;
};

// A row's position is its slot number. The size is fixed by GAME_REGISTRAR_COUNT: one row too many
// does not compile, but one too few does, and leaves a null name and function in the last slot for
// RunSlot to use. Change the count together with the rows.
constexpr std::array<TRegistrarSlot, GAME_REGISTRAR_COUNT> REGISTRAR_SLOTS = {{
    {"RegisterMapScriptFunctions", &RegisterMapScriptFunctions},
    {"RegisterObjectScriptTypes", &RegisterGameObjectScriptTypes},
    {"none", &RegistersNothing},
    {"RegisterQueryFunctions", &RegisterQueryFunctions},
    {"building functions", &RegisterBuildingBindings},
    {"catapult functions", &RegisterCatapultBindings},
    {"unit functions", &RegisterUnitBindings},
    {"hero functions", &RegisterHeroBindings},
    {"druid functions", &RegisterDruidBindings},
    {"RegisterScriptEditorBindings", &RegistersNothing},
    {"RegisterDialogEditorBindings", &RegistersNothing},
    {"RegisterChooseBindings", &RegistersNothing},
    {"minimap functions", &RegisterMiniMapNatives},
    {"zoom map functions", &RegisterZoomMapNatives},
    {"wagon functions", &RegisterWagonBindings},
    {"none", &RegistersNothing},
    {"settlement functions", &RegisterSettlementBindings},
    {"item holder functions", &RegistersNothing},
    {"settlement supply functions", &RegisterWarehouseBindings},
    {"RegisterObjListFunctions", &RegisterObjListFunctions},
    {"RegisterConversationBindings", &RegisterConversationBindings},
    {"RegisterEnvBindings", &RegisterGameEnvBindings},
    {"RegisterSequenceBindings", &RegisterSequenceBindings},
    {"RegisterGameScriptFunctions", &RegisterGameScriptFunctions},
    {"area functions", &RegisterAreaBindings},
    {"sacrifice functions", &RegisterSacrificeBindings},
    {"RegisterNoteBindings", &RegisterGameNoteBindings},
    {"feedback function", &RegisterFeedbackBindings},
    {"RegisterDiplomacyBindings", &RegisterDiplomacyBindings},
    {"gate functions", &RegisterGateBindings},
    {"teleport functions", &RegisterTeleportBindings},
    {"ship functions", &RegisterShipBindings},
    {"unit bonus functions", &RegisterUnitBonusBindings},
    {"item functions", &RegisterItemBindings},
    {"flying unit functions", &RegisterFlyingBindings},
    {"RegisterAIBindings", &RegisterAIBindings},
    {"RegisterConsoleBindings", &RegisterGameConsoleCommands},
    {"RegisterWaitBindings", &RegisterGameWaitBindings},
    {"RegisterNotificationBindings", &RegisterNotificationBindings},
    {"RegisterAIHelperBindings", &RegisterAIHelperBindings},
    {"pathfinder test functions", &RegisterPathTestNatives},
    {"RegisterSmartPathfinderNatives", &RegisterSmartPathfinderNatives},
    {"inn functions", &RegisterGameInnBindings},
    {"RegisterMiscBindings", &RegisterMiscBindings},
    {"RegisterEditorToolBindings", &RegistersNothing},
    {"RegisterPlayerScriptBindings", &RegisterPlayerScriptBindings},
    {"RegisterAnnouncementBindings", &RegisterGameAnnouncementBindings},
    {"RegisterMiscBindings2", &RegisterMiscBindings2},
}};

// Each entry of the VM's table: records its turn, then registers.
template <u32 N>
i32 RunSlot(CScriptVM& vm) {
  // Written before the call, so a registrar that brings the program down is the last one named.
  // Slot 4, for example, leaves "registrar building functions".
  ShellTrace(std::string("registrar ") + REGISTRAR_SLOTS[N].name);
  return REGISTRAR_SLOTS[N].function(vm);
}

// A registrar receives only the VM and so cannot be told its slot at run time; the number is built
// into the function instead, one RunSlot<N> for each slot. The sequence 0 to 47 expands in order,
// so entry 12 becomes "minimap functions" with RunSlot<12>, and the table keeps the order of
// REGISTRAR_SLOTS.
template <u32... N>
constexpr std::array<TGameRegistrar, sizeof...(N)> MakeTable(std::integer_sequence<u32, N...>) {
  return {{{REGISTRAR_SLOTS[N].name, &RunSlot<N>}...}};
}

// Built at compile time and kept in static storage, so the span from GetGameRegistrars stays valid
// for the whole run.
constexpr std::array<TGameRegistrar, GAME_REGISTRAR_COUNT> REGISTRARS =
    MakeTable(std::make_integer_sequence<u32, GAME_REGISTRAR_COUNT>{});

constexpr u16 MODE_WRITE_CREATE = 0x0E;

// The module objects this file makes.
std::unique_ptr<CVXSCRegistry> g_OwnedSCRegistry;
// Owns the object; g_ScriptRegistry is only a plain pointer to it and has to be cleared before
// this is reset.
std::unique_ptr<CScriptRegistry> g_OwnedScriptRegistry;
// The script objects' factory row and their answers to the queries.
std::unique_ptr<CVXScriptObjServices> g_OwnedScriptObjServices;
// The buildings folder's factory rows.
std::unique_ptr<CVXBuildingServices> g_OwnedBuildingServices;
// The decoration objects' factory row ("CVXDecor").
std::unique_ptr<CVXClassFactoryRegistration> g_OwnedDecorFactory;
// The running game's difficulty for the group functions.
std::unique_ptr<CVXGameGroupRules> g_OwnedGroupRules;

}  // namespace

std::span<const TGameRegistrar, GAME_REGISTRAR_COUNT> GetGameRegistrars() { return REGISTRARS; }

void ShellLogLine(const char* text) { GameLogLine(text); }

// Takes its functions from REGISTRARS rather than REGISTRAR_SLOTS, so the VM receives the RunSlot
// wrappers and their trace records come with them.
TErrorId InitScriptVM(const char* statsPath) {
  TFilePtr stats;
  // A null or empty path opens nothing. The reason for a failed open is dropped, and the VM then
  // starts without statistics.
  if (statsPath && *statsPath) stats = FileOpen(statsPath, MODE_WRITE_CREATE, nullptr);
  std::vector<TScriptRegistrar> table;
  for (const TGameRegistrar& entry : REGISTRARS) table.push_back(entry.registrar);
  // Set ahead of Init, so the compiler can be made from the moment Init starts.
  g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
  ShellTrace("create script VM");
  // The table is a local vector, freed on return: its pointer is good only during Init. The
  // statistics file changes hands here and is no longer this function's to close.
  return g_ScriptVM.Init(table.data(), static_cast<u32>(table.size()), std::move(stats));
}

// Only the command registry's error reaches the caller. A VM that failed to start is noted in the
// log and the remaining steps still run, so a null answer does not prove that the scripts work.
TErrorId InitGameModules(const char* statsPath) {
  ShellTrace("create class registry");
  // The world's classes too: a saved game holds the map with its objects.
  const TClassRegistrar registrars[] = {&RegisterSettingsClasses,
                                        &RegisterWorldClasses,
                                        &RegisterQueryClasses,
                                        &RegisterScriptObjClasses,
                                        &RegisterCmdClasses,
                                        &RegisterDecorObjClass,
                                        &RegisterFogClass,
                                        &RegisterAreaClasses,
                                        &RegisterBuildingFolderClasses,
                                        &RegisterSmartPathfinderClasses,
                                        &RegisterAIClasses,
                                        &RegisterScriptServiceClasses,
                                        &RegisterTeamStatusClass};
  CreateClassRegistry(registrars);
  // A failing registrar shows itself through the VM's own error handling.
  if (TErrorId err = InitScriptVM(statsPath)) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("Script VM: %s", err);
  }
  ShellTrace("create script class registry");
  g_OwnedSCRegistry = std::make_unique<CVXSCRegistry>();
  // Published only once the object is fully built, so the global is never seen pointing at a
  // half-made registry.
  g_SCRegistry = g_OwnedSCRegistry.get();
  // This object and the next three are not read again in this file; holding them keeps them alive
  // until ShutdownGameModules resets them.
  g_OwnedScriptObjServices = std::make_unique<CVXScriptObjServices>();
  g_OwnedBuildingServices = std::make_unique<CVXBuildingServices>();
  g_OwnedDecorFactory = std::make_unique<CVXClassFactoryRegistration>("CVXDecor", &MakeDecorObj);
  g_OwnedGroupRules = std::make_unique<CVXGameGroupRules>();
  ShellTrace("create script registry");
  g_OwnedScriptRegistry = std::make_unique<CScriptRegistry>();
  g_ScriptRegistry = g_OwnedScriptRegistry.get();
  // The item readers come with the items (the step stays in the record).
  ShellTrace("create item readers");
  ShellTrace("create command registry");
  // An error here undoes nothing: all that was made above stays in place until ShutdownGameModules
  // is called.
  return CreateCmdRegistry("data/commands/");
}

TErrorId ShutdownGameModules() {
  // No item readers are held here, so this step is a trace record only, the counterpart of the one
  // in InitGameModules.
  ShellTrace("destroy item readers");
  ShellTrace("destroy command registry");
  DestroyCmdRegistry();
  ShellTrace("destroy script registry");
  // Cleared before the reset, so code that runs during the registry's destruction finds null
  // instead of a pointer to a dying object.
  g_ScriptRegistry = nullptr;
  g_OwnedScriptRegistry.reset();
  ShellTrace("destroy script class registry");
  // From here the objects go last made, first destroyed, ending with the script class registry
  // that was there before them.
  g_OwnedGroupRules.reset();
  g_OwnedDecorFactory.reset();
  g_OwnedBuildingServices.reset();
  g_OwnedScriptObjServices.reset();
  g_SCRegistry = nullptr;
  g_OwnedSCRegistry.reset();
  ShellTrace("clear entity cache");
  EntityCacheClear();
  ShellTrace("destroy class registry");
  DestroyClassRegistry();
  ShellTrace("shut down script VM");
  // The VM is still up while the registries above are destroyed, so their destructors run before
  // it shuts down.
  g_ScriptVM.Shutdown();
  // No step's result is looked at, so the answer is null in every case.
  return nullptr;
}

