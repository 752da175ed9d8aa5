#pragma once

#include <array>
#include <memory>

#include "game/commands/CVXCmdBase.h"
#include "zovm/base/SeamServices.h"

// What each command type does at its tick, asked of the game that runs it.
// The command-bar orders dispatch among the player's selection here in the
// commands (CmdDispatch.h); what every other type does lies with the game,
// its objects and its interface, which register their implementation. The
// bodies below are what a command does while nothing is registered.
class IVXCmdExecution {
 public:
  virtual ~IVXCmdExecution() = default;

  // The command-bar dispatch on the player's selection ("count" times for a
  // repeated one) and the default-command dispatch (ExecuteUICmd,
  // ExecuteDefaultCmd).
  virtual void CommandBar(CVXCmdUI& command);
  virtual void CommandBarRepeated(CVXCmdUIMultiple& command);
  virtual void DefaultCommand(CVXCmdDefault& command);
  // The rest do nothing by default.
  virtual void CancelCommand(CVXCmdCancelCmd&) {}
  virtual void SetSpeed(CVXCmdSetSpeed&) {}
  virtual void RefilterSelection(CVXCmdSelFilter&) {}
  virtual void AddToSelection(CVXCmdSelAdd&) {}
  virtual void RemoveFromSelection(CVXCmdSelRemove&) {}
  virtual void SelectControlGroup(CVXCmdSelShortcut&) {}
  virtual void SetControlGroup(CVXCmdSelSetNum&) {}
  virtual void UseItem(CVXCmdUseItem&) {}
  virtual void GiveItem(CVXCmdGiveItem&) {}
  virtual void ToggleFog(CVXCmdToggleFog&) {}
  virtual void Summon(CVXCmdSummonObject&) {}
  // Always nothing: the message only travels with the commands.
  virtual void Message(CVXCmdMessage&) {}
  virtual void Chat(CVXChatMessage&) {}
  virtual void ChangeDiplomacy(CVXDiplomacyChange&) {}
  virtual void PlayerWantsToQuit(CVXPlayerWantsToQuit&) {}
  virtual void Surrender(CVXCmdPlayerSurrender&) {}
  virtual void NetworkSplit(CVXNetworkSplit&) {}
  virtual void SetFog(CVXCmdSetFog&) {}
  // The running conversation's step (through g_ConvSteps).
  virtual void ConvStep(CVXCmdConvStep& command);
  // The player's side handed to the computer. Default: nothing (no game).
  virtual void AIAssist(CVXCmdAIAssist&) {}
};
extern TService<IVXCmdExecution> g_CmdExecution;

// The conversations as the commands reach them: a step of the conversation
// window of an id, ignored when the window has taken another step since.
// Default: no conversation is there.
class IVXConvSteps {
 public:
  virtual ~IVXConvSteps() = default;
  virtual void Step(i32 conversation, i32 step, i32 choice) { (void)conversation, (void)step, (void)choice; }
};
extern TService<IVXConvSteps> g_ConvSteps;

// What a command does when its tick comes.
using TCmdExecute = void (*)(CVXCmdBase& command);
using TCmdFactory = std::unique_ptr<CVXCmdBase> (*)();

// One row per command type: its number on the wire, its class, the class's
// name, how the registry makes one, what it does and whether it is
// synchronised (folded into the tick's hash and run again by a replay).
struct TVXCmdTraits {
  i32 type = CMD_NO_TYPE;
  const char* name = nullptr;
  TClassId classId = 0;
  TCmdFactory make = nullptr;
  TCmdExecute execute = nullptr;
  bool sync = false;
};

namespace cmd_traits_detail {

template <class TCmd>
std::unique_ptr<CVXCmdBase> Make() {
  return std::make_unique<TCmd>();
}

template <class TCmd, void (IVXCmdExecution::*Method)(TCmd&)>
void Execute(CVXCmdBase& command) {
  (g_CmdExecution.Get().*Method)(static_cast<TCmd&>(command));
}

}  // namespace cmd_traits_detail

// The rows: type number, class, the method of IVXCmdExecution that runs it,
// synchronised. Speed and fog stay out of the hashes and replays.
#define ZV_CMD_TRAIT_ROWS(ROW)                                                \
  ROW(CMD_UI, CVXCmdUI, CommandBar, true)                                     \
  ROW(CMD_DEFAULT, CVXCmdDefault, DefaultCommand, true)                       \
  ROW(CMD_CANCEL, CVXCmdCancelCmd, CancelCommand, true)                       \
  ROW(CMD_SET_SPEED, CVXCmdSetSpeed, SetSpeed, false)                         \
  ROW(CMD_SEL_FILTER, CVXCmdSelFilter, RefilterSelection, true)               \
  ROW(CMD_SEL_ADD, CVXCmdSelAdd, AddToSelection, true)                        \
  ROW(CMD_SEL_REMOVE, CVXCmdSelRemove, RemoveFromSelection, true)             \
  ROW(CMD_SEL_SHORTCUT, CVXCmdSelShortcut, SelectControlGroup, true)          \
  ROW(CMD_SEL_SET_NUM, CVXCmdSelSetNum, SetControlGroup, true)                \
  ROW(CMD_USE_ITEM, CVXCmdUseItem, UseItem, true)                             \
  ROW(CMD_GIVE_ITEM, CVXCmdGiveItem, GiveItem, true)                          \
  ROW(CMD_TOGGLE_FOG, CVXCmdToggleFog, ToggleFog, false)                      \
  ROW(CMD_SUMMON, CVXCmdSummonObject, Summon, true)                           \
  ROW(CMD_MESSAGE, CVXCmdMessage, Message, true)                              \
  ROW(CMD_UI_MULTIPLE, CVXCmdUIMultiple, CommandBarRepeated, true)            \
  ROW(CMD_CHAT, CVXChatMessage, Chat, true)                                   \
  ROW(CMD_DIPLOMACY, CVXDiplomacyChange, ChangeDiplomacy, true)               \
  ROW(CMD_WANTS_TO_QUIT, CVXPlayerWantsToQuit, PlayerWantsToQuit, true)       \
  ROW(CMD_SURRENDER, CVXCmdPlayerSurrender, Surrender, true)                  \
  ROW(CMD_NETWORK_SPLIT, CVXNetworkSplit, NetworkSplit, true)                 \
  ROW(CMD_SET_FOG, CVXCmdSetFog, SetFog, false)                               \
  ROW(CMD_CONV_STEP, CVXCmdConvStep, ConvStep, true)                         \
  ROW(CMD_AI_ASSIST, CVXCmdAIAssist, AIAssist, true)

// Every command type, in type order.
inline constexpr TVXCmdTraits CMD_TRAITS[] = {
#define ZV_CMD_TRAIT_ROW(Type, TCmd, Method, Sync)                                 \
  TVXCmdTraits{Type,                                                              \
               #TCmd,                                                             \
               TCmd::CLASS_ID,                                                    \
               &cmd_traits_detail::Make<TCmd>,                                    \
               &cmd_traits_detail::Execute<TCmd, &IVXCmdExecution::Method>, Sync},
    ZV_CMD_TRAIT_ROWS(ZV_CMD_TRAIT_ROW)
#undef ZV_CMD_TRAIT_ROW
};

// The row of a type number; null for a number without a class (11, and
// anything outside 0 ... CMD_TYPE_LIMIT - 1).
const TVXCmdTraits* FindCmdTraits(i32 type);
// The row of a command class; null for a class that is no command type.
const TVXCmdTraits* FindCmdTraitsOfClass(TClassId classId);
