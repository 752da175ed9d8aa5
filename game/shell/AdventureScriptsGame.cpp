#include "game/shell/AdventureScriptsGame.h"

#include <string>
#include <utility>
#include <vector>

#include "game/modes/CVXBasicGame.h"
#include "game/modes/CVXGameAdv.h"
#include "game/modes/PlayerProfile.h"
#include "game/services/GameRequests.h"
#include "game/services/MapChangeNatives.h"
#include "game/shell/ShellServices.h"

namespace {

// Every answer asks the game of the moment (g_Game), so one registration
// serves every game the program plays. Map changes and saves go through the
// main loop's requests, served between frames as every other change of maps.
class CVXAdventureScriptsGame final : public IVXAdventureScripts {
 public:
  std::string MapName() override { return g_Game ? g_Game->mapName : std::string(); }
  bool IsAdventure() override { return Adventure() != nullptr; }
  std::vector<std::pair<std::string, std::string>> AdventureMaps() override {
    if (!g_Game) return {};
    const auto& maps = g_Game->GetMaps();
    return {maps.begin(), maps.end()};
  }
  void RequestMapChange(const std::string& folder, const std::string& entry) override {
    if (CVXGameAdv* adventure = Adventure()) adventure->RequestMapChange(folder.c_str(), entry.c_str());
  }
  u32 MapChangeWord() override {
    const CVXGameAdv* adventure = Adventure();
    return adventure ? adventure->GetMapChangeCounter() : 0;
  }
  std::string ProfileFolder() override { return g_CurrentProfile ? g_CurrentProfile->folder : std::string(); }
  void RequestSave(const std::string& path) override {
    g_GameRequests.lastScriptSave = path;
    RequestSaveGame(path.c_str());
  }
  bool SavePending() override { return g_GameRequests.saveRequest != 0; }
  void SetNextSeason(i32 season) override {
    if (g_Game) g_Game->SetNextSeason(season);
  }

 private:
  static CVXGameAdv* Adventure() { return g_Game ? ObjectCast<CVXGameAdv>(g_Game) : nullptr; }
};

CVXAdventureScriptsGame& Services() {
  static CVXAdventureScriptsGame services;
  return services;
}

void RegisterServices() {
  // The process keeps the registration: the VM may be made again, the answers stay the same.
  static const TServiceRegistration<IVXAdventureScripts> registration(g_AdventureScripts, Services());
}

}  // namespace

i32 RegisterGameMapChangeBindings(CScriptVM& vm) {
  RegisterServices();
  return RegisterMapChangeBindings(vm);
}

i32 RegisterGameWaitForMapChangeBinding(CScriptVM& vm) {
  RegisterServices();
  return RegisterWaitForMapChangeBinding(vm);
}
