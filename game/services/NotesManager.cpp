/*
 * Keeps the notes the player currently holds, saves and loads them, and lets scripts give, remove
 * and query them. A script call pops the note's name and goes to the manager, which looks up the
 * definition, stores a copy and then tells the host to show it. Because the copies stand on their
 * own, reloading the note sets does not alter notes already given. The natives that use
 * g_NotesManager check it first, as it is null while no manager exists.
 */
#include "game/services/NotesManager.h"

#include <utility>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "game/objects/NativeKit.h"
#include "game/services/CVXNotifications.h"
#include "engine/core/TextFormat.h"
#include "zovm/base/SyncGuard.h"

TService<IVXNotesHost> g_NotesHost;
CVXNotesManager* g_NotesManager = nullptr;

namespace {

// The place's marker and the explored circle around it, for a note of the
// current map. The circle is the local player's, as the note is; other
// machines have other local players, so over the network there is none.
void ShowOnCurrentMap(const std::string& name, const CVXNote& note) {
  // The host answers "" when there is no map, so without the test for an empty mapname a note that
  // names no map would match.
  if (!note.HasLocation() || note.mapname.empty() || note.mapname != g_NotesHost->CurrentMapName()) return;
  g_NotesHost->ShowMarker(name, note);
  const i32 local = g_NotesHost->LocalPlayer();
  // The player index becomes a bit in a 32-bit mask, player 3 giving 1u << 3 = 8, which is why it
  // must lie in 0..31. The marker above is shown in network games too.
  if (g_CurrentMap && local >= 0 && local < 32 && !g_NotesHost->IsNetworkGame()) {
    g_CurrentMap->GetExploration().ExploreCircle(note.x, note.y, CVXNotesManager::EXPLORE_RADIUS, 1u << local);
  }
}

void ReportMissing(const char* function, const std::string& name) {
  // Scenario authors see the message during a test play; in other games an unknown name passes
  // silently.
  if (!g_NotesHost->IsEditorTestPlay()) return;
  std::string line;
  AppendFormat(line, "'%s': Note named '%s' not found!", function, name.c_str());
  g_NotesHost->PrintConsole(line);
}

}  // namespace

const CVXNote* FindNoteDefinition(const std::string& name) {
  if (g_MapNoteSet) {
    // A map's definition hides the game's definition of the same name.
    if (const CVXNote* note = g_MapNoteSet->Find(name)) return note;
  }
  return g_GameNoteSet ? g_GameNoteSet->Find(name) : nullptr;
}

const CVXNote* CVXNotesManager::Find(const std::string& name) const {
  const auto found = active.find(name);
  return found == active.end() ? nullptr : &found->second;
}

void CVXNotesManager::GiveNote(const std::string& name) {
  const CVXNote* definition = FindNoteDefinition(name);
  // Checked before the active test, so a name whose definition is gone is reported even if the
  // note is still held.
  if (!definition) {
    ReportMissing("GiveNote", name);
    return;
  }
  if (IsActive(name)) return;
  // The note is active before the host hears of it. A std::map keeps references to its entries
  // valid when others are inserted, so this one holds through the calls below.
  const CVXNote& note = active[name] = *definition;
  ShowOnCurrentMap(name, note);
  PostNotification("note added", "", -1, -1);
  g_NotesHost->PrintConsole(note.text);
  g_NotesHost->RefreshDialog();
}

void CVXNotesManager::RemoveNote(const std::string& name) {
  // The erase itself shows whether the name was active, so no separate lookup is needed; a name
  // that is defined but not held is reported as well.
  if (active.erase(name) == 0) {
    ReportMissing("RemoveNote", name);
    return;
  }
  PostNotification("note removed", "", -1, -1);
  g_NotesHost->RefreshDialog();
}

// One routine serves both directions: count holds the current size when saving and is overwritten
// from the stream when loading.
void CVXNotesManager::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "notes");
  i32 count = static_cast<i32>(active.size());
  {
    CVXPersistTag properties(stream, "properties");
    if (stream.loading) {
      LoadGameNoteSet();
      LoadMapNoteSet();
    }
    stream.PersistInt(count, "count");
    if (stream.loading) {
      // Has to precede the conversion to u64, which would turn -1 into a huge count. The active
      // notes are still untouched when this throws.
      if (count < 0) throw CVXPersistException(ERR_INVALIDFORMAT);
      // Each note costs at least its five lengths and numbers.
      stream.CheckCount(static_cast<u64>(count), 24);
      active.clear();
    }
  }
  if (stream.loading) {
    for (i32 n = 0; n < count; ++n) {
      CVXPersistTag tag(stream, "note");
      std::string id;
      // The id is read first because it selects the entry the note is loaded into. A repeated id
      // loads into the same entry again, so fewer notes than count may remain.
      stream.PersistString(id, "id");
      active[id].Persist(stream);
    }
    return;
  }
  for (auto& [name, note] : active) {
    CVXPersistTag tag(stream, "note");
    // PersistString takes a string it can also fill, and a map's key is const, so a copy is
    // passed.
    std::string id = name;
    stream.PersistString(id, "id");
    note.Persist(stream);
  }
}

void CreateNotesManager() {
  DeleteNotesManager();
  g_NotesManager = new CVXNotesManager();
}

void DeleteNotesManager() {
  delete g_NotesManager;
  g_NotesManager = nullptr;
}

void RecreateNoteMarkers() {
  if (!g_NotesManager) return;
  // Only the marker and the circle are repeated; the notification and the console text belong to
  // GiveNote.
  for (const auto& [name, note] : g_NotesManager->Active()) ShowOnCurrentMap(name, note);
}

namespace {

// A str argument: its text ("" for null), the script string released.
std::string PopName(TScriptStack& s) {
  TScriptStr* str = s.PopStr();
  // The text is copied before the release below, since the script string may not outlive it. A
  // null string gets length 0.
  std::string text(ScriptStrText(str), str ? ScriptStrLength(str) : 0);
  ScriptStrRelease(str);
  return text;
}

i32 GiveNoteNative(TScriptStack& s, const void*) {
  // The name is popped even when no manager exists, so the stack stays balanced.
  const std::string name = PopName(s);
  if (g_NotesManager) g_NotesManager->GiveNote(name);
  return SCRIPT_CONTINUE;
}

i32 RemoveNoteNative(TScriptStack& s, const void*) {
  const std::string name = PopName(s);
  if (g_NotesManager) g_NotesManager->RemoveNote(name);
  return SCRIPT_CONTINUE;
}

i32 ShowNotesNative(TScriptStack&, const void*) {
  g_NotesHost->ShowDialog(std::string());
  return SCRIPT_CONTINUE;
}

i32 ClearNotesNative(TScriptStack&, const void*) {
  if (g_NotesManager) g_NotesManager->Clear();
  return SCRIPT_CONTINUE;
}

i32 IsNoteActiveNative(TScriptStack& s, const void*) {
  const std::string name = PopName(s);
  // The signature promises a bool, so a value is pushed in every case: false without a manager.
  s.PushBool(g_NotesManager && g_NotesManager->IsActive(name));
  return SCRIPT_CONTINUE;
}

}  // namespace

// Each result goes through KeepFirstError separately, so a failed registration does not keep the
// following functions from being registered.
i32 RegisterNoteBindings(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&GiveNoteNative, "GiveNote", "void, str name"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&RemoveNoteNative, "RemoveNote", "void, str name"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&ShowNotesNative, "ShowNotes", "void"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&ClearNotesNative, "ClearNotes", "void"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&IsNoteActiveNative, "IsNoteActive", "bool, str name"));
  return 0;
}
