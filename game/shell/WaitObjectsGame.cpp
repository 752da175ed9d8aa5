/*
 * Answers questions about world objects by casting the generic handle object to the class that
 * knows the answer. A null or unsuitable object is no error: the caller gets an empty string,
 * false, 0 or HANDLE_NONE. RegisterGameWaitBindings puts these answers in place before it binds
 * the script functions that ask for them.
 */
#include "game/shell/WaitObjectsGame.h"

#include "engine/world/CVXMap.h"
#include "game/buildings/CVXSettlement.h"
#include "game/objects/CVXArea.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/WaitNatives.h"
#include "game/ui/TalkMarkSources.h"

#include "zovm/base/SyncGuard.h"

std::string CVXWaitObjectsGame::CurrentCommand(CHandleObject* object) {
  const auto* scriptObj = ObjectCast<CVXScriptObj>(object);
  // Command 0 is taken as the running one; an object without it answers an empty name.
  const CVXCmd* running = scriptObj ? scriptObj->GetCommand(0) : nullptr;
  return running ? running->method : std::string();
}

bool CVXWaitObjectsGame::GetHealth(CHandleObject* object, i32& health, i32& maxHealth) {
  const auto* scriptObj = ObjectCast<CVXScriptObj>(object);
  if (!scriptObj) return false;
  health = scriptObj->health;
  maxHealth = scriptObj->maxhealth;
  return true;
}

bool CVXWaitObjectsGame::SendCommand(CHandleObject* unit, const char* method, THandle target) {
  auto* scriptObj = ObjectCast<CVXScriptObj>(unit);
  if (!scriptObj) return false;
  TVXCmdArgs args;
  args.target = target;
  CVXCmd* command = CVXScriptObj::CreateCommand(scriptObj, method, CMDKIND_OBJECT, args);
  if (!command) return false;
  if (scriptObj->ExecCommand(command, true)) return true;
  // A command that ExecCommand refuses still belongs to this method; an accepted one must not be
  // deleted here.
  delete command;
  return false;
}

THandle CVXWaitObjectsGame::FindArea(const std::string& name) {
  const CVXArea* area = FindAreaByName(name);
  return area ? area->handle : HANDLE_NONE;
}

bool CVXWaitObjectsGame::AreaHolds(CHandleObject* area, CHandleObject* object) {
  const auto* shape = ObjectCast<CVXArea>(area);
  const auto* mapObj = ObjectCast<CVXMapObj>(object);
  return shape && mapObj && shape->Contains(*mapObj, 0, nullptr) != 0;
}

i32 CVXWaitObjectsGame::SettlementCount() {
  return g_CurrentMap ? static_cast<i32>(g_CurrentMap->GetSettlements().size()) : 0;
}

bool CVXWaitObjectsGame::GetSettlement(i32 index, std::string& name, i32& owner) {
  // This also covers a missing map: the count is then 0, so each index fails before g_CurrentMap
  // is used.
  if (index < 0 || index >= SettlementCount()) return false;
  const auto* settlement = ObjectCast<CVXSettlement>(g_CurrentMap->GetSettlements()[static_cast<size_t>(index)].get());
  // On false, name and owner keep the caller's values.
  if (!settlement) return false;
  name = settlement->name;
  owner = settlement->GetPlayerIndex();
  return true;
}

i32 RegisterGameWaitBindings(CScriptVM& vm) {
  // Declared before its registration, so it is destroyed after it and the service never points to
  // a dead object. A second call reuses these statics and only binds the given VM.
  static CVXWaitObjectsGame answers;
  // The process keeps the registration: the VM may be made again, the answers stay the same.
  static const TServiceRegistration<IVXWaitObjects> registration(g_WaitObjects, answers);
  static CVXTalkMarkSourcesGame talkMarks;
  static const TServiceRegistration<IVXTalkMarkSources> talkRegistration(g_TalkMarkSources, talkMarks);
  return RegisterWaitBindings(vm);
}
