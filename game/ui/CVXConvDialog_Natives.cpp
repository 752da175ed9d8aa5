// The "Conversation" script type and the conversation script functions.
// A Conversation value is a window id: a deleted window reads as none. The
// functions that make or start a talk run its phrase scripts, which read
// their interpreter: they are registered as reading the current one.

#include <cstring>
#include <string>

#include "engine/render/CVXMapWnd.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/ScriptValues.h"
#include "game/modes/CVXBasicGame.h"
#include "game/objects/NativeKit.h"
#include "game/services/CVXConvRegistry.h"
#include "game/services/CVXEnvironment.h"
#include "game/ui/CVXConvDialog.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr u32 CONV_VALUE_SIZE = 4;
constexpr i32 RUN_POLL = 1;
constexpr char UNINITIALIZED[] = "Use of uninitialized 'Conversation' object!";

i32 ConvConstruct(TScriptStack& s, const void*) {
  s.Push<u32>(0);
  return 0;
}
i32 ConvCopy(TScriptStack& s, const void* from) {
  std::memmove(s.sp, from, CONV_VALUE_SIZE);
  s.sp += CONV_VALUE_SIZE;
  return 0;
}
i32 ConvDestroy(TScriptStack& s, const void*) {
  s.sp -= CONV_VALUE_SIZE;
  return 0;
}

// The window a Conversation variable designates by reference; the id is
// written back through SetRefId.
u32 RefId(const TScriptObjRef& ref) {
  u32 id = 0;
  if (const u8* at = ScriptRefAddress(ref, CONV_VALUE_SIZE)) std::memcpy(&id, at, CONV_VALUE_SIZE);
  return id;
}
void SetRefId(const TScriptObjRef& ref, u32 id) {
  if (u8* at = ScriptRefPlainAddress(ref, CONV_VALUE_SIZE)) std::memcpy(at, &id, CONV_VALUE_SIZE);
}

i32 ConvAssign(TScriptStack& s, const void*) {
  const u32 id = s.Pop<u32>();
  const TScriptObjRef target = s.PopRef();
  SetRefId(target, id);
  return 0;
}

i32 Sleep(i32 time) {
  *g_ScriptSleepOut = time;
  return SCRIPT_LATENT_WAIT;
}

void PushText(TScriptStack& s, const std::string& text) { s.PushStr(ScriptStrNewN(text.data(), text.size())); }

// Makes and initialises a window for the name; 0 when that fails.
u32 MakeConversation(const std::string& name) {
  const u32 id = CreateConvDialog();
  CVXConvDialog* dialog = FindConvDialog(id);
  if (!dialog) return 0;
  if (dialog->Init(name)) {
    DeleteConvDialog(id);
    return 0;
  }
  return id;
}

i32 ConvInit(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  const TScriptObjRef conv = s.PopRef();
  DeleteConvDialog(RefId(conv));
  const u32 id = MakeConversation(name);
  if (!id) NoOpReport("'Conversation::Init' : Conversation named '%s' not present!", name.c_str());
  SetRefId(conv, id);
  return SCRIPT_CONTINUE;
}

i32 ConvSetActor(TScriptStack& s, const void*) {
  const TScriptObjRef unit = s.PopRef();
  const std::string actor = NativePopText(s);
  CVXConvDialog* dialog = FindConvDialog(s.Pop<u32>());
  if (!dialog) {
    NoOpReport("%s", UNINITIALIZED);
    return SCRIPT_CONTINUE;
  }
  if (dialog->SetActor(actor, unit.handle, nullptr, nullptr)) {
    NoOpReport("Possibly invalid actor name for function 'Conversation::SetActor'");
  }
  return SCRIPT_CONTINUE;
}

i32 ConvSetDefActor(TScriptStack& s, const void*) {
  const std::string icon = NativePopText(s);
  const std::string name = NativePopText(s);
  CVXConvDialog* dialog = FindConvDialog(s.Pop<u32>());
  if (!dialog) {
    NoOpReport("%s", UNINITIALIZED);
    return SCRIPT_CONTINUE;
  }
  dialog->SetDefActor(name, icon.empty() ? nullptr : icon.c_str());
  return SCRIPT_CONTINUE;
}

i32 ActorPresent(TScriptStack& s, const void*) {
  const std::string actor = NativePopText(s);
  s.PushBool(g_RunningConv && g_RunningConv->HasBoundActor(actor));
  return SCRIPT_CONTINUE;
}

i32 ConvResult(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  PushText(s, g_Environment ? g_Environment->ReadStringS(CVXConvDialog::ReturnKey(name)) : std::string());
  return SCRIPT_CONTINUE;
}

// Deletes a finished window; starts an unfinished one when none runs.
// True when the window is gone (finished or never there).
bool RunStep(u32 id) {
  CVXConvDialog* dialog = FindConvDialog(id);
  if (!dialog) return true;
  if (dialog->IsFinished()) {
    dialog->Invalidate(nullptr, 1);
    DeleteConvDialog(id);
    return true;
  }
  if (!g_RunningConv) dialog->Start();
  return false;
}

// The reference to the variable, then the first-call flag.
i32 ConvRun(TScriptStack& s, const void*) {
  const TScriptObjRef conv = ScriptRefRead(s.sp - 1 - SCRIPT_REF_SIZE);
  const u32 id = RefId(conv);
  const bool gone = !FindConvDialog(id);
  if (gone || RunStep(id)) {
    if (gone) NoOpReport("%s", UNINITIALIZED);
    SetRefId(conv, 0);
    s.sp -= 1 + SCRIPT_REF_SIZE;
    return SCRIPT_CONTINUE;
  }
  return Sleep(RUN_POLL);
}

// The name (str), the window id as state, then the first-call flag.
i32 RunConv(TScriptStack& s, const void*) {
  const bool first = s.sp[-1] != 0;
  u8* state = s.sp - 1 - CONV_VALUE_SIZE;
  const u8* nameAt = state - SCRIPT_LINKED_SIZE;
  u32 id = 0;
  if (first) {
    u32 index = 0;
    std::memcpy(&index, nameAt, 4);
    const std::string name = ScriptStrText(ScriptStrFromIndex(index));
    id = MakeConversation(name);
    if (!id) NoOpReport("'RunConv' : Conversation named '%s' not present!", name.c_str());
    std::memcpy(state, &id, CONV_VALUE_SIZE);
    if (id) return Sleep(RUN_POLL);
  } else {
    std::memcpy(&id, state, CONV_VALUE_SIZE);
  }
  std::string result;
  if (CVXConvDialog* dialog = FindConvDialog(id)) {
    if (!dialog->IsFinished()) {
      if (!g_RunningConv) dialog->Start();
      return Sleep(RUN_POLL);
    }
    if (g_Environment) result = g_Environment->ReadStringS(CVXConvDialog::ReturnKey(dialog->Conversation().name));
    dialog->Invalidate(nullptr, 1);
    DeleteConvDialog(id);
    if (g_MapWnd) g_MapWnd->Invalidate(nullptr, 1);
  }
  s.sp -= 1 + CONV_VALUE_SIZE;
  ScriptStrRelease(s.PopStr());
  PushText(s, result);
  return SCRIPT_CONTINUE;
}

// Every name, the game's first: no length limit.
i32 ListConvs(TScriptStack& s, const void*) {
  std::string out;
  for (const CVXConvRegistry* registry : {g_GameConvRegistry, g_MapConvRegistry}) {
    if (!registry) continue;
    for (const auto& [name, path] : registry->GetEntries()) {
      if (!out.empty()) out += ' ';
      out += name;
    }
  }
  PushText(s, out);
  return SCRIPT_CONTINUE;
}

}  // namespace

// Every script-made window goes with its game; the running one goes when
// the game decides a defeat or its end.
class CVXConversationWindows : public IVXConversationWindows {
 public:
  void DestroyAll() override { DestroyAllConvDialogs(); }
  void EndRunning() override { EndRunningConversation(); }
};

// The running conversation as the units draw it.
class CVXConvActorsOfWindow : public IVXConvActors {
 public:
  bool Facing(THandle unit, TPoint& centre) override {
    if (!g_RunningConv || g_RunningConv->IsFinished() || !g_RunningConv->IsActor(unit)) return false;
    centre = g_RunningConv->ActorsCentre();
    return true;
  }
  THandle Speaker() override { return g_ConvSpeaker; }
};

i32 RegisterConversationBindings(CScriptVM& vm) {
  // The process keeps the registration: the VM may be made again, the
  // windows' end stays the same.
  static CVXConversationWindows windows;
  static const TServiceRegistration<IVXConversationWindows> registration(g_ConversationWindows, windows);
  static CVXConvActorsOfWindow actors;
  static const TServiceRegistration<IVXConvActors> actorsRegistration(g_ConvActors, actors);
  KeepFirstError(vm, vm.RegisterType("Conversation", SCRIPT_TYPE_CONVERSATION, CONV_VALUE_SIZE, ConvConstruct,
                                     ConvCopy, ConvDestroy, nullptr, nullptr));
  KeepFirstError(vm, vm.RegisterFunction(&ConvAssign, "=", SCRIPT_TYPE_VOID,
                                         {SCRIPT_TYPE_CONVERSATION | SCRIPT_TYPE_REF, SCRIPT_TYPE_CONVERSATION}));
  KeepFirstError(vm, vm.RegisterFunctionSig(&ScriptReadsCurrent<&ConvInit>, "Conversation::Init", "void, Conversation* conv, str name"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&ConvSetActor, "Conversation::SetActor",
                                            "void, Conversation conv, str actor, Unit unit"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&ConvSetDefActor, "Conversation::SetDefActor",
                                            "void, Conversation conv, str name, str icon"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&ActorPresent, "ActorPresent", "bool, str actor"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&ScriptReadsCurrent<&ConvResult>, "ConvResult", "str, str name"));
  KeepFirstError(vm, vm.RegisterLatentFunctionSig(&ScriptReadsCurrent<&ConvRun>, "Conversation::Run", 0, "void, Conversation* conv"));
  KeepFirstError(vm, vm.RegisterLatentFunctionSig(&ScriptReadsCurrent<&RunConv>, "RunConv", CONV_VALUE_SIZE, "str, str name"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&ListConvs, "_ListConvs", "str"));
  return 0;
}
