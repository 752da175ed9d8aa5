/*
 * Connects the script functions to the running game. Small classes without fields implement the
 * service interfaces and look up g_Game, g_Desktop and the other globals at each call, giving a
 * neutral answer where one they check is null. Each registrar for such a service puts its object
 * into the service's global slot once, through a function-local static, and then adds the script
 * functions to the VM it was given, so it can be called again for a new VM. The two EndGame script
 * functions are defined here as well; they share g_EndGameText and end in the same defeat check.
 */
#include "game/shell/ScriptServicesGame.h"

#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/render/CVXConsole.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXInns.h"
#include "game/buildings/CVXSettlement.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/frontend/CIntroWindow.h"
#include "game/frontend/CMoviePlayer.h"
#include "game/frontend/CVXUIGameMenu.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/CVXGame.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/modes/GameScores.h"
#include "game/modes/TeamStatusFactory.h"
#include "game/modes/UserInput.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/ItemSeams.h"
#include "game/objects/NativeKit.h"
#include "game/services/Announcements.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/ConsoleBindings.h"
#include "game/services/EnvNatives.h"
#include "game/services/GameRequests.h"
#include "game/services/NotesManager.h"
#include "game/shell/AdventureScriptsGame.h"
#include "game/shell/MapQueryNatives.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ScriptLibGame.h"
#include "game/sound/CVXCursorSet.h"
#include "game/sound/CVXSoundManager.h"
#include "game/ui/CVXChooseDialog.h"
#include "game/ui/CVXConvDialog.h"
#include "game/ui/CVXTeamStatus.h"
#include "game/ui/CVXUIDiplomacyDialog.h"
#include "game/ui/CVXUIInnTravel.h"
#include "game/ui/CVXUINotesDialog.h"
#include "game/ui/CVXUserInput.h"
#include "game/ui/GameControlTypes.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIIniDialog.h"

namespace {

constexpr const char* CONST_INI_FILE = "data/Const.ini";

// Every answer asks the game of the moment (g_Game), so one registration
// serves every game the program plays.
class CVXScriptServicesGame : public IVXEnvironmentGame, public IVXConsoleGame {
 public:
  std::string MapName() override { return g_Game ? g_Game->mapName : std::string(); }
  // The cast doubles as the type test: an object of another class answers false, and id is written
  // only on success.
  bool SettlementIdOf(CHandleObject* object, i32& id) override {
    const auto* settlement = ObjectCast<CVXSettlement>(object);
    if (!settlement) return false;
    id = settlement->id;
    return true;
  }
  bool BuildingSettlementIdOf(CHandleObject* object, i32& id) override {
    const auto* building = ObjectCast<CVXBuilding>(object);
    // A building that belongs to no settlement answers false, just as an object that is no
    // building does.
    const CVXSettlement* settlement = building ? building->GetSettlement() : nullptr;
    if (!settlement) return false;
    id = settlement->id;
    return true;
  }
  // Looks the name up among the registry's UI commands; param and method keep their old contents
  // when there is no such command.
  bool FindCommand(const std::string& name, std::string& param, std::string& method) override {
    const TVXCmdInfo* info = g_CmdRegistry ? g_CmdRegistry->FindUICmd(name.c_str()) : nullptr;
    if (!info) return false;
    param = info->param;
    method = info->method;
    return true;
  }
  // The id returned here is the one ListingAnswered and CloseListing take; 0 means that there was
  // no desktop to show the dialog on.
  u32 ShowListing(const std::string& text) override {
    return g_Desktop ? ShowChooseDialog(*g_Desktop, "Environment", text) : 0;
  }
  bool ListingAnswered(u32 id) override {
    std::string picked;
    // A dialog that can no longer be found counts as answered, so a caller waiting for the answer
    // does not wait on a closed one. The picked text itself is dropped.
    return !FindChooseDialog(id) || ChooseDialogResult(id, picked);
  }
  void CloseListing(u32 id) override { CloseChooseDialog(id); }

  void ClearConsole() override {
    if (CVXConsole* console = g_Game ? g_Game->GetConsole() : nullptr) console->Clear();
  }
  void Quit() override {
    if (g_Game) g_Game->Quit();
  }
  void TogglePause() override {
    if (g_Game) g_Game->TogglePause(1);
  }
  u32 GameTimeMs() override { return g_Game ? g_Game->GetGameTimeNow() : 0; }
  // Counted from 0, with -1 for no game or no local player. The EndGame functions below count
  // players from 1 instead.
  i32 LocalPlayerIndex() override {
    const CVXPlayer* player = g_Game ? g_Game->GetLocalPlayer() : nullptr;
    return player ? player->ID : -1;
  }
  void SetLocalPlayerIndex(i32 index) override {
    if (g_Game) g_Game->SetLocalPlayer(static_cast<u32>(index));
  }
  // The two fog changes travel as commands through Post, so they need a local player; ExploreAll
  // works on the current map directly and needs none.
  void ToggleFog() override { Post(std::make_unique<CVXCmdToggleFog>()); }
  void SetFog(bool on) override {
    auto command = std::make_unique<CVXCmdSetFog>();
    command->fog = on ? 1 : 0;
    Post(std::move(command));
  }
  void ExploreAll() override {
    if (g_CurrentMap) g_CurrentMap->GetExploration().ExploreAll();
  }
  void SetNextSeason(i32 season) override {
    if (g_Game) g_Game->SetNextSeason(season);
  }
  // Null is the value for no error, so without a game the call succeeds and writes nothing.
  TErrorId DumpDesync(CFile& file) override { return g_Game ? g_Game->DumpDesync(file) : nullptr; }
  void ReloadConstants() override {
    if (!g_ConstIni) return;
    // Emptied before the load so that entries since removed from the file do not linger. Only
    // g_ConstIni is refilled; CVXScriptLibGame::Constants prefers the game's own constants when it
    // has them.
    g_ConstIni->Clear();
    (void)g_ConstIni->Load(CONST_INI_FILE);
  }
  bool HasGame() override { return g_Game != nullptr; }
  // Decided by the class of the game object, unlike CVXScriptLibGame::IsMultiplayer, which asks
  // the transport for active players.
  bool IsNetworkGame() override { return ObjectCast<CVXGameMultiplayer>(g_Game) != nullptr; }
  TPoint MouseWindowPos() override {
    if (!g_Desktop) return {0, 0};
    const TWinPoint at = g_Desktop->GetMousePos();
    return {at.x, at.y};
  }
  // Takes the mouse from desktop to window, screen and then map coordinates. With the view's
  // corner at (100, 50) and the mouse at (130, 70), WindowToScreen gets (30, 20). When the answer
  // is false, mapPoint is left unwritten.
  bool MouseOverMapView(TPoint& mapPoint) override {
    if (!g_Desktop || !g_MapWnd || !g_VisibleManager) return false;
    const TWinPoint at = g_Desktop->GetMousePos();
    TWinRect view;
    g_MapWnd->GetRect(&view);
    // The right and bottom edges still belong to the view, so only positions beyond them are
    // turned away.
    if (at.x < view.left || at.x > view.right || at.y < view.top || at.y > view.bottom) return false;
    const TPoint screen = g_VisibleManager->WindowToScreen(at.x - view.left, at.y - view.top);
    mapPoint = CVXVisibleManager::ScreenToMap(screen.x, screen.y);
    return true;
  }
  TPoint MouseMapPoint() override {
    // Get is reached only once an input is registered, and the cast allows for one that is not a
    // CVXUserInput; both cases end in the point (0, 0).
    auto* input = g_UserInput.IsRegistered() ? dynamic_cast<CVXUserInput*>(&g_UserInput.Get()) : nullptr;
    return input ? input->GetMouseMapPoint() : TPoint{0, 0};
  }
  TMemoryCounts MemoryCounts() override {
    std::vector<CHandleObject*> objects;
    HandleTableObjects(objects);
    // Only the handle count is filled in here; it is the number of objects HandleTableObjects
    // listed.
    TMemoryCounts counts;
    counts.handles = static_cast<i64>(objects.size());
    return counts;
  }
  bool ShowIniDialog(const std::string& ini, const TRect& place) override {
    if (!g_Desktop) return false;
    auto* dialog = MakeWindow<CUIIniDialog>(g_Desktop);
    // The dialog has to exist before its description can be loaded into it, so a failed load must
    // remove it again.
    const TErrorId err = dialog->LoadFromIni(ini.c_str(), nullptr, nullptr, g_GameControlTypes);
    if (err) {
      HideAndDelete(dialog);
      return false;
    }
    dialog->Open();
    // Placed after Open, so the caller's rectangle is the last one applied. The coordinates are
    // narrowed to 16 bits for TWinRect.
    dialog->SetRect(TWinRect{static_cast<i16>(place.left), static_cast<i16>(place.top), static_cast<i16>(place.right),
                             static_cast<i16>(place.bottom)},
                    1, 1);
    return true;
  }
  void PlayIntro(const std::string& ini, const std::string& section) override {
    PlayIntroSequence(ini.c_str(), section.c_str());
  }
  void OpenConversation(const std::string& name) override {
    if (!g_Desktop) return;
    auto* dialog = MakeWindow<CVXConvDialog>(g_Desktop, 1, 1);
    // The caller gets no answer, so a conversation that fails to start shows only in the log, and
    // only while the log is enabled.
    if (TErrorId err = dialog->Init(name)) {
      CLog& log = GetLog();
      if (log.enabled) log.Printf("\r\n Conv: %s: %s", name.c_str(), err);
    }
  }
  void ShowDiplomacy() override { (void)ShowDiplomacyDialog(); }
  bool GiveItemToSelectedUnit(const std::string& item) override {
    auto* input = g_UserInput.IsRegistered() ? dynamic_cast<CVXUserInput*>(&g_UserInput.Get()) : nullptr;
    // Only the first selected object is considered: if it is not a unit the answer is false, even
    // with units further on in the selection.
    auto* unit = input ? ObjectCast<CVXUnit>(input->GetSelection().GetFirst()) : nullptr;
    if (!unit) return false;
    CVXItem* made = g_Items->CreateByName(item);
    if (!made) return false;
    if (!unit->AddItem(made)) {
      // A refused item has no holder, so it is destroyed here. The interface is told only after
      // the unit has taken the item.
      g_Items->Destroy(made);
      return false;
    }
    CVXScriptObj::NotifyUIItemAdded(unit, made);
    return true;
  }
  void SetCursor(const std::string& name) override { (void)SetCursorByName(name.c_str()); }

 private:
  // A command of the local player for the next tick.
  static void Post(std::unique_ptr<CVXCmdBase> command) {
    // Without a local player the command is dropped and freed with its pointer. Otherwise Init
    // gives it the player's ID before it is posted.
    const CVXPlayer* player = g_Game ? g_Game->GetLocalPlayer() : nullptr;
    if (!player) return;
    command->Init(player->ID);
    (void)g_Game->PostCommand(std::move(command));
  }
};

constexpr i32 END_GAME_PLAYERS = 16;

void EndGameFor(i32 player, bool lose) {
  // Scripts number the players 1 to 16 and the game 0 to 15, so player 3 is checked as 2. Numbers
  // outside the range are ignored.
  if (g_Game && player >= 1 && player <= END_GAME_PLAYERS) g_Game->CheckPlayersDefeat(player - 1, lose ? 1 : 0);
}

// The plain form clears the end-of-game menu's text; the form with a text
// leaves it there when the player is the local one.
i32 EndGame(TScriptStack& s, const void*) {
  // The arguments come off the stack last one first, so lose is popped before player. The order
  // has to match the signature given at registration.
  const bool lose = s.PopBool();
  const i32 player = s.Pop<i32>();
  g_EndGameText.clear();
  EndGameFor(player, lose);
  return SCRIPT_CONTINUE;
}

i32 EndGameWithText(TScriptStack& s, const void*) {
  std::string text = NativePopText(s);
  const bool lose = s.PopBool();
  const i32 player = s.Pop<i32>();
  const CVXPlayer* local = g_Game ? g_Game->GetLocalPlayer() : nullptr;
  // Player 1 in the script is ID 0 in the game. The text is stored before the defeat check, so
  // whatever the check sets off already finds it; for another player the earlier text stays.
  if (local && player - 1 == local->ID) g_EndGameText = std::move(text);
  EndGameFor(player, lose);
  return SCRIPT_CONTINUE;
}

// The inns' view of the game of the moment: its map folder and map table.
class CVXInnsServicesGame : public IVXInnsGame {
 public:
  std::string CurrentMapFolder() override { return g_Game ? g_Game->mapName : std::string(); }
  bool MapNameOfFolder(const std::string& folder, std::string& name) override {
    if (!g_Game) return false;
    // The table is keyed by folder and holds the display name, so this direction is a direct
    // lookup.
    const auto found = g_Game->GetMaps().find(folder);
    if (found == g_Game->GetMaps().end()) return false;
    name = found->second;
    return true;
  }
  bool MapFolderOfName(const std::string& name, std::string& folder) override {
    if (!g_Game) return false;
    // The reverse direction has to walk the table. If two maps share a display name, the first in
    // the table's order is taken.
    for (const auto& [entry, display] : g_Game->GetMaps()) {
      if (display != name) continue;
      folder = entry;
      return true;
    }
    return false;
  }
};

// The notes' view of the game of the moment, its console, zoom map and the
// notes dialog.
class CVXNotesHostGame : public IVXNotesHost {
 public:
  std::string CurrentMapName() override { return g_Game ? g_Game->mapName : std::string(); }
  bool IsEditorTestPlay() override { return g_GameRequests.testPlay != 0; }
  i32 LocalPlayer() override {
    const CVXPlayer* player = g_Game ? g_Game->GetLocalPlayer() : nullptr;
    return player ? player->ID : -1;
  }
  bool IsNetworkGame() override { return ObjectCast<CVXGameMultiplayer>(g_Game) != nullptr; }
  void PrintConsole(const std::string& text) override {
    // The text goes in as an argument of "%s", so a percent sign in a note is printed and not read
    // as a format.
    if (CVXConsole* console = g_Game ? g_Game->GetConsole() : nullptr) console->Printf("%s", text.c_str());
  }
  void ShowMarker(const std::string& name, const CVXNote& note) override { (void)MakeNoteMarker(name, note); }
  void RefreshDialog() override { RefreshNotesDialog(); }
  void ShowDialog(const std::string& name) override { (void)ShowNotesDialog(name); }
};

// One object serves both the environment and the console interface. It is complete before the
// registrations that refer to it, so at exit it is destroyed after them.
CVXScriptServicesGame& Services() {
  static CVXScriptServicesGame services;
  return services;
}

}  // namespace

i32 RegisterGameEnvBindings(CScriptVM& vm) {
  // The process keeps the registration: the VM may be made again, the answers stay the same.
  static const TServiceRegistration<IVXEnvironmentGame> registration(g_EnvironmentGame, Services());
  return RegisterEnvBindings(vm);
}

i32 RegisterGameConsoleBindings(CScriptVM& vm) {
  static const TServiceRegistration<IVXConsoleGame> registration(g_ConsoleGame, Services());
  return RegisterConsoleBindings(vm);
}

i32 RegisterGameInnBindings(CScriptVM& vm) {
  // Each service object is declared before its registration, since statics are destroyed in
  // reverse order and the object has to outlive the registration.
  static CVXInnsServicesGame innsGame;
  static CVXEnvironmentInns townHallInns;
  static const TServiceRegistration<IVXInnsGame> gameRegistration(g_InnsGame, innsGame);
  static const TServiceRegistration<IVXTownHallInns> hallRegistration(g_TownHallInns, townHallInns);
  static CVXInnTravelDialogHost dialogHost;
  static const TServiceRegistration<IVXInnTravelDialog> dialogRegistration(g_InnTravelDialogHost, dialogHost);
  return RegisterInnBindings(vm);
}

i32 RegisterGameAnnouncementBindings(CScriptVM& vm) {
  static const TServiceRegistration<IVXPlayerStatus> registration(g_PlayerStatus, TeamStatusLines());
  // Every game's team status panel, whose status lines these functions set.
  static const TServiceRegistration<IVXTeamStatusFactory> factory(g_TeamStatusFactory, TeamStatusFactory());
  return RegisterAnnouncementBindings(vm);
}

i32 RegisterGameNoteBindings(CScriptVM& vm) {
  static CVXNotesHostGame host;
  static const TServiceRegistration<IVXNotesHost> registration(g_NotesHost, host);
  return RegisterNoteBindings(vm);
}

i32 RegisterGameScriptFunctions(CScriptVM& vm) {
  // The signature string must agree with what EndGame pops: a bool, then an int.
  KeepFirstError(vm, vm.RegisterFunctionSig(&EndGame, "EndGame", "void, int player, bool lose"));
  (void)RegisterMapQueryBindings(vm);
  (void)RegisterGameMapChangeBindings(vm);
  (void)RegisterGameViewFunctions(vm);
  (void)RegisterGameControlBindings(vm);
  // The answer is that of the score functions alone.
  return RegisterScoreFunctions(vm);
}

i32 RegisterEndGameTextBinding(CScriptVM& vm) {
  // Shares the script name EndGame with the plain form; the extra str parameter tells the two
  // apart and matches the text that EndGameWithText pops first.
  KeepFirstError(vm, vm.RegisterFunctionSig(&EndGameWithText, "EndGame", "void, int player, bool lose, str text"));
  return 0;
}
