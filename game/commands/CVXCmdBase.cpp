/*
 * Carries player commands between memory and a persist stream, and runs them through the trait row
 * of their type. Each Persist first calls its parent class's Persist and then handles its own
 * fields, with the same calls for saving and loading, so the order of the calls is the record's
 * layout. Values that cannot be written or accepted end in ThrowPersistError. The type byte is not
 * handled here: the registry deals with it before it calls Persist, and Init asks the registry for
 * the number.
 */
#include "game/commands/CVXCmdBase.h"

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CmdTraits.h"
#include "zovm/base/SyncGuard.h"

namespace {

constexpr u8 MOD_MODIFIER = 0x01;
constexpr u8 MOD_REPLACE = 0x02;
constexpr u8 MOD_X = 0x04;
constexpr u8 MOD_Y = 0x08;
constexpr u8 MOD_HANDLE = 0x10;
constexpr u8 MOD_UNUSED = 0xE0;
// Stands for a command without a description, so the highest index that can be saved is 65534.
constexpr u16 NO_DESCRIPTION = 0xFFFF;

// The low 16 bits, sign-extended: what a point coordinate becomes on the wire.
i32 Low16(i32 value) { return static_cast<i16>(static_cast<u16>(static_cast<u32>(value) & 0xFFFF)); }

// Saving also assigns the truncated value back, so 40000 becomes -25536 on the sending side just
// as it does on the receiving side.
void PersistCoordinate(CVXPersistStream& stream, i32& value, const char* name) {
  u16 low = static_cast<u16>(static_cast<u32>(value) & 0xFFFF);
  stream.PersistUShort(low, name);
  value = static_cast<i16>(low);
}

void PersistHandleList(CVXPersistStream& stream, std::vector<THandle>& handles) {
  // The count travels in 16 bits: 65535 handles still fit, while 65536 would be written as 0 with
  // the handles following it.
  if (!stream.loading && handles.size() > 0xFFFF) ThrowPersistError(ERR_BADPARAMS);
  u16 count = static_cast<u16>(handles.size());
  stream.PersistUShort(count, "num_handles");
  if (stream.loading) {
    // Each handle takes two bytes, and the check has to come before the assign so that a bad count
    // cannot size the vector.
    stream.CheckCount(count, 2);
    handles.assign(count, HANDLE_NONE);
  }
  for (THandle& handle : handles) stream.PersistUShort(handle, "h");
}

}  // namespace

// ------------------------------------------------------------------ CVXCmdBase

void CVXCmdBase::Init(i32 playerIndex) {
  player = playerIndex;
  // Without a registry the type keeps the value it had, CMD_NO_TYPE for a new command, and the
  // player is set either way.
  if (g_CmdRegistry) g_CmdRegistry->SetCmdType(this);
}

void CVXCmdBase::Execute() {
  // A command whose number is not its class's row (a hand-made record) does
  // nothing rather than run as another class.
  const TVXCmdTraits* traits = FindCmdTraits(type);
  if (traits && CastTo(traits->classId)) traits->execute(*this);
}

void CVXCmdBase::Persist(CVXPersistStream& stream) {
  CVXPersistTag tag(stream, "CmdBase");
  // Checked before the cast to a byte, which would turn CMD_NO_PLAYER (-1) into 255.
  if (!stream.loading && (player < 0 || player >= CMD_PLAYER_COUNT)) ThrowPersistError(ERR_BADPARAMS);
  u8 index = static_cast<u8>(player);
  stream.PersistUChar(index, "playerid");
  if (stream.loading) {
    // A record from a peer or a file: a command without its player cannot run.
    if (index >= CMD_PLAYER_COUNT) ThrowPersistError(ERR_INVALIDFORMAT);
    player = index;
  }
}

// ------------------------------------------------------------------ CVXCmdUser

void CVXCmdUser::Persist(CVXPersistStream& stream) {
  CVXCmdBase::Persist(stream);
  CVXPersistTag tag(stream, "CmdUser");
  u8 modifiers = 0;
  if (!stream.loading) {
    modifiers = static_cast<u8>((replace ? MOD_REPLACE : 0) | (modifier ? MOD_MODIFIER : 0));
    // The test looks at the low 16 bits, not the whole value: x = 65536 counts as zero, gets no
    // bit and is set to 0 below. A replace command at (5, 0) with a handle gives 0x02 | 0x04 |
    // 0x10 = 0x16, so y is left out of the record.
    if (Low16(x) != 0) modifiers |= MOD_X;
    if (Low16(y) != 0) modifiers |= MOD_Y;
    if (handle != HANDLE_NONE) modifiers |= MOD_HANDLE;
  }
  stream.PersistUChar(modifiers, "modifiers");
  if (stream.loading) {
    if (modifiers & MOD_UNUSED) ThrowPersistError(ERR_INVALIDFORMAT);
    modifier = (modifiers & MOD_MODIFIER) ? 1 : 0;
    replace = (modifiers & MOD_REPLACE) ? 1 : 0;
    // Fields without a bit are absent from the record, so they are cleared here and do not keep
    // what the object held before.
    x = 0;
    y = 0;
    handle = HANDLE_NONE;
  }
  if (modifiers & MOD_X) {
    PersistCoordinate(stream, x, "x");
  } else {
    x = 0;
  }
  if (modifiers & MOD_Y) {
    PersistCoordinate(stream, y, "y");
  } else {
    y = 0;
  }
  if (modifiers & MOD_HANDLE) stream.PersistUShort(handle, "handle");
}

// -------------------------------------------------------------------- CVXCmdUI

void CVXCmdUI::Persist(CVXPersistStream& stream) {
  CVXCmdUser::Persist(stream);
  CVXPersistTag tag(stream, "CmdUI");
  u16 index = info ? static_cast<u16>(info->index) : NO_DESCRIPTION;
  // The index is narrowed to 16 bits above, but an index that does not fit throws here before
  // anything of it is written.
  if (!stream.loading && (!info || info->index < 0 || info->index >= NO_DESCRIPTION)) ThrowPersistError(ERR_BADPARAMS);
  stream.PersistUShort(index, "UIIdx");
  if (stream.loading) {
    // The pointer is looked up again in this machine's registry, so both sides need the same
    // descriptions in the same order.
    info = g_CmdRegistry ? g_CmdRegistry->GetUICmd(index) : nullptr;
    if (!info) ThrowPersistError(ERR_INVALIDFORMAT);
  }
}

void CVXCmdUIMultiple::Persist(CVXPersistStream& stream) {
  CVXCmdUI::Persist(stream);
  stream.PersistUChar(count, "count");
}

void CVXCmdUseItem::Persist(CVXPersistStream& stream) {
  CVXCmdUser::Persist(stream);
  CVXPersistTag tag(stream, "CmdUseItem");
  // Shares the name "handle" with the target object of CmdUser, but is written under this class's
  // own tag.
  stream.PersistUShort(item, "handle");
}

// -------------------------------------------------------- the other commands

void CVXCmdCancelCmd::Persist(CVXPersistStream& stream) {
  CVXCmdBase::Persist(stream);
  CVXPersistTag tag(stream, "CVXCmdCancelCmd");
  // The target goes before the id, although the class declares them the other way round; swapping
  // the calls would change the record.
  stream.PersistUShort(target, "target");
  stream.PersistInt(cmdId, "cmdid");
}

void CVXCmdSetSpeed::Persist(CVXPersistStream& stream) {
  CVXCmdBase::Persist(stream);
  CVXPersistTag tag(stream, "CmdSetSpeed");
  stream.PersistInt(speed, "speed");
}

void CVXCmdSelAdd::Persist(CVXPersistStream& stream) {
  CVXCmdBase::Persist(stream);
  CVXPersistTag tag(stream, "CmdSelAdd");
  PersistHandleList(stream, handles);
}

void CVXCmdSelRemove::Persist(CVXPersistStream& stream) {
  CVXCmdBase::Persist(stream);
  CVXPersistTag tag(stream, "CmdSelRemove");
  PersistHandleList(stream, handles);
}

void CVXCmdSelShortcut::Persist(CVXPersistStream& stream) {
  CVXCmdBase::Persist(stream);
  CVXPersistTag tag(stream, "CmdSelShortcut");
  stream.PersistUChar(number, "number");
  stream.PersistUChar(add, "add");
}

void CVXCmdSelSetNum::Persist(CVXPersistStream& stream) {
  CVXCmdBase::Persist(stream);
  CVXPersistTag tag(stream, "CmdSelSetNum");
  stream.PersistUChar(number, "number");
}

void CVXCmdGiveItem::Persist(CVXPersistStream& stream) {
  CVXCmdBase::Persist(stream);
  CVXPersistTag tag(stream, "CmdGiveItem");
  stream.PersistUShort(giver, "hGiver");
  stream.PersistUShort(item, "hItem");
  stream.PersistUShort(taker, "hTaker");
  stream.PersistPoint(destX, destY, "Dest");
}

void CVXCmdSetFog::Persist(CVXPersistStream& stream) {
  CVXCmdBase::Persist(stream);
  stream.PersistInt(fog, "fog");
}

void CVXCmdConvStep::Persist(CVXPersistStream& stream) {
  CVXCmdBase::Persist(stream);
  stream.PersistInt(conversation, "conv");
  stream.PersistInt(step, "step");
  stream.PersistInt(choice, "choice");
}

void CVXCmdSummonObject::Persist(CVXPersistStream& stream) {
  CVXCmdBase::Persist(stream);
  // This is the new object's owner; the player who gave the command is already written as
  // "playerid" by the base.
  stream.PersistInt(owner, "player");
  stream.PersistPoint(x, y, "point");
  stream.PersistString(className, "class");
}

void CVXCmdMessage::Persist(CVXPersistStream& stream) {
  CVXCmdBase::Persist(stream);
  stream.PersistString(message, "message");
}

void CVXChatMessage::Persist(CVXPersistStream& stream) {
  CVXCmdBase::Persist(stream);
  stream.PersistString(message, "message");
  stream.PersistPoint(x, y, "location");
  stream.PersistUShort(playersMask, "playersmask");
}

void CVXDiplomacyChange::Persist(CVXPersistStream& stream) {
  CVXCmdBase::Persist(stream);
  stream.PersistInt(player1, "player1");
  stream.PersistInt(player2, "player2");
  stream.PersistUInt(relations, "relations");
  stream.PersistInt(allied, "allied");
}

void CVXPlayerWantsToQuit::Persist(CVXPersistStream& stream) {
  CVXCmdBase::Persist(stream);
  stream.PersistInt(quitting, "player");
  stream.PersistInt(playerToQuit, "player_to_quit");
}

void CVXNetworkSplit::Persist(CVXPersistStream& stream) {
  CVXCmdBase::Persist(stream);
  stream.PersistUInt(forgetMask, "forget_mask");
}
