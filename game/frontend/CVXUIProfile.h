#pragma once

#include <string>
#include <vector>

#include "game/frontend/CVXUIMenu.h"
#include "game/modes/ProfileFolders.h"

inline constexpr char PROFILE_MENU_INI[] = "menuini/profile.ini";
// The longest name the name field takes (characters).
inline constexpr u32 PROFILE_NAME_LIMIT = 256;

// Controls of the profile page's template.
enum TProfilePageId : u32 {
  PROFILEPAGE_NEW = 4097,
  PROFILEPAGE_RENAME = 4098,
  PROFILEPAGE_DELETE = 4099,
  PROFILEPAGE_CHOOSE = 4100,
  PROFILEPAGE_NAME = 4113,
  PROFILEPAGE_LIST = 4117,
  PROFILEPAGE_SUMMARY = 4119,
  PROFILEPAGE_EDIT_FRAME = 4352,
  PROFILEPAGE_EDIT = 4353,
  PROFILEPAGE_TITLE_BACK = 8208,
  PROFILEPAGE_CLOSE = 51728,
};

// The page on which the player picks, creates, renames and deletes player
// profiles and sees the summary of the one selected. It keeps its own list
// of the profiles on disk; the one chosen leaves the list and becomes the
// profile of the run, and the main menu comes back. Names are edited in
// place over their list entry (";" refused); renames and deletions act on
// disk at once. Closing the page names the current profile in
// "profiles/profiles.ini".
class CVXUIProfile : public CVXUIMenu {
  ZV_CLASS(CVXUIProfile, CVXUIMenu)

 public:
  CVXUIProfile() = default;
  ~CVXUIProfile() override;

  // Scans "profiles/", reads the template and selects the current profile
  // (else the first).
  [[nodiscard]] TErrorId LoadMenuIni() override;
  void Open() override;
  i32 OnMessage(TMessage* msg) override;
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  // Refills the list with the profiles' names, then RefreshInfo.
  void FillList();
  // Takes the list's selection, shows that profile's summary and sets the
  // buttons.
  void RefreshInfo();
  // Opens the name field over the selected entry with its name.
  void BeginEdit();
  // Closes an open edit; with text, the field's text without the spaces at
  // either end. False when no edit was open.
  bool EndEdit(std::string* text);
  // Closes an open edit and acts on its name: the edited profile is renamed,
  // a new entry becomes a new profile; an empty name does neither and the
  // last profile is selected. False when no edit was open.
  bool CommitEdit();
  // The selected profile becomes the current one and the main menu comes
  // back; nothing without a selection.
  void Choose();

  const TVXProfileList& GetProfiles() const { return profiles; }
  i32 GetSelected() const { return selected; }
  bool IsEditing() const { return editOpen; }

 private:
  void Select(i32 index);
  // Escape in the name field: the edit is dropped.
  void DropEdit();
  void NewProfile();
  void DeleteSelected();
  // Hides the page and asks before a profile goes with all its saved games.
  void AskDelete();
  void PlaceTitleBack();

  TVXProfileList profiles;
  CWindow* savedFocus{nullptr};
  i32 selected{-1};
  bool editOpen{false};
  i32 question{0};  // the open question's id (Delete), 0 without one
  // The summary lines the list 4119 shows.
  std::vector<std::string> summaryLines;
  // The name field's text (with its terminator).
  char16_t nameBuffer[PROFILE_NAME_LIMIT + 1] = {};
};
