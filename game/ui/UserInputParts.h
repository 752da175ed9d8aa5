#pragma once

// What the user input's sources share: objects by handle, the local
// player's sight and the relation that lets it command an object.

#include "engine/core/CHandleObject.h"
#include "game/objects/CVXScriptObj.h"
#include "zovm/ui/CMessageHeap.h"

class CVXPlayer;

namespace user_input {

inline CVXScriptObj* ScriptObjOf(THandle handle) {
  return handle == HANDLE_NONE ? nullptr : ObjectCast<CVXScriptObj>(HandleGet(handle));
}

// The owner of the object grants the player control (relation bit 0x20).
bool OwnerGrantsControl(const CVXMapObj& object, const CVXPlayer& player);

// Objects a click on the map may pick: living units that may be chosen,
// buildings and item holders.
bool IsPickableObject(CVXMapObj& object);

// Posts message id to the receiver through the desktop's queue, due delay
// ms after dueBase (application ms); false without a queue or when it is full.
bool PostToObject(CMessageReceiver& receiver, u32 id, u32 delay, u32 dueBase);

// The program runs the map editor (its test play included).
bool IsEditorRunning();

// The first name of a class's sound list ("a.wav, b.wav"); empty for none.
std::string FirstSoundOf(const std::string& list);

}  // namespace user_input
