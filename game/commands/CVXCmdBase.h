#pragma once

#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXPersistStream.h"

struct TVXCmdInfo;

// Player orders as they travel between machines, into replays and saved
// games. A command is a plain heap object owned by whoever holds it (its
// creator, then the command pump); it never enters the handle table. The
// command registry writes the type byte of a record and makes the command
// back from it; each class's Persist writes and reads the rest.

inline constexpr i32 CMD_NO_TYPE = -1;
inline constexpr i32 CMD_NO_PLAYER = -1;
inline constexpr i32 CMD_PLAYER_COUNT = 16;
inline constexpr i32 CMD_NO_POINT = -1;

// The type numbers on the wire. 11 is not used.
enum ECmdType : i32 {
  CMD_UI = 0,
  CMD_DEFAULT = 1,
  CMD_CANCEL = 2,
  CMD_SET_SPEED = 3,
  CMD_SEL_FILTER = 4,
  CMD_SEL_ADD = 5,
  CMD_SEL_REMOVE = 6,
  CMD_SEL_SHORTCUT = 7,
  CMD_SEL_SET_NUM = 8,
  CMD_USE_ITEM = 9,
  CMD_GIVE_ITEM = 10,
  CMD_TOGGLE_FOG = 12,
  CMD_SUMMON = 13,
  CMD_MESSAGE = 14,
  CMD_UI_MULTIPLE = 15,
  CMD_CHAT = 16,
  CMD_DIPLOMACY = 17,
  CMD_WANTS_TO_QUIT = 18,
  CMD_SURRENDER = 19,
  CMD_NETWORK_SPLIT = 20,
  CMD_SET_FOG = 21,
  CMD_CONV_STEP = 22,
  CMD_AI_ASSIST = 23,
  CMD_TYPE_LIMIT = 24,
};

class CVXCmdBase : public CVXPersistent {
  ZV_CLASS(CVXCmdBase, CVXPersistent)

 public:
  CVXCmdBase() = default;
  CVXCmdBase(const CVXCmdBase&) = delete;
  CVXCmdBase& operator=(const CVXCmdBase&) = delete;

  // Ties the command to a player (0-15) and takes its type number from the
  // registry by its class (CMD_NO_TYPE without a registry).
  virtual void Init(i32 playerIndex);
  // Does what the command's type does (its trait row, CmdTraits.h); nothing
  // for a command without a type.
  virtual void Execute();
  // "playerid": one byte, the player index. A load refuses an index above 15
  // (INVALIDFORMAT: the record cannot be run), a save one without a player
  // (BADPARAMS: it could not be read back).
  void Persist(CVXPersistStream& stream) override;

  i32 player = CMD_NO_PLAYER;
  i32 type = CMD_NO_TYPE;
};

// Commands that act when they enter a player's network list.
class CVXCmdImmediate : public CVXCmdBase {
  ZV_CLASS(CVXCmdImmediate, CVXCmdBase)
};

// A command with a target point and object as the user interface gives them.
// On the wire: "modifiers" (bit 0 modifier, bit 1 replace, bits 2, 3, 4: x,
// y, handle follow), then the low 16 bits of x and y and the handle as the
// bits say. Both directions leave x and y sign-extended from 16 bits, so the
// sender holds what the receivers read.
class CVXCmdUser : public CVXCmdBase {
  ZV_CLASS(CVXCmdUser, CVXCmdBase)

 public:
  // INVALIDFORMAT for "modifiers" with any of bits 5-7.
  void Persist(CVXPersistStream& stream) override;

  u8 replace = 0;
  u8 modifier = 0;
  THandle handle = HANDLE_NONE;
  i32 x = 0;
  i32 y = 0;
};

// A command-bar command named by its description; on the wire its index
// "UIIdx", which must name a description of the registry (INVALIDFORMAT).
class CVXCmdUI : public CVXCmdUser {
  ZV_CLASS(CVXCmdUI, CVXCmdUser)

 public:
  void Persist(CVXPersistStream& stream) override;

  TVXCmdInfo* info = nullptr;  // borrowed from the registry
};

class CVXCmdUIMultiple : public CVXCmdUI {
  ZV_CLASS(CVXCmdUIMultiple, CVXCmdUI)

 public:
  void Persist(CVXPersistStream& stream) override;

  u8 count = 0;
};

class CVXCmdDefault : public CVXCmdUser {
  ZV_CLASS(CVXCmdDefault, CVXCmdUser)
};

class CVXCmdUseItem : public CVXCmdUser {
  ZV_CLASS(CVXCmdUseItem, CVXCmdUser)

 public:
  void Persist(CVXPersistStream& stream) override;

  THandle item = HANDLE_NONE;
};

class CVXCmdCancelCmd : public CVXCmdBase {
  ZV_CLASS(CVXCmdCancelCmd, CVXCmdBase)

 public:
  void Persist(CVXPersistStream& stream) override;

  i32 cmdId = 0;
  THandle target = HANDLE_NONE;
};

class CVXCmdSetSpeed : public CVXCmdBase {
  ZV_CLASS(CVXCmdSetSpeed, CVXCmdBase)

 public:
  void Persist(CVXPersistStream& stream) override;

  i32 speed = 0;
};

class CVXCmdSelFilter : public CVXCmdBase {
  ZV_CLASS(CVXCmdSelFilter, CVXCmdBase)
};

// The handle list of the selection commands: "num_handles" (u16), then the
// handles. A load checks the count against the bytes left before it sizes
// the list.
class CVXCmdSelAdd : public CVXCmdBase {
  ZV_CLASS(CVXCmdSelAdd, CVXCmdBase)

 public:
  void Persist(CVXPersistStream& stream) override;

  std::vector<THandle> handles;
};

class CVXCmdSelRemove : public CVXCmdBase {
  ZV_CLASS(CVXCmdSelRemove, CVXCmdBase)

 public:
  void Persist(CVXPersistStream& stream) override;

  std::vector<THandle> handles;
};

class CVXCmdSelShortcut : public CVXCmdBase {
  ZV_CLASS(CVXCmdSelShortcut, CVXCmdBase)

 public:
  void Persist(CVXPersistStream& stream) override;

  u8 number = 0;  // control group 0-9
  u8 add = 0;
};

class CVXCmdSelSetNum : public CVXCmdBase {
  ZV_CLASS(CVXCmdSelSetNum, CVXCmdBase)

 public:
  void Persist(CVXPersistStream& stream) override;

  u8 number = 0;
};

class CVXCmdGiveItem : public CVXCmdBase {
  ZV_CLASS(CVXCmdGiveItem, CVXCmdBase)

 public:
  void Persist(CVXPersistStream& stream) override;

  THandle giver = HANDLE_NONE;
  THandle item = HANDLE_NONE;
  THandle taker = HANDLE_NONE;
  i32 destX = 0;
  i32 destY = 0;
};

class CVXCmdToggleFog : public CVXCmdBase {
  ZV_CLASS(CVXCmdToggleFog, CVXCmdBase)
};

class CVXCmdSetFog : public CVXCmdBase {
  ZV_CLASS(CVXCmdSetFog, CVXCmdBase)

 public:
  void Persist(CVXPersistStream& stream) override;

  i32 fog = 0;
};

// The player's step in the running conversation, taken at one tick on every
// machine: the conversation's window id, the step it answers (a step
// already taken makes it stale) and the choice (-1: go on).
class CVXCmdConvStep : public CVXCmdBase {
  ZV_CLASS(CVXCmdConvStep, CVXCmdBase)

 public:
  void Persist(CVXPersistStream& stream) override;

  i32 conversation = 0;
  i32 step = 0;
  i32 choice = -1;
};

// The player's side handed to the computer (a fresh computer player with
// the assisting profile), taken at one tick on every machine: a script asks
// it for the local player, whose number differs from machine to machine.
// Nothing on the wire beyond the player.
class CVXCmdAIAssist : public CVXCmdBase {
  ZV_CLASS(CVXCmdAIAssist, CVXCmdBase)
};

class CVXCmdSummonObject : public CVXCmdBase {
  ZV_CLASS(CVXCmdSummonObject, CVXCmdBase)

 public:
  void Persist(CVXPersistStream& stream) override;

  i32 owner = 0;  // the player that will own the new object
  i32 x = 0;
  i32 y = 0;
  std::string className;
};

class CVXCmdMessage : public CVXCmdBase {
  ZV_CLASS(CVXCmdMessage, CVXCmdBase)

 public:
  void Persist(CVXPersistStream& stream) override;

  std::string message;
};

class CVXChatMessage : public CVXCmdImmediate {
  ZV_CLASS(CVXChatMessage, CVXCmdImmediate)

 public:
  void Persist(CVXPersistStream& stream) override;

  std::string message;
  i32 x = CMD_NO_POINT;
  i32 y = CMD_NO_POINT;
  u16 playersMask = 0;
};

class CVXDiplomacyChange : public CVXCmdBase {
  ZV_CLASS(CVXDiplomacyChange, CVXCmdBase)

 public:
  void Persist(CVXPersistStream& stream) override;

  i32 player1 = CMD_NO_PLAYER;
  i32 player2 = CMD_NO_PLAYER;
  u32 relations = 0;
  i32 allied = 0;
};

class CVXPlayerWantsToQuit : public CVXCmdBase {
  ZV_CLASS(CVXPlayerWantsToQuit, CVXCmdBase)

 public:
  void Persist(CVXPersistStream& stream) override;

  i32 quitting = CMD_NO_PLAYER;      // "player": who leaves
  i32 playerToQuit = CMD_NO_PLAYER;  // whose place a computer player takes
};

class CVXCmdPlayerSurrender : public CVXCmdBase {
  ZV_CLASS(CVXCmdPlayerSurrender, CVXCmdBase)
};

class CVXNetworkSplit : public CVXCmdBase {
  ZV_CLASS(CVXNetworkSplit, CVXCmdBase)

 public:
  void Persist(CVXPersistStream& stream) override;

  u32 forgetMask = 0;
};
