// The shipped dialog templates as the program lays them out: every control a
// player reads or uses lies inside its dialog and covers no other one. The
// backdrops, frames and tracks behind them are left out, as are the parts of
// a combo box (its drop-down row lies on the box itself).

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game/frontend/CVXUIMenu.h"
#include "game/frontend/CVXUIOptions.h"
#include "tests/game/frontend/InGameMenuFixture.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIIniDialog.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUIScroll.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/RectList.h"

namespace {

std::string RectText(const TWinRect& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

bool IsPlayerControl(CWindow* w) {
  return ObjectCast<CUIButton>(w) || ObjectCast<CUITextW>(w) || ObjectCast<CUIScroll>(w) ||
         ObjectCast<CUIComboBox>(w) || ObjectCast<CUISList>(w);
}

// The faults of the dialog's visible controls, one line each: a control
// reaching out of the dialog, two controls covering each other.
std::vector<std::string> LayoutFaults(CWindow& dialog) {
  TWinRect outer;
  dialog.GetRect(&outer);
  std::vector<std::pair<CWindow*, TWinRect>> controls;
  for (CWindow* w = dialog.GetFirstChild(); w; w = w->GetNextSibling()) {
    if (!w->HasStyle(WS_VISIBLE) || !IsPlayerControl(w)) continue;
    TWinRect r;
    w->GetRect(&r);
    controls.emplace_back(w, r);
  }
  std::vector<std::string> faults;
  for (const auto& [w, r] : controls) {
    if (r.left < outer.left || r.top < outer.top || r.right > outer.right || r.bottom > outer.bottom) {
      faults.push_back("control " + std::to_string(w->GetId()) + " " + RectText(r) + " outside the dialog " +
                       RectText(outer));
    }
  }
  for (size_t i = 0; i < controls.size(); ++i) {
    for (size_t j = i + 1; j < controls.size(); ++j) {
      if (WinRectOverlaps(controls[i].second, controls[j].second)) {
        faults.push_back("controls " + std::to_string(controls[i].first->GetId()) + " " +
                         RectText(controls[i].second) + " and " + std::to_string(controls[j].first->GetId()) + " " +
                         RectText(controls[j].second) + " overlap");
      }
    }
  }
  return faults;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

class DialogLayoutTest : public InGameMenuTest {
 public:
  void TearDown() override {
    delete g_OptionsDialog;
    InGameMenuTest::TearDown();
  }
};

TEST_F(DialogLayoutTest, TheOptionsDialogKeepsEveryControlInsideAndApartFromBothOrigins) {
  // 1: the main menu (the speeds hidden, the dialog shortened); 2: a game.
  for (i32 origin : {1, 2}) {
    ASSERT_EQ(OpenOptions(origin), nullptr);
    ASSERT_NE(g_OptionsDialog, nullptr);
    EXPECT_EQ(Joined(LayoutFaults(*g_OptionsDialog)), "") << "origin " << origin;
    for (u32 id : {u32{OPTIONS_OBJECT_ANIMATIONS}, u32{OPTIONS_WATER_ANIMATION}, u32{OPTIONS_REVERSE_SPEAKERS}}) {
      CWindow* box = g_OptionsDialog->FindChild(id);
      ASSERT_NE(box, nullptr) << id;
      EXPECT_TRUE(box->HasStyle(WS_VISIBLE)) << id;
    }
    delete g_OptionsDialog;
    ASSERT_EQ(g_OptionsDialog, nullptr);
  }
}

TEST_F(DialogLayoutTest, EveryShippedDialogTemplateKeepsItsControlsInsideAndApart) {
  // The options template carries the buttons of both origins; the test above
  // lays it out as each origin shows it.
  const char* const templates[] = {
      "menuini/mainmenu.ini",  "menuini/Settings.ini",   "menuini/mpmenu.ini",   "menuini/NetLobby.ini",
      "menuini/profile.ini",   "menuini/Statistics.ini", "menuini/SaveGame.ini", "menuini/LoadGame.ini",
      "menuini/gamemenu.ini",  "menuini/endgamemenu.ini", "menuini/confirm.ini",
  };
  for (const char* path : templates) {
    SCOPED_TRACE(path);
    auto* dialog = MakeWindow<CUIIniDialog>(g_Desktop);
    ASSERT_EQ(dialog->LoadFromIni(path, nullptr, nullptr, GameControlTypes), nullptr);
    // A paged dialog shows one page at a time (the page in an id's top byte).
    std::set<u32> pages;
    for (CWindow* w = dialog->GetFirstChild(); w; w = w->GetNextSibling()) {
      if (w->GetId() >> 24) pages.insert(w->GetId() >> 24);
    }
    if (pages.empty()) pages.insert(0);
    for (u32 page : pages) {
      if (page) dialog->ShowPage(page);
      EXPECT_EQ(Joined(LayoutFaults(*dialog)), "") << "page " << page;
    }
    delete dialog;
  }
}

}  // namespace
