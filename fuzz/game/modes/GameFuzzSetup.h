#pragma once
// What the fuzzers of a game's saves set up: the registries a save's records
// need, and the claim of the steps that would mount the folders it names.
#include <memory>

#include "engine/core/CHandleObject.h"
#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXLanguage.h"
#include "engine/world/CVXSmartPathfinder.h"
#include "engine/world/PathServices.h"
#include "game/commands/CCmdRegistry.h"
#include "game/modes/GameSteps.h"
#include "game/modes/TVXGameSettings.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

// The command registry (three blank descriptions) and the class registry of
// the settings and path classes, for the life of the object.
struct TGameFuzzRegistries {
  TGameFuzzRegistries() {
    (void)commands.RegisterCmds("");
    for (int i = 0; i < 3; ++i) commands.AddDescription(std::make_unique<TVXCmdInfo>());
    g_CmdRegistry = &commands;
    const TClassRegistrar registrars[] = {&RegisterSettingsClasses, &RegisterPathClasses,
                                          &RegisterSmartPathfinderClasses};
    CreateClassRegistry(registrars);
  }
  ~TGameFuzzRegistries() {
    DestroyClassRegistry();
    g_CmdRegistry = nullptr;
  }
  TGameFuzzRegistries(const TGameFuzzRegistries&) = delete;
  TGameFuzzRegistries& operator=(const TGameFuzzRegistries&) = delete;
  CCmdRegistry commands;
};

// The folders a save names are not mounted: only the save's bytes count.
struct TGameFuzzClaimsMounts final : IVXGameSteps {
  TErrorId Run(EVXGameStep step, bool& claimed) override {
    claimed = step == EVXGameStep::MountGameFolder || step == EVXGameStep::RemountGameFolder ||
              step == EVXGameStep::RemountMapFolder;
    return nullptr;
  }
};

// The same, with the handle table's block claimed and empty (the game-save
// target's inputs and seeds leave it out).
struct TGameFuzzClaimsHandleTable final : IVXGameSteps {
  TErrorId Run(EVXGameStep step, bool& claimed) override {
    TGameFuzzClaimsMounts mounts;
    (void)mounts.Run(step, claimed);
    claimed = claimed || step == EVXGameStep::PersistHandleTable;
    return nullptr;
  }
};

// What each input of a game's save fuzzer starts from: the registries and the
// game's text table of the process (made once and kept to the end on purpose,
// so no leak; the table is loaded with nothing, so every key is its own text
// and the records do not each build one for their default player names), a
// fresh handle table, the mount claims, and the game-play constants (speed
// 1000) with a clock at 1000 ms. Unusable (ready false) when the constants
// cannot be set.
struct TGameFuzzInput {
  TGameFuzzInput() {
    GetLog().enabled = 0;
    static TGameFuzzRegistries* registries = new TGameFuzzRegistries;
    (void)registries;
    static CTranslationTable* texts = new CTranslationTable;
    g_GameTranslationTable = texts;
    HandleTableReset();
    ready = !constants.SetInt("VXTIME", "GameSpeed", 1000);
  }
  TGameFuzzInput(const TGameFuzzInput&) = delete;
  TGameFuzzInput& operator=(const TGameFuzzInput&) = delete;

  TGameFuzzClaimsMounts claims;
  TServiceRegistration<IVXGameSteps> claimsRegistration{g_GameSteps, claims};
  CHashIni constants{4, 4};
  u32 now = 1000;
  bool ready = false;
};
