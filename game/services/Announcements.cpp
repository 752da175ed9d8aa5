/*
 * Stores the announcement texts that scripts show to everyone or to one player, and passes player
 * status calls on to g_PlayerStatus. The script functions pop their arguments in reverse order,
 * pick a set from g_AnnouncementSets and call Show or Hide on it. Hiding only marks an entry, so
 * its place in the order survives until the set is cleared. Readers ask for a range of order
 * numbers through CountVisible and CollectVisible, which lets them separate keys beginning with
 * "$", normally numbered below zero, from the rest.
 */
#include "game/services/Announcements.h"

#include <algorithm>
#include <utility>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptValues.h"
#include "game/objects/NativeKit.h"
#include "zovm/base/SyncGuard.h"

// Index 0 is the set for everyone; a player's set sits at the player's own number.
std::array<TVXAnnouncementSet, ANNOUNCEMENT_SETS> g_AnnouncementSets;
TService<IVXPlayerStatus> g_PlayerStatus;

void ClearAnnouncementSets() {
  for (TVXAnnouncementSet& set : g_AnnouncementSets) set.Clear();
}

// A known key gets the new text and becomes visible again at its old place; only a new key takes
// an order number.
void TVXAnnouncementSet::Show(const std::string& key, const std::string& value) {
  const auto found = entries.find(key);
  if (found != entries.end()) {
    found->second.hidden = 0;
    found->second.value = value;
    return;
  }
  // Both kinds of key use up the same counter: after Clear, showing "a", "$b" and "c" gives the
  // orders 1, -2 and 3.
  TVXAnnouncement& entry = entries[key];
  // Orders wrap like the 32-bit counter they are.
  entry.order = !key.empty() && key[0] == '$' ? static_cast<i32>(0u - static_cast<u32>(nextFree)) : nextFree;
  // Added as unsigned because signed overflow is undefined: 2147483647 is followed by -2147483648.
  nextFree = static_cast<i32>(static_cast<u32>(nextFree) + 1);
  entry.value = value;
}

void TVXAnnouncementSet::Hide(const std::string& key) {
  const auto found = entries.find(key);
  if (found != entries.end()) found->second.hidden = 1;
}

// Both limits are inclusive, and each comparison result adds 0 or 1.
i32 TVXAnnouncementSet::CountVisible(i32 low, i32 high) const {
  i32 count = 0;
  for (const auto& [key, entry] : entries) count += entry.hidden == 0 && entry.order >= low && entry.order <= high;
  return count;
}

// The map runs in key order, so the entries must be sorted by their order number. Negative orders
// put the newest "$" key first: -5 comes before -2. Earlier contents of `out` are dropped.
void TVXAnnouncementSet::CollectVisible(i32 low, i32 high, std::vector<std::string>& out) const {
  std::vector<const TVXAnnouncement*> shown;
  for (const auto& [key, entry] : entries) {
    if (entry.hidden == 0 && entry.order >= low && entry.order <= high) shown.push_back(&entry);
  }
  // Stable: equal orders keep the key order of the map.
  std::stable_sort(shown.begin(), shown.end(),
                   [](const TVXAnnouncement* a, const TVXAnnouncement* b) { return a->order < b->order; });
  out.clear();
  for (const TVXAnnouncement* entry : shown) out.push_back(entry->value);
}

void TVXAnnouncementSet::Clear() {
  entries.clear();
  nextFree = 1;
}

// The fields must be read in the order they are written. Hidden entries are saved too, so a later
// Show still finds their old place.
void TVXAnnouncementSet::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "announcements");
  i32 size = static_cast<i32>(entries.size());
  stream.PersistInt(size, "size");
  if (stream.loading) {
    if (size < 0) throw CVXPersistException(ERR_INVALIDFORMAT);
    // Each entry costs at least its four lengths and numbers.
    stream.CheckCount(static_cast<u64>(size), 16);
    // Cleared only after the size checks, so a negative size throws with the old entries still in
    // place.
    entries.clear();
    for (i32 n = 0; n < size; ++n) {
      std::string key;
      TVXAnnouncement entry;
      stream.PersistString(key, "key");
      stream.PersistInt(entry.order, "order");
      stream.PersistInt(entry.hidden, "hidden");
      stream.PersistString(entry.value, "value");
      entries[std::move(key)] = std::move(entry);
    }
  } else {
    for (auto& [key, entry] : entries) {
      std::string name = key;
      stream.PersistString(name, "key");
      stream.PersistInt(entry.order, "order");
      stream.PersistInt(entry.hidden, "hidden");
      stream.PersistString(entry.value, "value");
    }
  }
  // Saved so that keys first shown after a load continue the numbering instead of reusing orders.
  stream.PersistInt(nextFree, "next_free");
}

namespace {

// A str argument that may be null: the text, or nothing.
bool PopMaybeText(TScriptStack& s, std::string& text) {
  TScriptStr* str = s.PopStr();
  const bool present = str != nullptr;
  text = ScriptStrText(str);
  // Released only after the text has been copied into `text`.
  ScriptStrRelease(str);
  return present;
}

// The set of a script's player number (1-16), null for any other.
TVXAnnouncementSet* PlayerSet(i32 player) {
  // Player 0 gives null, so the functions that take a player can't reach the set for everyone.
  return player >= 1 && player < static_cast<i32>(ANNOUNCEMENT_SETS) ? &g_AnnouncementSets[static_cast<u32>(player)]
                                                                      : nullptr;
}

// The value was pushed last and is popped first. A null str doesn't stop the call, whereas hiding
// needs a key.
i32 ShowEveryone(TScriptStack& s, const void*) {
  std::string value, key;
  (void)PopMaybeText(s, value);
  (void)PopMaybeText(s, key);
  g_AnnouncementSets[0].Show(key, value);
  return SCRIPT_CONTINUE;
}

i32 HideEveryone(TScriptStack& s, const void*) {
  std::string key;
  if (PopMaybeText(s, key)) g_AnnouncementSets[0].Hide(key);
  return SCRIPT_CONTINUE;
}

i32 ShowPlayer(TScriptStack& s, const void*) {
  std::string value, key;
  (void)PopMaybeText(s, value);
  (void)PopMaybeText(s, key);
  // The player lies deepest and is popped inside the condition, so the stack is cleared even when
  // the number has no set.
  if (TVXAnnouncementSet* set = PlayerSet(s.Pop<i32>())) set->Show(key, value);
  return SCRIPT_CONTINUE;
}

i32 HidePlayer(TScriptStack& s, const void*) {
  std::string key;
  const bool present = PopMaybeText(s, key);
  // Popped before `present` is tested, so a null key doesn't leave the player number on the stack.
  TVXAnnouncementSet* set = PlayerSet(s.Pop<i32>());
  if (present && set) set->Hide(key);
  return SCRIPT_CONTINUE;
}

i32 SetStatusText(TScriptStack& s, const void*) {
  const bool important = s.PopBool();
  std::string value;
  (void)PopMaybeText(s, value);
  const i32 key = s.Pop<i32>();
  const i32 player = s.Pop<i32>();
  // Scripts count players from 1 and the status service from 0, so player 1 is passed as 0.
  g_PlayerStatus->SetStatus(player - 1, key, value, important ? 1 : 0);
  return SCRIPT_CONTINUE;
}

// The overload without a text goes to ClearStatus, with the same shift of the player number.
i32 SetStatusImportant(TScriptStack& s, const void*) {
  const bool important = s.PopBool();
  const i32 key = s.Pop<i32>();
  const i32 player = s.Pop<i32>();
  g_PlayerStatus->ClearStatus(player - 1, key, important ? 1 : 0);
  return SCRIPT_CONTINUE;
}

}  // namespace

// Each name is registered twice, told apart by its signature. The result is 0 even when a
// registration fails; errors go to KeepFirstError.
i32 RegisterAnnouncementBindings(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&ShowEveryone, "ShowAnnouncement", "void, str key, str value"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&HideEveryone, "HideAnnouncement", "void, str key"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&ShowPlayer, "ShowAnnouncement", "void, int player, str key, str value"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&HidePlayer, "HideAnnouncement", "void, int player, str key"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SetStatusText, "SetPlayerStatus",
                                            "void, int player, int key, str value, bool important"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SetStatusImportant, "SetPlayerStatus",
                                            "void, int player, int key, bool important"));
  return 0;
}
