/*
 * Builds one constant table that tells, for each listed service slot, whether something is
 * registered in its global now and under which circumstances that is expected. A row pairs the
 * slot's name with a small function that queries the global at the moment of the call, plus a fill
 * kind and a note. Nothing here registers, clears or uses a service; the rows only observe.
 * SeamSlots hands the table out as a view, and a reader compares the live answer with the fill
 * kind. When the place that fills a slot changes, its kind and note have to change with it.
 */
#include "game/shell/SeamSlots.h"

#include "engine/render/CVXFog.h"
#include "engine/render/CVXTerrainView.h"
#include "engine/render/CVXTranslucentUnits.h"
#include "engine/render/CVXWaterSteps.h"
#include "engine/render/LocalPlayer.h"
#include "engine/render/MiniMapServices.h"
#include "engine/render/Overlay.h"
#include "engine/render/ViewServices.h"
#include "engine/render/ZoomMapServices.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/MapScriptFunctions.h"
#include "engine/world/PathServices.h"
#include "engine/world/PathfinderConfig.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/BuildingGame.h"
#include "game/buildings/CVXCFBMan.h"
#include "game/buildings/CVXGlobalSpells.h"
#include "game/buildings/CVXInns.h"
#include "game/buildings/CVXItem.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXShip.h"
#include "game/buildings/CVXTeleport.h"
#include "game/buildings/CVXTownHall.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/buildings/TownHallSpells.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CmdDispatch.h"
#include "game/commands/CmdTraits.h"
#include "game/frontend/CVXUIOptions.h"
#include "game/frontend/FrontEnd.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/GameAI.h"
#include "game/modes/ControlTypes.h"
#include "game/modes/GameCommandServices.h"
#include "game/modes/GameDefeat.h"
#include "game/modes/GameShell.h"
#include "game/modes/GameSteps.h"
#include "game/modes/GameTransport.h"
#include "game/modes/MusicPlaylist.h"
#include "game/modes/QuickInfoIcons.h"
#include "game/modes/SavedGames.h"
#include "game/modes/TeamStatusFactory.h"
#include "game/modes/TVXGameStats.h"
#include "game/modes/UserInput.h"
#include "game/objects/CVXArea.h"
#include "game/objects/CmdGameState.h"
#include "game/objects/CombatSeams.h"
#include "game/objects/FeedingSeams.h"
#include "game/objects/GroupFunctions.h"
#include "game/objects/ItemSeams.h"
#include "game/objects/ObjNativeSeams.h"
#include "game/objects/ObjectSeams.h"
#include "game/objects/PlaceNatives.h"
#include "game/objects/UnitGame.h"
#include "game/queries/ObjListNatives.h"
#include "game/queries/QueryHooks.h"
#include "game/randommap/GameObjectPlacement.h"
#include "game/services/Announcements.h"
#include "game/services/CVXConversation.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXNotifications.h"
#include "game/services/CVXPlayer.h"
#include "game/services/CVXSelection.h"
#include "game/services/ConsoleBindings.h"
#include "game/services/ConsoleMapCommands.h"
#include "game/services/ConsoleObjectCommands.h"
#include "game/services/GameControlNatives.h"
#include "game/services/MapChangeNatives.h"
#include "game/services/NotesManager.h"
#include "game/services/ViewNatives.h"
#include "game/services/WaitObjects.h"
#include "game/shell/EditorHost.h"
#include "game/shell/ShellWindow.h"
#include "game/sound/CVXAmbientSound.h"
#include "game/sound/CVXSoundManager.h"
#include "game/ui/CVXUIEmptySelectionMenu.h"
#include "game/ui/GameView.h"

namespace {

// Makes one row from the bare name of a global. #slot turns the name into text, so
// ZV_SLOT(g_GameAI, GAME, "") gives the name "g_GameAI", a function returning
// g_GameAI.IsRegistered(), EVXSlotFill::GAME and an empty note, and the text cannot drift from the
// global that is queried. The lambda captures nothing, which lets it convert to the plain function
// pointer of the registered field; the slot therefore has to be a global, not a local variable.
// Its body runs when a reader calls it, not when the table is built, so the answer follows later
// registration and removal.
#define ZV_SLOT(slot, fill, note) \
  TVXSeamSlot { #slot, [] { return slot.IsRegistered(); }, EVXSlotFill::fill, note }

// A new slot needs a row here and its header above. The compiler checks that the global exists and
// has IsRegistered(), but it cannot notice a slot without a row. The kind follows from when the
// slot is filled: g_InnTravel is ADVENTURE because it serves an adventure's inn trips,
// g_OptionsDisplay is ELSEWHERE because it answers while the options page is open, and g_ShipAI is
// WAITS because its defaults merely stand in. Rows of a kind other than GAME carry a note that
// explains the exception; GAME rows leave it empty, except g_ZoomMapPicture, which names what
// registers there.
const TVXSeamSlot SLOTS[] = {
    ZV_SLOT(g_AdventureParty, GAME, ""),
    ZV_SLOT(g_AdventureScripts, GAME, ""),
    ZV_SLOT(g_AmbientLinks, GAME, ""),
    ZV_SLOT(g_AmbientOutput, DEFAULT_REAL, "the defaults play through the game's sound manager; tests put a recorder here"),
    ZV_SLOT(g_AmbientSoundEnds, GAME, ""),
    ZV_SLOT(g_AreaGame, GAME, ""),
    ZV_SLOT(g_BuildingGame, GAME, ""),
    ZV_SLOT(g_BuildingSpellGame, GAME, ""),
    ZV_SLOT(g_CarrierCargo, GAME, ""),
    ZV_SLOT(g_ClassDefaultCmds, GAME, ""),
    ZV_SLOT(g_CmdClassChecks, GAME, ""),
    ZV_SLOT(g_CmdEffectParts, GAME, ""),
    ZV_SLOT(g_CmdExecution, GAME, ""),
    ZV_SLOT(g_CmdGame, GAME, ""),
    ZV_SLOT(g_CmdGameState, GAME, ""),
    ZV_SLOT(g_CmdObjects, GAME, ""),
    ZV_SLOT(g_CmdUserInput, GAME, ""),
    ZV_SLOT(g_CombatAI, GAME, ""),
    ZV_SLOT(g_CombatBuildings, GAME, ""),
    ZV_SLOT(g_CombatGame, GAME, ""),
    ZV_SLOT(g_ConsoleAI, GAME, ""),
    ZV_SLOT(g_ConsoleGame, GAME, ""),
    ZV_SLOT(g_ConsoleObjects, GAME, ""),
    ZV_SLOT(g_ConsoleView, GAME, ""),
    ZV_SLOT(g_ControlScriptGame, GAME, ""),
    ZV_SLOT(g_ControlTypes, GAME, ""),
    ZV_SLOT(g_ConvActors, GAME, ""),
    ZV_SLOT(g_ConvSteps, GAME, ""),
    ZV_SLOT(g_ConversationWindows, GAME, ""),
    ZV_SLOT(g_DefeatParts, GAME, ""),
    ZV_SLOT(g_EditorHost, ELSEWHERE, "the editor, for the run (editor/main.cpp); without it nothing starts the editor"),
    ZV_SLOT(g_EditorPlaceTool, ELSEWHERE, "the editor session while its map tools run (CVXPlaceToolSession); outside the editor no tool is active"),
    ZV_SLOT(g_EmptyBarDialogs, GAME, ""),
    ZV_SLOT(g_EnvironmentGame, GAME, ""),
    ZV_SLOT(g_FogQueries, GAME, ""),
    ZV_SLOT(g_FrontEndHost, ELSEWHERE, "the front end's pages, while they run (ProgramMain)"),
    ZV_SLOT(g_GameAI, GAME, ""),
    ZV_SLOT(g_GameParts, GAME, ""),
    ZV_SLOT(g_GamePlayers, GAME, ""),
    ZV_SLOT(g_GameSeason, GAME, ""),
    ZV_SLOT(g_GameShell, GAME, ""),
    ZV_SLOT(g_GameStatsParts, DEFAULT_REAL, "the defaults stamp the records and count the powers from the current map"),
    ZV_SLOT(g_GameSteps, GAME, ""),
    ZV_SLOT(g_GameViewHost, GAME, ""),
    ZV_SLOT(g_GlobalSpellsHost, GAME, ""),
    ZV_SLOT(g_GroupGame, GAME, ""),
    ZV_SLOT(g_InnsGame, GAME, ""),
    ZV_SLOT(g_InnTravel, ADVENTURE, "the adventure's inn trips"),
    ZV_SLOT(g_InnTravelDialogHost, GAME, ""),
    ZV_SLOT(g_ItemNotices, GAME, ""),
    ZV_SLOT(g_Items, GAME, ""),
    ZV_SLOT(g_ItemView, GAME, ""),
    ZV_SLOT(g_LocalPlayer, GAME, ""),
    ZV_SLOT(g_MapFeeding, GAME, ""),
    ZV_SLOT(g_MapGroups, GAME, ""),
    ZV_SLOT(g_MapObjectQueries, GAME, ""),
    ZV_SLOT(g_MapParty, GAME, ""),
    ZV_SLOT(g_MapScriptGame, GAME, ""),
    ZV_SLOT(g_MapSettlements, GAME, ""),
    ZV_SLOT(g_MapWndInput, GAME, ""),
    ZV_SLOT(g_MiniMapHost, GAME, ""),
    ZV_SLOT(g_MusicPlayer, GAME, ""),
    ZV_SLOT(g_NotesHost, GAME, ""),
    ZV_SLOT(g_NotificationParts, GAME, ""),
    ZV_SLOT(g_ObjectMarks, GAME, ""),
    ZV_SLOT(g_ObjListObjects, GAME, ""),
    ZV_SLOT(g_ObjListOrders, GAME, ""),
    ZV_SLOT(g_ObjNativeBuildings, GAME, ""),
    ZV_SLOT(g_OptionsDisplay, ELSEWHERE, "the options page, while it is open (ProgramMain)"),
    ZV_SLOT(g_OverlayQueries, WAITS, "the AI core's area map, which the area overlay draws"),
    ZV_SLOT(g_PathConsole, GAME, ""),
    ZV_SLOT(g_PathfinderConfig, GAME, ""),
    ZV_SLOT(g_PathGates, GAME, ""),
    ZV_SLOT(g_PathObjects, GAME, ""),
    ZV_SLOT(g_PlaceSettlements, GAME, ""),
    ZV_SLOT(g_PlayerStatus, GAME, ""),
    ZV_SLOT(g_QueryKinds, GAME, ""),
    ZV_SLOT(g_QueryObjects, GAME, ""),
    ZV_SLOT(g_QueryProgram, GAME, ""),
    ZV_SLOT(g_QuickInfoIcons, WAITS, "the quick-info icons of the in-game interface"),
    ZV_SLOT(g_RandomMapObjects, ELSEWHERE, "the random map's generation, while it places its objects"),
    ZV_SLOT(g_SavedGameHost, GAME, ""),
    ZV_SLOT(g_ScriptCommandPost, GAME, ""),
    ZV_SLOT(g_Selectables, GAME, ""),
    ZV_SLOT(g_SettlementAI, GAME, ""),
    ZV_SLOT(g_SettlementView, GAME, ""),
    ZV_SLOT(g_ShellParts, GAME, ""),
    ZV_SLOT(g_ShipAI, WAITS, "the computer players' map analysis and ship transport"),
    ZV_SLOT(g_ShipCombat, GAME, ""),
    ZV_SLOT(g_ShotLauncher, GAME, ""),
    ZV_SLOT(g_SmartPathfinderChoice, GAME, ""),
    ZV_SLOT(g_TalkMarkSources, GAME, ""),
    ZV_SLOT(g_TeamStatusFactory, GAME, ""),
    ZV_SLOT(g_TerrainTypeNames, GAME, ""),
    ZV_SLOT(g_TerrainViewHost, GAME, ""),
    ZV_SLOT(g_TownHallInns, GAME, ""),
    ZV_SLOT(g_TownHallSpells, GAME, ""),
    ZV_SLOT(g_TranslucentQueries, GAME, ""),
    ZV_SLOT(g_TransportFactory, GAME, ""),
    ZV_SLOT(g_UnitFeeding, GAME, ""),
    ZV_SLOT(g_UnitFlags, GAME, ""),
    ZV_SLOT(g_UnitGame, GAME, ""),
    ZV_SLOT(g_UnitHolders, GAME, ""),
    ZV_SLOT(g_UserInput, GAME, ""),
    ZV_SLOT(g_ViewObjects, GAME, ""),
    ZV_SLOT(g_ViewScriptGame, GAME, ""),
    ZV_SLOT(g_ViewSettings, GAME, ""),
    ZV_SLOT(g_WaitObjects, GAME, ""),
    ZV_SLOT(g_WaterStepQueries, GAME, ""),
    ZV_SLOT(g_WorldEntities, GAME, ""),
    ZV_SLOT(g_WorldMode, GAME, ""),
    ZV_SLOT(g_WorldObjects, GAME, ""),
    ZV_SLOT(g_WorldPlayers, GAME, ""),
    ZV_SLOT(g_WorldSound, GAME, ""),
    ZV_SLOT(g_WorldVisibles, GAME, ""),
    ZV_SLOT(g_ZoomMapHost, GAME, ""),
    ZV_SLOT(g_ZoomMapOverlays, GAME, ""),
    ZV_SLOT(g_ZoomMapPicture, GAME, "the zoom map of the game view (or of the map scene)"),
    ZV_SLOT(g_ZoomMapWorld, GAME, ""),
};

#undef ZV_SLOT

}  // namespace

// The span takes its length from the array type, so adding or removing a row changes the size
// callers see with no count to maintain. The rows are not copied: the span points at storage that
// lasts for the whole program, so it may be kept and nobody frees it. The elements are const, so a
// caller can read a row and call its registered function but not alter the table. A check walks
// the rows, calls row.registered() and weighs the result against row.fill; during a game, false is
// the expected answer for DEFAULT_REAL and WAITS.
std::span<const TVXSeamSlot> SeamSlots() { return SLOTS; }
