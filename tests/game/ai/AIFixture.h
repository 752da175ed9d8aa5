#pragma once
// The AI tests' world: a fresh current folder holding a copy of the AI test
// profiles (tests/fixtures/ai/profiles), the file API over it, the script VM
// with the object types and the AI's registrar (which scans the profiles),
// the compiled-script registry with every AI script compiled, a running
// game's timers, game settings for sixteen players and a map with
// settlements.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXMap.h"
#include "game/ai/AIConfig.h"
#include "game/ai/AIProfiles.h"
#include "game/ai/AIScriptTypes.h"
#include "game/ai/CVXAI.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/CVXNotifications.h"
#include "game/services/CVXPlayer.h"
#include "game/queries/ObjectScriptTypes.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CLog.h"

namespace ai_test {

// The lines printed on the game's console.
struct TAIConsoleLines : IVXNotificationParts {
  void PrintConsole(const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

// A settlement of the test map: an object with a handle.
class CTestSettlement : public CVXThreadable {
  ZV_CLASS(CTestSettlement, CVXThreadable)

 public:
  explicit CTestSettlement(ThreadManager* wheel) : CVXThreadable(wheel, THandleKind::SYNC) {}
};

// Player records for tests that reach armies and squads through them.
struct TAIPlayerRecords : IVXGamePlayers {
  CVXPlayer records[PLAYER_COUNT];
  CVXPlayer* PlayerOfIndex(i32 index) override {
    return index >= 0 && index < PLAYER_COUNT ? &records[index] : nullptr;
  }
};

class AITest : public CurrentFolderTest {
 public:
  static constexpr i32 SETTLEMENTS = 3;

  void SetUp() override {
    CurrentFolderTest::SetUp();
    logWas = GetLog().enabled;
    GetLog().enabled = 0;
    std::filesystem::copy(FixtureDir() + "/ai/" + Fixture(), dir.Path(), std::filesystem::copy_options::recursive);
    HandleTableReset();
    const TClassRegistrar classes[] = {&RegisterAIClasses};
    CreateClassRegistry(classes);
    checksum = 0;
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    ClearAIFaults();
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterObjectScriptTypes, &RegisterAIBindings};
    ASSERT_EQ(g_ScriptVM.Init(registrars, std::size(registrars), nullptr), nullptr);
    registry = std::make_unique<CScriptRegistry>();
    g_ScriptRegistry = registry.get();
    compileFailures = CompileAIScripts();
    g_GameSettings = std::make_unique<TVXBasicGameSettings>();
    map = std::make_unique<CVXMap>(2048);
    map->GetSettlements().clear();
    for (i32 i = 0; i < SETTLEMENTS; ++i) {
      map->GetSettlements().push_back(std::make_unique<CTestSettlement>(&timers->syncManager));
    }
    g_CurrentMap = map.get();
  }
  void TearDown() override {
    for (i32 p = 0; p < AI_PLAYER_COUNT; ++p) SetPlayerAI(p, nullptr);
    ais.clear();
    g_CurrentMap = nullptr;
    map.reset();
    g_GameSettings.reset();
    g_ScriptRegistry = nullptr;
    registry.reset();
    g_ScriptVM.Shutdown();
    g_GameTimers = nullptr;
    timers.reset();
    DestroyClassRegistry();
    HandleTableReset();
    g_AIProfiles.clear();
    GetLog().enabled = logWas;
    CurrentFolderTest::TearDown();
  }

  // The fixture folder copied into the current folder.
  virtual const char* Fixture() const { return "profiles"; }

  // A started AI for a player with a profile and a difficulty in its settings.
  CVXAI& MakeAI(i32 player, const std::string& profile, i32 difficulty, u16 gaikas = 6) {
    g_GameSettings->playerdata[player].aiscript = profile;
    g_GameSettings->playerdata[player].difficulty = difficulty;
    ais.push_back(std::make_unique<CVXAI>(&timers->syncManager, player, gaikas));
    CVXAI& ai = *ais.back();
    SetPlayerAI(player, &ai);
    ai.Start();
    return ai;
  }
  void AdvanceTo(u32 time) { (void)timers->AdvanceTo(time); }
  u32 Now() const { return timers->syncManager.CurrentTime; }
  // The registry name of the script a slot runs, "" when none.
  static std::string SlotScript(const CVXAI& ai, i32 slot) {
    const TScriptThreadRecord* record = ai.GetThreadData(slot);
    return record && record->GetIdentity() ? record->GetIdentity() : "";
  }
  static bool HasFault(const std::string& file, u32 line, const std::string& part) {
    for (const TAIFault& f : GetAIFaults()) {
      if (f.file == file && f.line == line && f.message.find(part) != std::string::npos) return true;
    }
    return false;
  }

  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers;
  std::unique_ptr<CScriptRegistry> registry;
  std::unique_ptr<CVXMap> map;
  std::vector<std::unique_ptr<CVXAI>> ais;
  u32 compileFailures = 0;
  u8 logWas = 0;
};

}  // namespace ai_test
