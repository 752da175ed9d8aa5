// The "Obj::" functions of groups, names, the local selection, animation,
// sound and debug output, with "ClearSelection", "_GetSelection" and
// "ClearDebug"; the placement functions register with them.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/GameTimers.h"
#include "engine/render/LocalPlayer.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/CVXScriptable.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "engine/world/WorldServices.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/NativeKit.h"
#include "game/objects/ObjMiscNatives.h"
#include "game/objects/ObjNatives.h"
#include "game/objects/PlaceNatives.h"
#include "game/objects/UnitMoveNatives.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/queries/ObjListScript.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/services/CVXNotifications.h"
#include "game/services/CVXPlayer.h"
#include "game/services/CVXSelection.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Lets scripts group, name, select, animate, sound and debug objects through native functions that
// work on the script stack. A typical native takes its arguments off last first, resolves the
// object reference with MiscSelf and pushes a neutral result such as 0 or false when there is no
// object. Selection changes go through MiscChangeSelection, which keeps the set and the objects'
// flags in step. ObjPlayAnim is different: it leaves its request in the sleeping script's stack,
// TakePlayAnimRequest collects it from there, and a second call of the native clears the
// arguments. Debug printing depends on a generation number shared by all objects.
constexpr TScriptType MISC_INT = SCRIPT_TYPE_INT;
constexpr TScriptType MISC_BOOL = SCRIPT_TYPE_BOOL;
constexpr TScriptType MISC_POINT = SCRIPT_TYPE_POINT;
constexpr TScriptType MISC_STR = SCRIPT_TYPE_STR;
constexpr TScriptType MISC_OBJ = SCRIPT_TYPE_OBJ;
constexpr TScriptType MISC_VOID = SCRIPT_TYPE_VOID;
// "Obj::PlayAnim": Obj, int anim, point dir.
constexpr u32 MISC_PLAYANIM_ARGS = SCRIPT_REF_SIZE + 4 + 8;
// Byte offsets into that argument block: the animation number follows the reference, the point
// follows the number. ObjPlayAnim writes through them and TakePlayAnimRequest reads through them,
// so they must agree with the parameter list given at registration.
constexpr u32 MISC_PLAYANIM_ANIM = SCRIPT_REF_SIZE;
constexpr u32 MISC_PLAYANIM_DIR = SCRIPT_REF_SIZE + 4;

// Resolves a popped reference for the native called function, the name used in reports. The result
// may be null, so callers test it. With live set a dead object is refused as well.
CVXScriptObj* MiscSelf(const TScriptObjRef& ref, const char* function, bool live = false) {
  return NativeSelf<CVXScriptObj>(ref, function, live);
}

// Current time of the synchronised timer, or 0 while there are no timers.
u32 MiscNow() { return g_GameTimers ? g_GameTimers->syncManager.CurrentTime : 0; }

// ---- groups and names

i32 ObjIsInGroup(TScriptStack& s, const void*) {
  // The name was pushed after the object, so it must come off first; swapping the two pops would
  // read the wrong bytes.
  const std::string name = NativePopText(s);
  CVXScriptObj* object = MiscSelf(s.PopRef(), "Obj::IsInGroup");
  // With false the lookup may give null for an unknown name, and the answer is then simply false,
  // without the report that ObjRemoveFromGroup makes.
  CVXGroupQuery* group = object ? GroupNamed(name, false) : nullptr;
  s.PushBool(group && group->HasObject(object));
  return SCRIPT_CONTINUE;
}

i32 ObjAddToGroup(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  if (CVXScriptObj* object = MiscSelf(s.PopRef(), "Obj::AddToGroup")) {
    // Passes true, unlike the membership test and the removal, which only want a group that is
    // already there.
    if (CVXGroupQuery* group = GroupNamed(name, true)) group->Add(object);
  }
  return SCRIPT_CONTINUE;
}

i32 ObjRemoveFromGroup(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  CVXScriptObj* object = MiscSelf(s.PopRef(), "Obj::RemoveFromGroup");
  // Leaves before the group lookup, so a bad object does not also bring a complaint about the
  // group's name.
  if (!object) return SCRIPT_CONTINUE;
  if (CVXGroupQuery* group = GroupNamed(name, false)) {
    group->Remove(object);
  } else {
    NoOpReport("Could not find group named '%s' in function 'Obj::RemoveFromGroup'. Check the spelling.", name.c_str());
  }
  return SCRIPT_CONTINUE;
}

i32 ObjRemoveFromAllGroups(TScriptStack& s, const void*) {
  CVXScriptObj* object = MiscSelf(s.PopRef(), "Obj::RemoveFromAllGroups");
  if (!object || !g_pGroupRegistry) return SCRIPT_CONTINUE;
  // Remove is called on each registered group without asking first whether the object is a member.
  for (CVXGroupQuery* group : g_pGroupRegistry->GetQueries()) group->Remove(object);
  return SCRIPT_CONTINUE;
}

i32 ObjSetName(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  // The result of SetName is dropped, so the script is not told whether the name was taken.
  if (CVXScriptObj* object = MiscSelf(s.PopRef(), "Obj::SetName")) (void)object->SetName(name);
  return SCRIPT_CONTINUE;
}

// ---- the local player's selection

CVXPlayer* MiscLocalPlayer() { return g_GamePlayers->PlayerOfIndex(g_LocalPlayer->Index()); }

// Whether a script's player (1-16) is the local player.
bool MiscIsLocal(i32 player) { return player >= 1 && player <= 16 && player - 1 == g_LocalPlayer->Index(); }

// Changes the local selection and keeps the selected flag exactly on its
// members: the objects that left lose it, the members have it.
template <class TChange>
void MiscChangeSelection(TChange&& change) {
  // Without a local player the change is not run at all.
  CVXPlayer* local = MiscLocalPlayer();
  if (!local) return;
  CVXSelection& selection = local->selection;
  // This has to be a copy: change edits the selection, and the loop below needs the members as
  // they were. With 5 and 7 selected and 7 removed, the copy still holds 7, so its flag can be
  // cleared.
  const std::vector<THandle> before = selection.GetHandles();
  change(selection);
  for (THandle handle : before) {
    // A handle may no longer lead to a map object; such entries are skipped.
    auto* object = ObjectCast<CVXMapObj>(HandleGet(handle));
    if (object && !selection.Contains(handle)) object->ClearFlags(MAPOBJ_SELECTED);
  }
  // Goes by what the selection holds now, not by what change asked for, so an object that was not
  // accepted gets no flag. Members that stayed just have the flag set again.
  for (THandle handle : selection.GetHandles()) {
    if (auto* object = ObjectCast<CVXMapObj>(HandleGet(handle))) object->AddFlags(MAPOBJ_SELECTED);
  }
}

i32 ObjSelect(TScriptStack& s, const void*) {
  const i32 player = s.Pop<i32>();
  CVXScriptObj* object = MiscSelf(s.PopRef(), "Obj::Select");
  // Script players count from 1 and the local index from 0, so player 1 matches index 0. Dead
  // objects cannot be selected, while the deselecting functions have no such test and still accept
  // them.
  if (object && !object->IsDead() && MiscIsLocal(player)) {
    MiscChangeSelection([&](CVXSelection& selection) { selection.Add(object->handle); });
  }
  return SCRIPT_CONTINUE;
}

i32 ObjDeselectOf(TScriptStack& s, const void*) {
  const i32 player = s.Pop<i32>();
  CVXScriptObj* object = MiscSelf(s.PopRef(), "Obj::Deselect");
  if (object && MiscIsLocal(player)) {
    MiscChangeSelection([&](CVXSelection& selection) { selection.RemoveHandle(object->handle); });
  }
  return SCRIPT_CONTINUE;
}

i32 ObjDeselect(TScriptStack& s, const void*) {
  if (CVXScriptObj* object = MiscSelf(s.PopRef(), "Obj::Deselect")) {
    // This form has no player argument and acts on the local selection, whichever player that is.
    MiscChangeSelection([&](CVXSelection& selection) { selection.RemoveHandle(object->handle); });
  }
  return SCRIPT_CONTINUE;
}

i32 ClearSelection(TScriptStack& s, const void*) {
  // The pop sits inside the condition but runs in either case, so the argument leaves the stack
  // for other players too.
  if (MiscIsLocal(s.Pop<i32>())) MiscChangeSelection([](CVXSelection& selection) { selection.Clear(); });
  return SCRIPT_CONTINUE;
}

i32 GetSelection(TScriptStack& s, const void*) {
  ObjList* list = ScriptNewObjList();
  // Without a local player the list stays empty, yet it is still pushed because the script expects
  // a return value.
  if (const CVXPlayer* local = MiscLocalPlayer()) local->selection.ToObjList(*list);
  ScriptPushObjList(s, list);
  return SCRIPT_CONTINUE;
}

// ---- animation

// A script's direction point: the object's own position means none.
TPoint MiscAnimDir(const CVXScriptObj& object, TPoint dir) { return dir == object.GetPos() ? g_NoPoint : dir; }

// "Obj::StartAnim" and "Obj::StartDelayedAnim": animations counted from 1.
template <bool DELAYED>
i32 ObjStartAnim(TScriptStack& s, const void*) {
  // Only the delayed form has this last argument. Popping it in the other form would eat into the
  // direction point.
  const i32 delay = DELAYED ? s.Pop<i32>() : 0;
  const TScriptPoint dir = s.PopPoint();
  const i32 anim = s.Pop<i32>();
  // A dead object is refused: its action step (run by SetAction) may erase it.
  CVXScriptObj* object = MiscSelf(s.PopRef(), DELAYED ? "Obj::StartDelayedAnim" : "Obj::StartAnim", true);
  if (!object) return SCRIPT_CONTINUE;
  // The old action is ended before the new animation starts. The script's number then drops by
  // one, so 1 becomes 0 and 0 becomes -1; the subtraction is unsigned because the lowest int minus
  // 1 would overflow as a signed value. A negative delay counts as 0.
  object->SetAction(OBJACTION_NONE);
  (void)object->StartAnim(static_cast<i32>(static_cast<u32>(anim) - 1u), g_NoPoint,
                          MiscAnimDir(*object, {dir.x, dir.y}), static_cast<u32>(std::max(delay, 0)), 0);
  return SCRIPT_CONTINUE;
}

// Whether the running script is the object's command script (slot 0).
bool MiscIsOwnCommandScript(const CVXScriptObj& object) {
  // There may be no record or no interpreter in slot 0; both mean no.
  const TScriptThreadRecord* record = object.GetThreadData(0);
  return record && record->interpreter && record->interpreter.get() == ScriptCurrentInterpreter();
}

// "Obj::PlayAnim" (latent): the command script waits, suspended, while the
// object plays the animation; OnAnimFinished starts it (TakePlayAnimRequest)
// and, when it ends, resumes the script, which then finishes this call.
i32 ObjPlayAnim(TScriptStack& s, const void*) {
  // The arguments are read in place instead of popped, since they must survive the wait. On the
  // second call object stays null on purpose, which leads to the exit below.
  const TMoveFrame frame = MoveFrameOf(s, MISC_PLAYANIM_ARGS, 0);
  CVXScriptObj* object = frame.first ? MiscSelf(ScriptRefRead(frame.args), "Obj::PlayAnim") : nullptr;
  if (object && !MiscIsOwnCommandScript(*object)) {
    // Only the object's command script can wait for its animation: another
    // script would wait for ever.
    NoOpReport("The function 'Obj::PlayAnim' called outside the object's command script.");
    object = nullptr;
  }
  // Shared exit for the finished wait, a missing object and a call from the wrong script. Setting
  // sp back to the start of the arguments drops them all at once.
  if (!object) {
    s.sp = frame.args;
    return SCRIPT_CONTINUE;
  }
  // The request stays in the arguments, in engine numbering.
  const i32 anim = static_cast<i32>(static_cast<u32>(NativeIntAt(frame.args + MISC_PLAYANIM_ANIM)) - 1u);
  const TPoint dir = MiscAnimDir(*object, NativePointAt(frame.args + MISC_PLAYANIM_DIR));
  // Overwrites the script's values with converted ones, so TakePlayAnimRequest can use them as
  // they are: a script's 3 is stored as 2. Copying bytes avoids relying on the alignment of the
  // stack.
  std::memcpy(frame.args + MISC_PLAYANIM_ANIM, &anim, 4);
  std::memcpy(frame.args + MISC_PLAYANIM_DIR, &dir.x, 4);
  std::memcpy(frame.args + MISC_PLAYANIM_DIR + 4, &dir.y, 4);
  object->action = OBJACTION_SCRIPT_ANIM;
  // If the current animation is already done, its end is no longer to come and could not pick up
  // the request, so the animation thread is set here. The request must be complete in the
  // arguments before this.
  if (object->IsAnimDone()) object->SetAnimThread(1);
  *g_ScriptSleepOut = -1;
  return SCRIPT_LATENT_WAIT;
}

i32 ObjGetAnim(TScriptStack& s, const void*) {
  CVXScriptObj* object = MiscSelf(s.PopRef(), "Obj::GetAnim");
  // Back to the script's numbering from 1; 0 stands for a missing object.
  s.Push<i32>(object ? object->GetRunningAnim() + 1 : 0);
  return SCRIPT_CONTINUE;
}

i32 ObjGetAnimTime(TScriptStack& s, const void*) {
  // A script's 0 turns into -1 here and fails the range test below, so it yields a duration of 0.
  const i32 anim = static_cast<i32>(s.Pop<u32>() - 1u);
  CVXScriptObj* object = MiscSelf(s.PopRef(), "Obj::GetAnimTime");
  const TVXEntityDesc* entity = object ? object->GetEntity() : nullptr;
  i32 duration = 0;
  // The order matters: the sign is tested before the cast to unsigned, and the bounds before the
  // entry is read. An entry that is not present also gives 0.
  if (entity && anim >= 0 && static_cast<u32>(anim) < entity->anims.size() && entity->anims[anim].present) {
    duration = static_cast<i32>(entity->anims[anim].duration);
  }
  s.Push<i32>(duration);
  return SCRIPT_CONTINUE;
}

// Time from now to one of the running animation's times (2: the action
// moment, 3: the end); 0 once passed; none running: report, 0.
template <TNativeName NAME, u32 WHICH>
i32 ObjTimeToAnim(TScriptStack& s, const void*) {
  CVXScriptObj* object = MiscSelf(s.PopRef(), NAME.text);
  i32 left = 0;
  if (object) {
    u32 times[4];
    object->GetAnimTimes(times);
    // This value marks that no animation is running and must not enter the subtraction below as a
    // time.
    if (times[WHICH] == 0xFFFFFFFFu) {
      NoOpReport("The function '%s' called for an object without a running animation.", NAME.text);
    } else {
      // Both times are unsigned 32-bit, so the difference is taken in 64 bits. An end at 1500 with
      // now at 1200 leaves 300; an end at 1000 gives -200, which becomes 0 instead of wrapping to
      // a huge number.
      const i64 delta = static_cast<i64>(times[WHICH]) - static_cast<i64>(MiscNow());
      left = static_cast<i32>(std::clamp<i64>(delta, 0, INT32_MAX));
    }
  }
  s.Push<i32>(left);
  return SCRIPT_CONTINUE;
}

i32 ObjPlaySound(TScriptStack& s, const void*) {
  const std::string sound = NativePopText(s);
  if (CVXScriptObj* object = MiscSelf(s.PopRef(), "Obj::PlaySound")) object->PlaySound(sound.c_str());
  return SCRIPT_CONTINUE;
}

// ---- debug output

bool MiscInDebug(const CVXScriptObj* object) { return object && object->DebugMark == g_ObjDebugGeneration; }

// Prints only for an object whose mark equals the current generation; null prints nothing. Callers
// build the text before this test, so it costs time even when nothing is shown.
void MiscPrint(const CVXScriptObj* object, const std::string& text) {
  if (MiscInDebug(object)) g_NotificationParts->PrintConsole(text);
}

i32 ObjPrText(TScriptStack& s, const void*) {
  const std::string text = NativePopText(s);
  MiscPrint(MiscSelf(s.PopRef(), "Obj::pr"), text);
  return SCRIPT_CONTINUE;
}

i32 ObjPrInt(TScriptStack& s, const void*) {
  const i32 value = s.Pop<i32>();
  MiscPrint(MiscSelf(s.PopRef(), "Obj::pr"), std::to_string(value));
  return SCRIPT_CONTINUE;
}

i32 ObjPrObj(TScriptStack& s, const void*) {
  // Popped in a statement of its own because C++ does not fix the order in which call arguments
  // are evaluated, and this reference must leave the stack before the object's. It is never
  // resolved, so a reference to an object that is gone can be printed too.
  const TScriptObjRef other = s.PopRef();
  MiscPrint(MiscSelf(s.PopRef(), "Obj::pr"), "(h:" + std::to_string(static_cast<i32>(other.handle)) +
                                                 ",o:" + std::to_string(static_cast<i32>(other.offset)) + ")");
  return SCRIPT_CONTINUE;
}

i32 ObjSetDebug(TScriptStack& s, const void*) {
  const bool on = s.PopBool();
  if (CVXScriptObj* object = MiscSelf(s.PopRef(), "Obj::SetDebug")) object->SetDebug(on);
  return SCRIPT_CONTINUE;
}

i32 ObjGetDebug(TScriptStack& s, const void*) {
  s.PushBool(MiscInDebug(MiscSelf(s.PopRef(), "Obj::GetDebug")));
  return SCRIPT_CONTINUE;
}

i32 ClearDebug(TScriptStack&, const void*) {
  // Switches debugging off for all marked objects without visiting them: a mark of 4 no longer
  // matches once the generation is 5.
  ++g_ObjDebugGeneration;
  return SCRIPT_CONTINUE;
}

// Keeps the first registration error in the tables' state. Later errors do not replace it, and the
// remaining registrations still run.
void MiscCheck(CScriptVM& vm, TErrorId err) {
  if (err && !vm.GetTables().state) vm.GetTables().state = err;
}

}  // namespace

// Fetches the animation that a sleeping ObjPlayAnim call asked for, straight from the stack of the
// slot 0 script. A request is handed out once. Use anim and dir only when the result is true,
// since anim may be written even on false.
bool TakePlayAnimRequest(CVXScriptObj& object, i32& anim, TPoint& dir) {
  const TScriptThreadRecord* record = object.GetThreadData(0);
  const CInterpreter* interpreter = record ? record->interpreter.get() : nullptr;
  // The call waits with its arguments and the first-call flag on top.
  if (!interpreter || interpreter->GetPendingOffset() < 0 || interpreter->GetStackOffset() < MISC_PLAYANIM_ARGS + 1) {
    // The size test also covers the address below: stepping back over the flag byte and the
    // arguments cannot go under the stack's base.
    return false;
  }
  // The waiting call's arguments are the interpreter's own stack memory.
  u8* args = const_cast<u8*>(interpreter->GetStackBase()) + interpreter->GetStackOffset() - 1 - MISC_PLAYANIM_ARGS;
  anim = NativeIntAt(args + MISC_PLAYANIM_ANIM);
  // Negative means that the request was already taken, or that the script passed 0 as its number.
  if (anim < 0) return false;
  dir = NativePointAt(args + MISC_PLAYANIM_DIR);
  // Marks the request as taken, so asking again during the same wait does not start the animation
  // twice. The argument bytes stay in place because the second ObjPlayAnim call still has to drop
  // them.
  const i32 used = -1;
  std::memcpy(args + MISC_PLAYANIM_ANIM, &used, 4);
  return true;
}

// Each parameter list must mirror the pops of its native, read backwards; change both together.
// Names may repeat with different parameters, as with Obj::Deselect and Obj::pr.
void RegisterObjMiscNatives(CScriptVM& vm) {
  MiscCheck(vm, vm.RegisterFunction(ObjIsInGroup, "Obj::IsInGroup", MISC_BOOL, {MISC_OBJ, MISC_STR}));
  MiscCheck(vm, vm.RegisterFunction(ObjAddToGroup, "Obj::AddToGroup", MISC_VOID, {MISC_OBJ, MISC_STR}));
  MiscCheck(vm, vm.RegisterFunction(ObjRemoveFromGroup, "Obj::RemoveFromGroup", MISC_VOID, {MISC_OBJ, MISC_STR}));
  MiscCheck(vm, vm.RegisterFunction(ObjRemoveFromAllGroups, "Obj::RemoveFromAllGroups", MISC_VOID, {MISC_OBJ}));
  MiscCheck(vm, vm.RegisterFunction(ObjSetName, "Obj::SetName", MISC_VOID, {MISC_OBJ, MISC_STR}));

  MiscCheck(vm, vm.RegisterFunction(ObjSelect, "Obj::Select", MISC_VOID, {MISC_OBJ, MISC_INT}));
  MiscCheck(vm, vm.RegisterFunction(ObjDeselectOf, "Obj::Deselect", MISC_VOID, {MISC_OBJ, MISC_INT}));
  MiscCheck(vm, vm.RegisterFunction(ObjDeselect, "Obj::Deselect", MISC_VOID, {MISC_OBJ}));
  MiscCheck(vm, vm.RegisterFunction(ClearSelection, "ClearSelection", MISC_VOID, {MISC_INT}));
  MiscCheck(vm, vm.RegisterFunction(GetSelection, "_GetSelection", SCRIPT_TYPE_OBJLIST, {}));

  // ObjPlayAnim is the one native here that asks for the current interpreter, and the one wrapped
  // in ScriptReadsCurrent.
  MiscCheck(vm, vm.RegisterLatentFunction(ScriptReadsCurrent<ObjPlayAnim>, "Obj::PlayAnim", 0, MISC_VOID,
                                          {MISC_OBJ, MISC_INT, MISC_POINT}));
  MiscCheck(vm,
            vm.RegisterFunction(ObjStartAnim<false>, "Obj::StartAnim", MISC_VOID, {MISC_OBJ, MISC_INT, MISC_POINT}));
  MiscCheck(vm, vm.RegisterFunction(ObjStartAnim<true>, "Obj::StartDelayedAnim", MISC_VOID,
                                    {MISC_OBJ, MISC_INT, MISC_POINT, MISC_INT}));
  MiscCheck(vm, vm.RegisterFunction(ObjGetAnim, "Obj::GetAnim", MISC_INT, {MISC_OBJ}));
  MiscCheck(vm, vm.RegisterFunction(ObjGetAnimTime, "Obj::GetAnimTime", MISC_INT, {MISC_OBJ, MISC_INT}));
  // The template's text is what reports show, so it should stay equal to the registered name; the
  // number picks the entry of the animation times.
  MiscCheck(vm, vm.RegisterFunction(ObjTimeToAnim<"Obj::TimeToActionMoment", 2>, "Obj::TimeToActionMoment", MISC_INT,
                                    {MISC_OBJ}));
  MiscCheck(vm, vm.RegisterFunction(ObjTimeToAnim<"Obj::TimeToAnimFinish", 3>, "Obj::TimeToAnimFinish", MISC_INT,
                                    {MISC_OBJ}));
  MiscCheck(vm, vm.RegisterFunction(ObjPlaySound, "Obj::PlaySound", MISC_VOID, {MISC_OBJ, MISC_STR}));

  MiscCheck(vm, vm.RegisterFunction(ObjPrText, "Obj::pr", MISC_VOID, {MISC_OBJ, MISC_STR}));
  MiscCheck(vm, vm.RegisterFunction(ObjPrInt, "Obj::pr", MISC_VOID, {MISC_OBJ, MISC_INT}));
  MiscCheck(vm, vm.RegisterFunction(ObjPrObj, "Obj::pr", MISC_VOID, {MISC_OBJ, MISC_OBJ}));
  MiscCheck(vm, vm.RegisterFunction(ObjSetDebug, "Obj::SetDebug", MISC_VOID, {MISC_OBJ, MISC_BOOL}));
  MiscCheck(vm, vm.RegisterFunction(ObjGetDebug, "Obj::GetDebug", MISC_BOOL, {MISC_OBJ}));
  MiscCheck(vm, vm.RegisterFunction(ClearDebug, "ClearDebug", MISC_VOID, {}));

  RegisterPlaceNatives(vm);
}
