#pragma once

#include "engine/script/CScriptVM.h"
#include "game/services/WaitObjects.h"

// What the game objects, settlements and areas of the running world answer
// the talk wait list and the Wait functions.
class CVXWaitObjectsGame : public IVXWaitObjects {
 public:
  std::string CurrentCommand(CHandleObject* object) override;
  bool GetHealth(CHandleObject* object, i32& health, i32& maxHealth) override;
  bool SendCommand(CHandleObject* unit, const char* method, THandle target) override;
  THandle FindArea(const std::string& name) override;
  bool AreaHolds(CHandleObject* area, CHandleObject* object) override;
  i32 SettlementCount() override;
  bool GetSettlement(i32 index, std::string& name, i32& owner) override;
};

// Registers those answers (g_WaitObjects) and what the conversation marks
// see (g_TalkMarkSources) for the process, then the Wait functions. Answers 0.
i32 RegisterGameWaitBindings(CScriptVM& vm);
