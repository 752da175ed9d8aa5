// The world's parts of the running game: its data, the view and panels,
// the fog, the map's files and the blocks of a save around them.
#include <string>

#include "engine/core/CVXPersistStream.h"
#include "engine/render/CVXConsole.h"
#include "engine/render/CVXFog.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXMiniMap.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/MapFiles.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/CVXItem.h"
#include "game/commands/CCmdRegistry.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/GameDefeat.h"
#include "game/modes/GameShell.h"
#include "game/modes/GameStatusLine.h"
#include "game/modes/IngameChat.h"
#include "game/modes/QuickInfoIcons.h"
#include "game/modes/ScrollSettings.h"
#include "game/objects/CVXAttackBonusTable.h"
#include "game/objects/CVXFormationTable.h"
#include "game/objects/UnitDamage.h"
#include "game/objects/UnitLevels.h"
#include "game/queries/QueryHooks.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/XmlRecord.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/ui/CDesktop.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The in-game console: its place and lines.
constexpr i32 CONSOLE_X = 76;
constexpr i32 CONSOLE_Y = 20;
constexpr i32 CONSOLE_LINES = 12;
// The map view leaves room for the panels above and below it.
constexpr i32 MAP_VIEW_TOP_MARGIN = 80;
constexpr i32 MAP_VIEW_BOTTOM_MARGIN = 54;

}  // namespace

TErrorId CVXBasicGame::SaveMap() {
  if (!g_CurrentMap) return ERR_BADPARAMS;
  MapObjectsXmlHandler files(*g_CurrentMap);
  if (TErrorId err = files.SaveMapGrids("CurrentMap/terrain")) return err;
  return files.SaveMapObjectsXml("CurrentMap/map.obj.xml");
}

TErrorId CVXBasicGame::LoadGameData() {
  const EVXGameStep steps[] = {
      EVXGameStep::GridOffsets,       EVXGameStep::CreateGameServices, EVXGameStep::LoadScriptClasses,
      EVXGameStep::LoadItems,         EVXGameStep::ResolveCmdMaps,     EVXGameStep::LoadAttackBonuses,
      EVXGameStep::LoadFormations,    EVXGameStep::LoadConsoleKeys,    EVXGameStep::CompilePathfinderInit,
  };
  for (EVXGameStep step : steps) {
    TErrorId err = nullptr;
    if (step == EVXGameStep::ResolveCmdMaps) {
      err = RunGameStep(step, [] { return g_SCRegistry ? ResolveGameCmdMaps(*g_SCRegistry) : TErrorId{nullptr}; });
    } else if (step == EVXGameStep::LoadItems) {
      // The standard items file: a game cannot run without it.
      err = RunGameStep(step, [] { return LoadStandardItems(); });
    } else if (step == EVXGameStep::LoadAttackBonuses) {
      // Rows name classes: without loaded classes the table stays empty.
      err = RunGameStep(step, [] {
        if (g_SCRegistry && g_SCRegistry->IsLoaded()) return LoadAttackBonusTable(ATTACK_BONUS_FILE);
        g_AttackBonusTable.Clear();
        return TErrorId{nullptr};
      });
    } else if (step == EVXGameStep::LoadFormations) {
      // The formation classes name script classes: without loaded classes the
      // table stays empty; a file that does not read stops the load.
      err = RunGameStep(step, [] {
        if (g_SCRegistry && g_SCRegistry->IsLoaded()) return LoadFormationTable(FORMATIONS_FILE);
        g_FormationTable.Clear();
        return TErrorId{nullptr};
      });
    } else {
      err = RunGameStep(step);
    }
    // Command-map and console-key errors are only reported; the game goes on.
    if (step == EVXGameStep::ResolveCmdMaps && err) {
      GameLogLine("Errors while resolving CmdMaps : The game can be resumed, but some commands may not work as expected");
      continue;
    }
    if (step == EVXGameStep::LoadConsoleKeys) continue;
    if (err) return step == EVXGameStep::CompilePathfinderInit ? ERR_WHATAMESS : err;
  }
  // The experience table and the unit constants; a constants file whose tier
  // width or level divider is missing or not positive is refused (the log
  // names the key).
  // The damage keys are read here, not at the first blow of a game.
  LoadDamageConstants(Constants(), g_DamageConstants);
  return LoadUnitLevelData(Constants());
}

TErrorId CVXBasicGame::UnloadGameData() {
  // The chat is reset before the game's services go and once more at the end,
  // for messages that arrived while they went.
  ResetIngameChat();
  (void)RunGameStep(EVXGameStep::DeleteGameServices);
  (void)RunGameStep(EVXGameStep::ReleaseShotState);
  // The wheels are part of the game object: what is left on them goes.
  (void)RunGameStep(EVXGameStep::DeleteWheels, [&] {
    timers.syncManager.Clear();
    timers.asyncManager.Clear();
    timers.realTimeManager.Clear();
    return TErrorId{nullptr};
  });
  ResetIngameChat();
  return nullptr;
}

TErrorId CVXBasicGame::CreateGameView() {
  visibleManager = std::make_unique<CVXVisibleManager>();
  TVXConsoleConstants consoleConstants;
  if (const CHashIni* ini = Constants()) LoadConsoleConstants(*ini, consoleConstants);
  console = std::make_unique<CVXConsole>(g_GameShell->DefaultFont(), CONSOLE_X, CONSOLE_Y, CONSOLE_LINES, &timers.realTimeManager,
                                         consoleConstants);
  console->Start();
  if (!g_WorldMode->IsEditor() && !g_QuickInfoIcons->UserInputBlocked()) {
    g_QuickInfoIcons->Create(g_GameShell->DefaultFont());
  }
  return nullptr;
}

void CVXBasicGame::DestroyGameView() {
  if (!g_WorldMode->IsEditor()) g_QuickInfoIcons->Destroy();
  console.reset();
  visibleManager.reset();
}

TErrorId CVXBasicGame::CreateGameUI() {
  if (!g_Desktop) return nullptr;
  TWinRect desk;
  g_Desktop->GetRect(&desk);
  TWinRect area = desk;
  area.top = static_cast<i16>(area.top + MAP_VIEW_TOP_MARGIN);
  area.bottom = static_cast<i16>(area.bottom - MAP_VIEW_BOTTOM_MARGIN);
  mapWnd.reset(MakeWindow<CVXMapWnd>(g_Desktop, g_VisibleManager, area));
  const CHashIni* ini = Constants();
  i32 x = 0, y = 0;
  if (TErrorId err = ini ? ini->GetInt("HelpText", "x", x) : ERR_NOTFOUND) {
    GameLogLine("Can't Read lHelpTextX from GameConfig");
    return err;
  }
  if (TErrorId err = ini->GetInt("HelpText", "y", y)) {
    GameLogLine("Can't Read lHelpTextY from GameConfig");
    return err;
  }
  const i32 width = area.right - area.left + 1;
  const i32 height = area.bottom - area.top + 1;
  // The help line keeps its distance from the map view's left and bottom edges.
  helpText = std::make_unique<CVXConsoleLine>(x + area.left, height + y, g_GameShell->DefaultFont(), CONSOLE_ALIGN_LEFT);
  ReadScrollSettings(ini, g_ScrollSettings);
  if (!g_MiniMap) ToggleMiniMap(g_Desktop, false);
  if (!g_MiniMap) return ERR_ALLOCFAIL;
  CreateStatusLine(width, height, g_GameShell->DefaultFont());
  return nullptr;
}

void CVXBasicGame::DestroyGameUI() {
  delete g_MiniMap;
  DestroyStatusLine();
  mapWnd.reset();
  helpText.reset();
}

TErrorId CVXBasicGame::CreateFog(bool loading) {
  fog = std::make_unique<CVXFog>(&timers.realTimeManager);
  fog->Restart();
  if (loading) return nullptr;
  if (fogOfWar && !mapDescr.noFog) {
    fog->Show();
  } else {
    fog->Hide();
  }
  fog->ShowExploration();
  if (mapDescr.noExplore && g_CurrentMap) g_CurrentMap->GetExploration().ExploreAll();
  return nullptr;
}

void CVXBasicGame::ShowFogLayers() {
  if (fog) {
    if (!mapDescr.noFog) fog->Show();
    if (!mapDescr.noExplore) fog->ShowExploration();
  }
  // The same view again: everything is drawn anew.
  if (g_VisibleManager) g_VisibleManager->SetViewRect(g_VisibleManager->GetViewRect());
}

void CVXBasicGame::HideFogLayers() {
  if (fog) {
    fog->Hide();
    fog->HideExploration();
  }
  if (!g_VisibleManager) return;
  g_VisibleManager->SetViewRect(g_VisibleManager->GetViewRect());
  // What the fog hid shows again, except templates.
  for (TVXZBinEntry* entry = g_VisibleManager->BeginVisibles(); entry;
       entry = g_VisibleManager->IterNext(entry)) {
    if (entry->visible && entry->visible->IsFogHidden()) ClearFogHidden(*entry->visible);
  }
}

void CVXBasicGame::PersistFogFlags(CVXPersistStream& stream) {
  i32 visible = fog && fog->IsShown() ? 1 : 0;
  i32 explVisible = fog && fog->IsExplorationShown() ? 1 : 0;
  stream.PersistInt(visible, "fogvisible");
  stream.PersistInt(explVisible, "explvisible");
  if (!stream.loading || !fog) return;
  if (visible) {
    fog->Show();
  } else {
    fog->Hide();
  }
  if (explVisible) {
    fog->ShowExploration();
  } else {
    fog->HideExploration();
  }
}

void CVXBasicGame::RemountAfterLoad(CVXPersistStream& stream, EVXGameStep step) {
  const TErrorId err = RunGameStep(step, [&]() -> TErrorId {
    if (step == EVXGameStep::RemountGameFolder) {
      (void)UnmountGameFolder();
      return MountGameFolder(gameName.c_str());
    }
    (void)UnmountMapFolder();
    if (TErrorId mountErr = MountMapFolder(mapName.c_str())) return mountErr;
    return XmlLoadRecordFile(mapDescr, "CurrentMap/map.xml");
  });
  if (!err) return;
  ReportMissingGame(gameName);
  throw CVXPersistException(ERR_MAPNOTTHESAME);
}

void CVXBasicGame::PersistHooked(EVXGameStep step, CVXPersistStream& stream) {
  g_GameSteps->Persist(step, stream);
}
