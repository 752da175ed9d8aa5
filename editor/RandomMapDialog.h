#pragma once

#include <string>
#include <vector>

#include "zovm/ui/CUIIniDialog.h"

class TVXRandomMapSettings;

// The editor's random map dialog: a template, a size, a season, eight player
// slots and the twelve content switches become a request that replaces the
// edited map by a generated one.

inline constexpr char RANDOM_MAP_DIALOG_INI[] = "editorini/RandomMap.ini";

enum TRandomMapDlgId : u32 {
  RMDLG_SIZE = 0x1001001,
  RMDLG_TEMPLATE = 0x1001002,
  RMDLG_SEASON = 0x1001003,
  RMDLG_PLAYERS = 0x1001004,
  RMDLG_PEOPLE_FIRST = 0x2001001,  // + slot
  RMDLG_TEAM_FIRST = 0x2002001,
  RMDLG_LABEL_FIRST = 0x2003001,
  RMDLG_SWITCH_FIRST = 0x3000001,  // + the switch's index in persisted order
  RMDLG_STRONGHOLDS = 0x3000007,
  RMDLG_STRONGHOLDS_LABEL = 0x3000107,
  RMDLG_GENERATE = 4096,
  RMDLG_CLOSE = 4097,
};
// Entries of the people box: index - 1 is the request's people.
enum TRandomMapPeopleEntry : i32 {
  RMPEOPLE_DISABLED = 0,
  RMPEOPLE_RANDOM = 5,
};
enum TRandomMapSizeEntry : i32 {
  RMSIZE_SMALL = 0,
  RMSIZE_NORMAL = 1,
  RMSIZE_HUGE = 2,
};

class CRandomMapDlg : public CUIIniDialog {
 public:
  CRandomMapDlg();
  ~CRandomMapDlg() override;

  // Loads the template, makes the controls, then Init. The template's error.
  [[nodiscard]] TErrorId Load();
  // Tables translated (once a run), boxes filled with their defaults, the
  // template list, two players, every switch checked.
  void Init();
  i32 OnMessage(TMessage* msg) override;

  // The request the controls describe (the number-of-players box is not part of it).
  TVXRandomMapSettings BuildSettings();
  // Asks, then generates and brings the editor up to date; see the source.
  void Generate();
  const std::vector<std::string>& GetTemplatePaths() const { return templatePaths; }

  // The selected entry of a combo box; -1 for none or no box.
  i32 ComboSelection(u32 id);
  void SetComboSelection(u32 id, i32 index, bool notify);

 private:
  void FillTemplates();
  std::string SelectedTemplate();
  void OnTemplateOrSizeChanged();
  void OnPlayersChanged();
  void OnPeopleChanged(u32 slot);
  // Shown or hidden; a control of a page not shown now follows its page.
  void ShowControl(u32 id, bool show);
  // Shown now, or with its page.
  bool ControlShown(u32 id);
  // No longer modal, hidden, its area repainted; kept for the next showing.
  void Finish();

  // The combo boxes' items point into these texts.
  std::vector<std::string> peopleTexts;
  std::vector<std::string> teamTexts;
  std::vector<std::string> seasonTexts;
  std::vector<std::string> sizeTexts;
  std::vector<std::string> playerCountTexts;
  std::vector<std::string> templateNames;
  std::vector<std::string> templatePaths;
  bool strongholdsRemembered = true;
};

// Makes the dialog on first use, makes it the desktop's modal window and shows it.
void ShowRandomMapDlg();
// Destroys the dialog and forgets it (the editor's interface goes).
void DestroyRandomMapDlg();
// The dialog while it exists.
CRandomMapDlg* GetRandomMapDlg();
