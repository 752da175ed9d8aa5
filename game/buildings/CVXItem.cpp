/*
 * Runs the items that script objects carry: an item points to its type, counts its remaining uses
 * and has one slot per script kind for the handle of a running script. The die and remove kinds
 * run to their end through the script registry; the other kinds run as threads, each on its own
 * CVXItemScript. Script and item refer to each other by handle, and the link holds while the
 * item's slot for the kind names that script. When a script ends, OnScriptEnd deletes it and its
 * destructor frees the slot, so the kind can start again. The use-item command and the objects'
 * service go through the same starters.
 */
#include "game/buildings/CVXItem.h"

#include <cstdio>

#include "engine/core/CVXClassRegistry.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/WorldLoadState.h"
#include "engine/world/WorldServices.h"
#include "game/commands/CVXCmdBase.h"
#include "game/objects/CVXScriptObj.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

TService<IVXItemView> g_ItemView;

namespace {

// The position is the kind number. It also indexes the prototypes, the XML attribute names and an
// item's slots, so these tables must keep one order.
constexpr const char* ITEM_KIND_NAMES[ITEM_SCRIPT_KINDS] = {
    "Use", "Location", "Object", "Kill", "Die", "AttachedKill", "AttachedDie", "Equip", "Remove",
};
// The parameters after the owner must match, in number and order, what the kind's starter hands to
// StartThreaded: for kind 5 that is attached, then victim.
constexpr const char* ITEM_PROTOTYPES[ITEM_SCRIPT_KINDS] = {
    "void, Obj owner",
    "void, Obj owner, point target",
    "void, Obj owner, Obj target",
    "void, Obj owner, Obj victim",
    "void, Obj owner",
    "void, Obj owner, Obj attached, Obj victim",
    "void, Obj owner, Obj attached",
    "void, Obj owner",
    "void, Obj owner",
};

// The live item scripts, newest first.
CVXItemScript* g_FirstLiveItemScript = nullptr;

// An object value (handle, offset 0) as a script argument.
TScriptArg ItemObjectArg(THandle handle) {
  u8 value[SCRIPT_REF_SIZE];
  ScriptRefWrite(value, TScriptObjRef{handle, 0});
  return TScriptArg::Bytes(value, sizeof value);
}

// A null text selects the number, so the format must hold the one conversion that fits the value
// passed.
void ItemDumpLine(CFile& file, const char* format, const char* text, i32 number) {
  char line[320];
  const int length =
      text ? std::snprintf(line, sizeof(line), format, text) : std::snprintf(line, sizeof(line), format, number);
  if (length <= 0) return;
  // snprintf answers the length the full text would have had. A line of 400 characters is
  // therefore cut to the 319 that stand in the buffer before its closing zero.
  u32 done = 0;
  (void)file.Write(line, static_cast<u32>(length < static_cast<int>(sizeof(line)) ? length : sizeof(line) - 1), &done);
}

// Tests for PersistObject that accept an object just when it casts to the class the field needs.
bool ItemScriptFits(CVXPersistent* object) { return ObjectCast<CVXItemScript>(object) != nullptr; }
bool ItemOwnerFits(CVXPersistent* object) { return ObjectCast<CVXScriptObj>(object) != nullptr; }

}  // namespace

const char* CVXItemScript::GetKindName(i32 kind) {
  return kind >= 0 && kind < ITEM_SCRIPT_KINDS ? ITEM_KIND_NAMES[kind] : "!error!";
}

const char* CVXItemScript::GetPrototype(i32 kind) {
  return kind >= 0 && kind < ITEM_SCRIPT_KINDS ? ITEM_PROTOTYPES[kind] : "!error!";
}

// ------------------------------------------------------------ the item

CVXItem::CVXItem() {
  // The array has no initialiser in the class, and none is what marks a slot as free. The other
  // constructor delegates here and so starts with the same empty slots.
  for (THandle& script : runningScripts) script = HANDLE_NONE;
}

CVXItem::CVXItem(TVXItemType* itemType, bool allocateHandle) : CVXItem() {
  type = itemType;
  // The item counts down its own copy; the type's number stays as it was read.
  useCount = type ? type->usecount : 0;
  if (allocateHandle) (void)HandleAllocSync(&handle, this);
}

// The item leaves its carrier before its scripts end. A negative index means that the carrier does
// not list it, and then there is nothing to remove.
CVXItem::~CVXItem() {
  if (owner) {
    CVXScriptObj* carrier = owner;
    const i32 index = carrier->GetItemIndex(this);
    if (index >= 0) (void)carrier->RemoveItem(index, false);
    owner = nullptr;
  }
  // Must run while the handle is still valid: KillScripts skips a script whose GetItem does not
  // lead back to this item, and GetItem looks the item up by its handle.
  KillScripts();
  // The handle goes with CHandleObject.
}

CVXItem* CVXItem::CreateByName(const std::string& id) {
  TVXItemType* type = FindItemTypeAnywhere(id);
  return type ? new CVXItem(type, true) : nullptr;
}

CVXItem* CVXItem::FromHandle(THandle itemHandle) {
  // A handle may name an object of another class; the cast turns that case into null.
  return itemHandle == HANDLE_NONE ? nullptr : ObjectCast<CVXItem>(HandleGet(itemHandle));
}

bool CVXItem::HasScript(i32 kind) const { return type && type->HasCompiled(kind); }

// Tests the text, not whether it compiled. NotCompiled does that afterwards, so no text or a busy
// slot gives ERR_UNKNOWN, while a text that failed to compile gives ERR_NOTFOUND.
bool CVXItem::MayStart(i32 kind, bool threaded) const {
  if (!type || type->scripts[kind].empty()) return false;
  // There is one slot per kind, so a second thread of the same kind has to wait until the first
  // one's destructor clears it.
  if (threaded && runningScripts[kind] != HANDLE_NONE) return false;
  return true;
}

// A text that did not compile has no script of its own under the kind's name
// (an older load's may still stand there): nothing starts.
TErrorId CVXItem::NotCompiled(i32 kind) const { return type->HasCompiled(kind) ? nullptr : ERR_NOTFOUND; }

// A missing owner does not stop the start; the script then gets the handle none as its owner
// argument.
THandle CVXItem::CarrierHandle() const {
  if (owner) return owner->handle;
  CLog& log = GetLog();
  if (log.enabled) log.PrintLine("Using Item without owner");
  return HANDLE_NONE;
}

// Needs a type, which MayStart has ensured. The sound needs an owner as well, the blink does not.
void CVXItem::AfterStart() {
  if (owner && !type->sound.empty()) owner->PlaySound(type->sound.c_str());
  g_ItemView->StartBlink(*this);
}

TErrorId CVXItem::StartThreaded(i32 kind, std::initializer_list<TScriptArg> extra) {
  if (!MayStart(kind, true)) return ERR_UNKNOWN;
  if (TErrorId err = NotCompiled(kind)) return err;
  // The carrier takes the first place, which leaves three for extra. The longest list passed here
  // has two, from OnAttachedKill.
  TScriptArg args[4];
  u32 count = 0;
  args[count++] = ItemObjectArg(CarrierHandle());
  for (const TScriptArg& arg : extra) args[count++] = arg;
  // The constructor writes the script's handle into the slot, so the kind counts as running even
  // before StartScriptV is called.
  auto* script = new CVXItemScript(*this, kind, WorldSyncManager(nullptr));
  // CompileScripts stored the script under a name from the same function; kind and id must give
  // the same text on both sides.
  const std::string name = ItemScriptName(kind, type->id);
  const TErrorId err =
      script->StartScriptV(0, name.c_str(), 0, ITEM_SCRIPT_INTERVAL, std::span<const TScriptArg>(args, count));
  if (err) {
    // Nothing runs: the item script goes at once and the slot is free again.
    delete script;
    return err;
  }
  AfterStart();
  return nullptr;
}

TErrorId CVXItem::RunAtOnce(i32 kind) {
  // Takes no slot and makes no CVXItemScript, so the test for a running script is left out.
  if (!MayStart(kind, false)) return ERR_UNKNOWN;
  if (TErrorId err = NotCompiled(kind)) return err;
  const TScriptArg carrier = ItemObjectArg(CarrierHandle());
  const std::string name = ItemScriptName(kind, type->id);
  const TErrorId err = g_ScriptRegistry ? g_ScriptRegistry->Run(name.c_str(), {carrier}) : ERR_NOTFOUND;
  // The script may have destroyed its own item: nothing of it is touched then.
  if (FromHandle(handle) != this) return err;
  AfterStart();
  return err;
}

// The starters fix the kind number and the arguments that follow the carrier. OnDie and OnRemove
// go through RunAtOnce, so their scripts are over when the call returns.
TErrorId CVXItem::Use() { return StartThreaded(0, {}); }

TErrorId CVXItem::UseAt(i32 x, i32 y) { return StartThreaded(1, {TScriptArg::Point(TScriptPoint{x, y})}); }

TErrorId CVXItem::UseOn(THandle target) { return StartThreaded(2, {ItemObjectArg(target)}); }

TErrorId CVXItem::OnKill(THandle victim) { return StartThreaded(3, {ItemObjectArg(victim)}); }

TErrorId CVXItem::OnDie() { return RunAtOnce(4); }

TErrorId CVXItem::OnAttachedKill(THandle attached, THandle victim) {
  return StartThreaded(5, {ItemObjectArg(attached), ItemObjectArg(victim)});
}

TErrorId CVXItem::OnAttachedDie(THandle attached) { return StartThreaded(6, {ItemObjectArg(attached)}); }

TErrorId CVXItem::OnEquip() { return StartThreaded(7, {}); }

TErrorId CVXItem::OnRemove() { return RunAtOnce(8); }

void CVXItem::KillScripts() {
  for (i32 kind = 0; kind < ITEM_SCRIPT_KINDS; ++kind) {
    auto* script =
        ObjectCast<CVXItemScript>(runningScripts[kind] == HANDLE_NONE ? nullptr : HandleGet(runningScripts[kind]));
    // The slot's handle must lead to an item script, and that script's item and kind must lead
    // back to this slot; anything else is left alone.
    if (!script || script->GetItem() != this) continue;
    // The script whose slice runs now goes on to its end.
    if (g_CurrentScriptable == script) continue;
    // Its end handler destroys it, which frees the slot.
    (void)script->KillThread(0, 1, 0);
  }
}

// After an answer of false the item is gone and the caller must drop its pointer. With n = 1, a
// count of 3 becomes 2 and the item stays; a count of 1 becomes 0 and it goes.
bool CVXItem::Used(i32 n) {
  useCount -= n;
  if (useCount > 0) return true;
  delete this;
  return false;
}

// Saving and loading share these calls, so their order is the saved format.
void CVXItem::Persist(CVXPersistStream& stream) {
  CHandleObject::Persist(stream);
  // The type is saved by its id and looked up again on load, so the item files must be read
  // before. An unknown id leaves the type null, and the starters then refuse with ERR_UNKNOWN.
  std::string id = type ? type->id : std::string();
  stream.PersistString(id, "str");
  if (stream.loading) type = FindItemTypeAnywhere(id);
  stream.PersistInt(useCount, "usecount");
  // A save writes the scripts in any case. A load at version 102 still reads the nine handles but
  // expects no objects after them; from 103 on it reads both.
  const bool withScripts = !stream.loading || g_SavedGameVersion >= ITEM_SCRIPTS_SAVE_VERSION;
  for (i32 kind = 0; kind < ITEM_SCRIPT_KINDS; ++kind) {
    // A slot names a live script of this item, or none: never a handle the
    // load could not follow.
    if (!stream.loading && runningScripts[kind] != HANDLE_NONE) {
      auto* running = ObjectCast<CVXItemScript>(HandleGet(runningScripts[kind]));
      if (!running || running->GetItem() != this) runningScripts[kind] = HANDLE_NONE;
    }
    stream.PersistUShort(runningScripts[kind], "script");
    if (!withScripts) {
      // An older save names scripts it does not carry: none runs.
      runningScripts[kind] = HANDLE_NONE;
      continue;
    }
    // A free slot has no object behind it, when saving as when loading, so both sides skip the
    // same PersistObject call.
    if (runningScripts[kind] == HANDLE_NONE) continue;
    CVXPersistent* saved = stream.loading ? nullptr : HandleGet(runningScripts[kind]);
    CVXPersistent* read = stream.PersistObject(saved, "itemscript", &ItemScriptFits);
    if (!stream.loading) continue;
    // The script must be the one the slot names, and run this kind of this item.
    auto* script = ObjectCast<CVXItemScript>(read);
    if (!script || script->handle != runningScripts[kind] || script->item != handle || script->kind != kind) {
      ThrowPersistError(ERR_INVALIDFORMAT);
    }
  }
  CVXPersistent* ownerRead = stream.PersistObject(owner, "owner", &ItemOwnerFits);
  if (stream.loading) owner = ObjectCast<CVXScriptObj>(ownerRead);
}

void CVXItem::Dump(CFile& file) {
  CHandleObject::Dump(file);
  ItemDumpLine(file, "type=%s\n", type ? type->id.c_str() : "(none)", 0);
  ItemDumpLine(file, "owner handle=%d\n", nullptr, owner ? owner->handle : HANDLE_NONE);
  ItemDumpLine(file, "usecount=%d\n", nullptr, useCount);
}

// ------------------------------------------------------------ item scripts

CVXItemScript::CVXItemScript() = default;

// The item is kept as a handle, so a script that outlives its item finds null instead of a dead
// pointer.
CVXItemScript::CVXItemScript(CVXItem& owner, i32 scriptKind, ThreadManager* timerManager)
    : CVXScriptable(timerManager, THandleKind::SYNC, true), item(owner.handle), kind(scriptKind) {
  // From here GetItem answers: it needs the slot to name this script.
  owner.runningScripts[kind] = handle;
  JoinLive();
  // StartThreaded uses slot 0 alone, and Persist refuses a loaded script with another maximum.
  SetMaxScripts(1);
}

CVXItemScript::~CVXItemScript() {
  // The slot is cleared just when it still names this script; one that has passed to another
  // script stays as it is.
  if (CVXItem* owner = GetItem(); owner && owner->runningScripts[kind] == handle) {
    owner->runningScripts[kind] = HANDLE_NONE;
  }
  LeaveLive();
}

CVXItem* CVXItemScript::GetItem() const {
  CVXItem* owner = CVXItem::FromHandle(item);
  // The range test must come before the slot is read, since kind is the index into the array.
  return owner && kind >= 0 && kind < ITEM_SCRIPT_KINDS && owner->runningScripts[kind] == handle ? owner : nullptr;
}

void CVXItemScript::Persist(CVXPersistStream& stream) {
  CVXScriptable::Persist(stream);
  stream.PersistUShort(item, "item");
  stream.PersistInt(kind, "type");
  if (!stream.loading) return;
  // Kinds 4 and 8 run at once without a CVXItemScript, so a saved one of these kinds cannot be
  // valid.
  if (kind < 0 || kind >= ITEM_SCRIPT_KINDS || kind == 4 || kind == 8 || GetMaxScripts() != 1) {
    ThrowPersistError(ERR_INVALIDFORMAT);
  }
  // The list is not saved and the blank constructor does not join it; a loaded script enters once
  // its values have passed.
  JoinLive();
}

void CVXItemScript::Dump(CFile& file) {
  CHandleObject::Dump(file);
  char line[96];
  // The fixed text has 27 characters and a number at most 11, together 49, so the length needs no
  // cut here.
  const int length = std::snprintf(line, sizeof(line), "item handle=%d, script type=%d\n", static_cast<int>(item),
                                   static_cast<int>(kind));
  u32 done = 0;
  if (length > 0) (void)file.Write(line, static_cast<u32>(length), &done);
}

int CVXItemScript::OnScriptEnd(i32 slot, i32 stopped) {
  (void)slot, (void)stopped;
  // A normal end and a stop both come to this delete, which frees the item's slot and leaves the
  // live list. Nothing of the object may be used after it.
  delete this;
  return 0;
}

void CVXItemScript::JoinLive() {
  // Joining twice would make the first entry its own successor, and a walk through the list would
  // not end.
  if (live) return;
  live = true;
  prev = nullptr;
  next = g_FirstLiveItemScript;
  if (next) next->prev = this;
  g_FirstLiveItemScript = this;
}

void CVXItemScript::LeaveLive() {
  // A blank object that never joined has null links; unlinking it would set the head to null and
  // lose the whole list.
  if (!live) return;
  live = false;
  // Without a predecessor this script is the head, so the head moves on to the next one.
  if (prev)
    prev->next = next;
  else
    g_FirstLiveItemScript = next;
  if (next) next->prev = prev;
  prev = next = nullptr;
}

CVXItemScript* CVXItemScript::FirstLive() { return g_FirstLiveItemScript; }

CVXItemScript* CurrentItemScript() { return ObjectCast<CVXItemScript>(g_CurrentScriptable); }

void RegisterItemClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXItem::CLASS_ID, &MakeBlank<CVXItem>);
  (void)registry.RegisterByName(CVXItemScript::CLASS_ID, &MakeBlank<CVXItemScript>);
}

// ------------------------------------------------------------ loading the files

TErrorId LoadStandardItems() { return g_ItemTypes.Load(ITEMS_STANDARD_PATH); }

TErrorId LoadCustomItems() {
  const TErrorId err = g_CustomItemTypes.Load(ITEMS_CUSTOM_PATH);
  // Needs the standard items loaded before, or every custom type counts as new. It runs after a
  // failed load too, because the types closed before the error stay listed.
  g_CustomItemTypes.MarkNewTypes(g_ItemTypes);
  return err;
}

// ------------------------------------------------------------ the use-item command

TErrorId ExecuteUseItem(const CVXCmdUseItem& command) {
  CLog& log = GetLog();
  CVXItem* item = CVXItem::FromHandle(command.item);
  if (!item) {
    if (log.enabled) log.PrintLine("No such Item!!!!");
    return ERR_NOTFOUND;
  }
  // A command from the network may name any handle: only the carrier's
  // owner uses an item.
  CVXScriptObj* carrier = item->GetOwner();
  // An item without an owner is refused in the same way as one carried for another player.
  if (!carrier || carrier->GetPlayerIndex() != command.player) {
    if (log.enabled) log.PrintLine("Item use refused: the item is not the player's");
    return ERR_BADPARAMS;
  }
  const THandle carrierHandle = carrier->handle;
  TErrorId err = nullptr;
  // The choice depends on what the type has, not on how the start goes: a use script that is still
  // running gives ERR_UNKNOWN, and the object script is not tried. With both an object and a
  // location script, the object script runs and x and y go unused.
  if (item->HasScript(0)) {
    err = item->Use();
  } else if (item->HasScript(2)) {
    err = item->UseOn(command.handle);
  } else if (item->HasScript(1)) {
    err = item->UseAt(command.x, command.y);
  } else {
    if (log.enabled) log.PrintLine("CAN'T RUN SCRIPT FOR THIS ITEM");
    return ERR_UNKNOWN;
  }
  // A script run at once may have ended the carrier: look it up again.
  if (!err) {
    auto* shown = ObjectCast<CVXScriptObj>(HandleGet(carrierHandle));
    if (shown && (shown->dwFlags & MAPOBJ_RESTRICTED)) shown->SetVisible(true);
  }
  return err;
}

// ------------------------------------------------------------ the objects' items

CVXItem* CVXItemsService::CreateByName(const std::string& typeId) { return CVXItem::CreateByName(typeId); }

void CVXItemsService::Destroy(CVXItem* item) { delete item; }

THandle CVXItemsService::Handle(const CVXItem& item) { return item.handle; }

CVXScriptObj* CVXItemsService::Owner(const CVXItem& item) { return item.GetOwner(); }

// Sets the item's pointer and nothing else; the carrier's own list is not changed here.
void CVXItemsService::SetOwner(CVXItem& item, CVXScriptObj* owner) { item.SetOwner(owner); }

std::string CVXItemsService::TypeId(const CVXItem& item) { return item.GetType() ? item.GetType()->id : std::string(); }

bool CVXItemsService::IsImportant(const CVXItem& item) { return item.GetType() && item.GetType()->important; }

bool CVXItemsService::Bonus(const CVXItem& item, TVXItemBonus& out) {
  // On false, out keeps what the caller had in it.
  if (!item.GetType()) return false;
  out = item.GetType()->bonus;
  return true;
}

bool CVXItemsService::HasScript(const CVXItem& item, EItemScript kind) {
  // The enumeration's values serve as kind numbers unchanged, so they must follow the order of
  // ITEM_KIND_NAMES.
  return item.HasScript(static_cast<i32>(kind));
}

// What first means depends on the kind: the target, the victim or the attached object. Second is
// read for ATTACHED_KILL alone, as the victim.
TErrorId CVXItemsService::Start(CVXItem& item, EItemScript kind, THandle first, THandle second) {
  switch (kind) {
    case EItemScript::USE:
      return item.Use();
    case EItemScript::LOCATION:
      return ERR_BADPARAMS;  // a location comes only from Item::Use and the command
    case EItemScript::OBJECT:
      return item.UseOn(first);
    case EItemScript::KILL:
      return item.OnKill(first);
    case EItemScript::DIE:
      return item.OnDie();
    case EItemScript::ATTACHED_KILL:
      return item.OnAttachedKill(first, second);
    case EItemScript::ATTACHED_DIE:
      return item.OnAttachedDie(first);
    case EItemScript::EQUIP:
      return item.OnEquip();
    case EItemScript::REMOVE:
      return item.OnRemove();
  }
  return ERR_BADPARAMS;
}

void CVXItemsService::KillScripts(CVXItem& item) { item.KillScripts(); }

CVXPersistent* CVXItemsService::AsPersistent(CVXItem* item) { return item; }

CVXItem* CVXItemsService::FromPersistent(CVXPersistent* object) { return ObjectCast<CVXItem>(object); }

CVXItem* CVXItemsService::FromHandle(THandle handle) { return CVXItem::FromHandle(handle); }

void CVXItemsService::FreeHandle(CVXItem& item) {
  // Its scripts find it by its handle: none may run on without it.
  item.KillScripts();
  HandleFree(item.handle);
  // Tells RenewHandle that there is no old handle left to free.
  item.handle = HANDLE_NONE;
}

void CVXItemsService::RenewHandle(CVXItem& item) {
  if (item.handle != HANDLE_NONE) HandleFree(item.handle);
  (void)HandleAllocSync(&item.handle, &item);
}
