#pragma once
// The notes the player has been given in the running game, their saved
// section "notes" and the note script functions.

#include <map>
#include <string>

#include "game/services/Notes.h"
#include "zovm/base/SeamServices.h"

class CScriptVM;

// What the notes ask of the running game and show on this machine. The
// defaults answer while no game runs: no map, no local player, nothing shown.
class IVXNotesHost {
 public:
  virtual ~IVXNotesHost() = default;
  // The current map's name ("" without one).
  virtual std::string CurrentMapName() { return {}; }
  // Whether the game is the editor's test play of a map.
  virtual bool IsEditorTestPlay() { return false; }
  // The local player's index (0-15), -1 without one.
  virtual i32 LocalPlayer() { return -1; }
  // Whether other machines play the game in lockstep.
  virtual bool IsNetworkGame() { return false; }
  // A plain line on the game's console.
  virtual void PrintConsole(const std::string& /*text*/) {}
  // The note's animated icon on the zoom map at its place; it goes by
  // itself once the name is no longer active. Nothing when the icon does
  // not load or no zoom map is open.
  virtual void ShowMarker(const std::string& /*name*/, const CVXNote& /*note*/) {}
  // The notes dialog: refilled when open; opened (a name shows that note).
  virtual void RefreshDialog() {}
  virtual void ShowDialog(const std::string& /*name*/) {}
};
extern TService<IVXNotesHost> g_NotesHost;

// The notes given and not taken back, by name in byte order, each a copy of
// its definition as it was given.
class CVXNotesManager : public CVXPersistent {
 public:
  static constexpr i32 EXPLORE_RADIUS = 300;

  // Makes the name active with a copy of its definition (the map's set
  // first): its marker and the explored circle around it when it lies on
  // the current map, the "note added" notification, its text on the
  // console, the dialog refilled. A name without definition, or one active
  // already, changes nothing. The circle is the local player's, so it is
  // left out of a network game: the exploration is part of the state every
  // machine must hold alike.
  void GiveNote(const std::string& name);
  // Takes the name back: "note removed", the dialog refilled.
  void RemoveNote(const std::string& name);
  // Every name inactive, without notification or refill.
  void Clear() { active.clear(); }
  bool IsActive(const std::string& name) const { return active.count(name) != 0; }
  // The active note of a name, or null.
  const CVXNote* Find(const std::string& name) const;
  const std::map<std::string, CVXNote>& Active() const { return active; }

  // Section "notes": "properties" with "count", then a "note" scope per note
  // in name order ("id" and the note). A load reloads both note sets first
  // and replaces the active notes.
  void Persist(CVXPersistStream& stream) override;

 private:
  std::map<std::string, CVXNote> active;
};

// While game data is loaded (null otherwise).
extern CVXNotesManager* g_NotesManager;
void CreateNotesManager();
void DeleteNotesManager();

// The definition of a note: the current map's, else the game's, else null.
const CVXNote* FindNoteDefinition(const std::string& name);

// The markers and explored circles of the active notes on the current map,
// after the adventure moved to another map.
void RecreateNoteMarkers();

// "GiveNote", "RemoveNote", "ShowNotes", "ClearNotes", "IsNoteActive"; 0 or
// the first registration error.
i32 RegisterNoteBindings(CScriptVM& vm);
