#pragma once
// The player's notebook during a game: the notes given so far by name, the
// text of the one selected, a button that shows its place on the map; and
// the animated marks of the notes on the zoom map.

#include <memory>
#include <string>
#include <vector>

#include "engine/render/ZoomMapMarkers.h"
#include "zovm/ui/CUIIniDialog.h"

class CVXImage;
class CVXNote;

inline constexpr char NOTES_DIALOG_FILE[] = "menuini/Notes.ini";
inline constexpr u32 NOTES_CAPTION = 0x1007f;
inline constexpr u32 NOTES_SHOW = 0x1000;
inline constexpr u32 NOTES_CLOSE = 0x1001;
inline constexpr u32 NOTES_LIST = 0x1002;
inline constexpr u32 NOTES_TEXT = 0x1003;
inline constexpr u32 NOTES_NONE = 0x1010;
inline constexpr u32 NOTES_TITLE_LEFT = 30190;
inline constexpr u32 NOTES_TITLE_RIGHT = 30191;

// The notes dialog. A list item keeps its note's name by index into the
// dialog's own names (its first user value is 1 for a note of another map),
// so nothing the list holds outlives the dialog. Opening pauses a game
// without other machines; closing resumes it through the shared pause count.
class CVXUINotesDialog : public CUIIniDialog {
 public:
  explicit CVXUINotesDialog(CWindow* owner);
  ~CVXUINotesDialog() override;

  i32 OnMessage(TMessage* msg) override;
  // Caption images, focus, the list's callbacks, the notes, centred; then
  // the pause.
  void Open() override;

  // The active notes in name order; the first one selected.
  void FillList();
  // Selects the note's item; a note of the current map with a place on it
  // centres the view there and shows it on the zoom map.
  void ShowNote(const std::string& name);
  // The name of a list item, "" for none.
  std::string ItemName(i32 index) const;

 private:
  void RefreshText();

  std::vector<std::string> names;
  bool paused = false;
  // Counted in g_GameDialogOpen since it opened.
  bool counted = false;
};

// The open dialog, null when none.
extern CVXUINotesDialog* g_NotesDialog;

// Opens the dialog over the desktop unless open; a name not empty shows that
// note. The empty-selection bar's notes button and the notes key call it.
CVXUINotesDialog* ShowNotesDialog(const std::string& name);
inline CVXUINotesDialog* OpenNotesDialog(const std::string& name) { return ShowNotesDialog(name); }
// Refills the open dialog; nothing when closed.
void RefreshNotesDialog();
// Closes and deletes the open dialog.
void CloseNotesDialog();
// The title of a note: its name through the own translation table of the
// set that defines it (the game's first), else the name.
std::string GetNoteTitle(const std::string& name);
// The heading text of a note: the display name of its map (translated),
// then a blank line, then its text; just the text without a readable map.
std::string NoteDialogText(const CVXNote& note);

// An active note's icon on the zoom map at its place, its rows shown one
// after another ten times a second; it goes at its first tick after the note
// was taken back.
class CVXNoteMarker : public CVXMapMarker {
 public:
  static constexpr u32 TICK = 0x29007600;
  static constexpr u32 TICK_MS = 100;

  CVXNoteMarker(CVXZoomMap& owner, const std::string& name, std::unique_ptr<CVXImage> icon, i32 mapX, i32 mapY);
  ~CVXNoteMarker() override;
  i32 OnMessage(TMessage* msg) override;

  const std::string& NoteName() const { return noteName; }

 private:
  std::string noteName;
  std::unique_ptr<CVXImage> owned;
  i32 rows = 1;
};

// Loads the note's icon and puts its marker on the zoom map (g_ZoomMap);
// null when there is no zoom map or the icon does not load.
CVXNoteMarker* MakeNoteMarker(const std::string& name, const CVXNote& note);
