/*
 * Moves values between the controls of the scenario page and the game and map records of
 * g_EditGame. Refresh copies the records into the controls and Apply copies them back, while
 * OnMessage decides whether a control's notice is only told as a change or also written at once.
 * Notices of controls outside tab 1 go to the labels panel, which is reloaded and saved along with
 * the page. The chosen victory condition decides what the threshold box offers, so a victory entry
 * has to be selected before the thresholds are filled.
 */
#include "editor/CUIAdvScenarioPage.h"

#include <algorithm>
#include <cstring>

#include "editor/CUIAdvExplorerDlg.h"
#include "editor/CVXEditGame.h"
#include "game/frontend/GameSetup.h"
#include "game/frontend/GameSetupLists.h"
#include "zovm/base/Strings.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"

namespace {

constexpr u32 SCENARIO_TAB = 1;

// The top byte of an id is its tab and the byte below must be zero: 0x1007002 gives tab 1 and
// passes, 0x2000000 gives tab 2 and fails.
bool IsOnScenarioTab(u32 id) { return id >> 24 == SCENARIO_TAB && (id & 0x00FF0000u) == 0; }

}  // namespace

CUIAdvScenarioPage::CUIAdvScenarioPage(CWindow* dialog, CUIAdvBrowseable* owningItem)
    : CUIAdvPropertyPage(dialog, owningItem, PAGE_APPLY_INTERVAL_MS), labels(this, SCENARIO_LABELS_BASE) {}

CUIComboBox* CUIAdvScenarioPage::Combo(u32 id) {
  return static_cast<CUIComboBox*>(GetControl(id, CUIComboBox::CLASS_ID));
}

void CUIAdvScenarioPage::Open() {
  // Refresh only selects among entries that are already in the box, so the list is filled here,
  // ahead of the base's Open.
  if (CUIComboBox* victory = Combo(SCENARIO_VICTORY)) FillGameScriptList(*victory);
  labels.UpdateControls();
  CUIAdvPropertyPage::Open();
}

void CUIAdvScenarioPage::FillThresholds(const std::string& condition, const std::string& value) {
  CUIComboBox* threshold = Combo(SCENARIO_THRESHOLD);
  if (!threshold) return;
  // A condition that offers no values leaves the box empty and disabled.
  FillConstIniList(condition, *threshold);
  const i32 count = threshold->GetList() ? threshold->GetList()->GetCount() : 0;
  if (count == 0) return;
  // A search without a match is negative and is raised to 0; the count check above makes sure that
  // entry 0 exists.
  threshold->SetCurSel(std::max(FindSetupComboData(threshold, value, true), 0), 0);
}

void CUIAdvScenarioPage::Refresh() {
  CUIAdvPropertyPage::Refresh();
  labels.Reload();
  if (g_EditGame) {
    const TVXGameData& game = g_EditGame->gameData;
    const TVXMapDescr& map = g_EditGame->mapDescr;
    WriteFieldText(SCENARIO_NAME, game.name);
    WriteFieldText(SCENARIO_AUTHOR, game.author);
    WriteFieldText(SCENARIO_DESCRIPTION, game.description);
    WriteFieldText(SCENARIO_USER_ART, map.explored);
    if (CUIComboBox* victory = Combo(SCENARIO_VICTORY)) {
      // The default condition is shown as plain text in a disabled box with nothing selected.
      // Apply reads that same state back as the default condition, so the two must be changed
      // together.
      if (game.victoryCondition == MAP_DEFAULT_VICTORY) {
        victory->ModifyStyle(UIS_DISABLED, 0, 1);
        victory->SetCurSel(-1, 0);
        if (victory->GetTextField()) {
          (void)victory->GetTextField()->SetText(TranslateText(MAP_DEFAULT_VICTORY, "editor"), 1);
        }
      } else {
        victory->ModifyStyle(0, UIS_DISABLED, 1);
        const i32 count = victory->GetList() ? victory->GetList()->GetCount() : 0;
        // A condition that the list lacks shows as the first entry, and the next Apply then stores
        // that entry.
        if (count > 0) victory->SetCurSel(std::max(FindSetupComboData(victory, game.victoryCondition, true), 0), 0);
      }
      if (victory->GetCurSel() >= 0) {
        FillThresholds(SetupComboData(victory, victory->GetCurSel()), game.victoryThreshold);
      }
    }
    WriteCheck(SCENARIO_SINGLE_ONLY, game.singleOnly);
    WriteCheck(SCENARIO_NO_FOG, map.noFog);
    WriteCheck(SCENARIO_NO_EXPLORE, map.noExplore);
  }
  // Writing the controls can raise change notices of its own; they are dropped so that showing the
  // records does not count as an edit.
  DiscardControlNotices();
}

TErrorId CUIAdvScenarioPage::Apply() {
  (void)CUIAdvPropertyPage::Apply();
  // The labels are written first; their error keeps the page dirty, the
  // rest is taken all the same.
  const TErrorId labelsError = labels.Save();
  if (!g_EditGame) return labelsError;
  TVXGameData& game = g_EditGame->gameData;
  TVXMapDescr& map = g_EditGame->mapDescr;
  (void)ReadFieldText(SCENARIO_NAME, game.name);
  (void)ReadFieldText(SCENARIO_AUTHOR, game.author);
  (void)ReadFieldText(SCENARIO_DESCRIPTION, game.description);
  (void)ReadFieldText(SCENARIO_USER_ART, map.explored);
  if (CUIComboBox* victory = Combo(SCENARIO_VICTORY)) {
    // This is the reverse of Refresh: a disabled box or an empty selection stands for the default
    // condition.
    const bool none = victory->GetCurSel() < 0 || (victory->GetStyle() & UIS_DISABLED);
    game.victoryCondition = none ? std::string(MAP_DEFAULT_VICTORY) : SetupComboData(victory, victory->GetCurSel());
  }
  if (CUIComboBox* threshold = Combo(SCENARIO_THRESHOLD)) {
    game.victoryThreshold = SetupComboData(threshold, threshold->GetCurSel());
  }
  (void)ReadCheck(SCENARIO_SINGLE_ONLY, game.singleOnly);
  (void)ReadCheck(SCENARIO_NO_FOG, map.noFog);
  (void)ReadCheck(SCENARIO_NO_EXPLORE, map.noExplore);
  return labelsError;
}

void CUIAdvScenarioPage::OnTopicChanged(const char* topic) {
  if (topic && std::strcmp(topic, GAME_PROPS_TOPIC) == 0) Refresh();
  labels.OnTopicChanged(topic);
}

i32 CUIAdvScenarioPage::OnMessage(TMessage* msg) {
  const bool command = msg->id == UIM_COMMAND || msg->id == (UIM_COMMAND | UI_PASSED_UP);
  CWindow* control = nullptr;
  // A command carries its control's id in param1. Other messages are matched by sender against the
  // page's direct children; without a match the id stays 0 and the message falls through to the
  // labels and the base at the end.
  for (CWindow* child = GetFirstChild(); child && !control; child = child->GetNextSibling()) {
    if (WindowAddress(child) == msg->sender) control = child;
  }
  const u32 id = command ? static_cast<u32>(msg->param1) : control ? control->GetId() : 0;
  if (id != 0 && !IsOnScenarioTab(id)) {
    if (labels.OnMessage(msg)) return 1;
    return CUIAdvPropertyPage::OnMessage(msg);
  }
  if (id != 0 && (msg->id == UIM_TEXT_CHANGED || command)) {
    (void)Changed(GAME_PROPS_TOPIC);
    return 1;
  }
  if (id != 0 && msg->id == UIM_COMBO_SELCHANGE) {
    CUIComboBox* victory = Combo(SCENARIO_VICTORY);
    if (id == SCENARIO_VICTORY && victory) {
      if (victory->GetCurSel() >= 0) {
        CUIComboBox* threshold = Combo(SCENARIO_THRESHOLD);
        // The old threshold is read before the box is refilled, so a value that the new condition
        // also offers stays selected.
        const std::string kept = threshold ? SetupComboData(threshold, threshold->GetCurSel()) : std::string();
        FillThresholds(SetupComboData(victory, victory->GetCurSel()), kept);
      }
      (void)Changed(GAME_PROPS_TOPIC);
      return 1;
    }
    // The threshold is written now, not by the timed apply.
    (void)Changed(GAME_PROPS_TOPIC);
    // The write must come before Refresh, which would otherwise overwrite the user's new choice
    // with the old record.
    const TErrorId err = ApplyPending();
    ReportApplyError(err);
    // A failed write keeps the page as the user left it, dirty.
    if (!err) Refresh();
    return 1;
  }
  if (labels.OnMessage(msg)) return 1;
  return CUIAdvPropertyPage::OnMessage(msg);
}

CUIAdvScenarioBrowseable::CUIAdvScenarioBrowseable()
    : CUIAdvBrowseable(EXPLORER_SCENARIO_KEY, SCENARIO_PAGE, EXPLORER_SCENARIO_KEY, BROWSE_NAME_TRANSLATED) {}

std::unique_ptr<CUIAdvPropertyPage> CUIAdvScenarioBrowseable::MakePage(CWindow* dialog) {
  return std::make_unique<CUIAdvScenarioPage>(dialog, this);
}
