#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "editor/CUIAdvBrowseable.h"
#include "editor/CUIAdvExplorerDlg.h"
#include "tests/editor/EditorSessionFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUITextW.h"

// An explorer item's page as the explorer makes it, over a session of the
// given pack, on a headless screen: the explorer covers the screen and its
// backdrop paints BACKDROP_PIXEL, so what the page leaves unpainted shows.
class CExplorerPageFixture : public CEditorSessionFixture {
 protected:
  static constexpr u32 BACKDROP_PIXEL = 0x1234;

  // Opens pack in a session over the screen, with the explorer's and the
  // pages' templates; false (the failure added) when it cannot open.
  bool OpenSession(const char* pack) {
    namespace fs = std::filesystem;
    const std::string data = SourceDir() + "/content/packs/data";
    const auto copy = [](const std::string& from, const char* to) {
      if (fs::path(to).has_parent_path()) fs::create_directories(fs::path(to).parent_path());
      fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::skip_existing);
    };
    copy(data + "/menuini", "menuini");
    copy(data + "/editorini", "editorini");
    copy(data + "/data/ui/controls", "data/ui/controls");
    copy(BinaryDir() + "/content/fonts/data/fonts", "data/fonts");
    if (TErrorId err = Open(pack)) {
      ADD_FAILURE() << pack << ": " << err;
      return false;
    }
    g_Desktop = screen.desktop;
    return true;
  }

  // The build's new-adventure template as "adventures/test", and the tree's
  // arrow strip (the tree lays out its rows with it).
  static void CopyAdventureAndTreeArrows() {
    namespace fs = std::filesystem;
    fs::create_directories("adventures");
    fs::copy_file(fs::path(BinaryDir()) / "run/Packs/emptyadv.BFZP", "adventures/test.bfzp");
    fs::create_directories("editorres");
    fs::copy_file(fs::path(BinaryDir()) / "content/editorart/EditorRes/TreeArrows.bmp", "editorres/treearrows.bmp");
  }

  // Opens pack and selects item in a new explorer; the page it made.
  template <class TPage>
  TPage* OpenItem(const char* pack, CUIAdvBrowseable& item) {
    if (!OpenSession(pack)) return nullptr;
    // The session closes every explorer with the map.
    const TWinRect whole{0, 0, 1023, 767};
    explorer = new CUIAdvExplorerDlg(screen.desktop);
    explorer->SetRect(whole, 0, 0);
    explorer->ModifyStyle(WS_VISIBLE, 0, 0);
    backdrop = new CProbeWindow(explorer, whole, nullptr, "backdrop", WS_VISIBLE, BACKDROP_PIXEL);
    browser = new CUITreeBrowser(explorer, nullptr, 0, BROWSER_TREE_ID);
    explorer->SetTreeForTest(browser);
    opened = &item;
    item.SetTreeBrowser(browser);
    browser->InsertItem(&item, nullptr, BROWSE_LAST_CHILD);
    browser->SetCurrent(&item);
    auto* made = dynamic_cast<TPage*>(item.GetAdvPage());
    if (!made) {
      ADD_FAILURE() << "no page: " << (item.OnSelect() ? item.OnSelect() : "none");
      return nullptr;
    }
    if (!made->GetLoadErrors().empty()) ADD_FAILURE() << made->GetLoadErrors().front().Text();
    page = made;
    return made;
  }
  void TearDown() override {
    if (opened) opened->OnDeselect();
    delete browser;
    if (explorer) explorer->SetTreeForTest(nullptr);
    g_Desktop = nullptr;
    CEditorSessionFixture::TearDown();
  }

  CUITextW* Field(u32 id) { return ObjectCast<CUITextW>(page->FindChild(id)); }
  std::string Text(u32 id) {
    char buffer[256] = {};
    return Field(id) && !Field(id)->GetText(buffer, sizeof buffer) ? buffer : "<none>";
  }
  // The field's text as the user types it: the field tells the page.
  void Type(u32 id, const char* text) {
    ASSERT_NE(Field(id), nullptr) << std::hex << id;
    ASSERT_EQ(Field(id)->SetText(text, 0), nullptr);
    TMessage msg{};
    msg.id = UIM_TEXT_CHANGED;
    msg.sender = WindowAddress(Field(id));
    msg.receiver = WindowAddress(page);
    EXPECT_EQ(page->OnMessage(&msg), 1);
  }
  // A button's press as the page receives it.
  void Command(u32 id) {
    TMessage msg{};
    msg.id = UIM_COMMAND;
    msg.param1 = id;
    msg.receiver = WindowAddress(page);
    EXPECT_EQ(page->OnMessage(&msg), 1);
  }
  // Paints what is dirty, as the desktop's idle step does.
  void Flush() {
    screen.desktop->UpdateVisibility(1);
    screen.desktop->Flush();
  }
  // The screen's pixels.
  std::vector<u32> Pixels() const {
    const CBitmap& surface = screen.osWindow.surface;
    std::vector<u32> out;
    out.reserve(static_cast<size_t>(surface.GetWidth()) * surface.GetHeight());
    for (i32 y = 0; y < surface.GetHeight(); ++y) {
      for (i32 x = 0; x < surface.GetWidth(); ++x) out.push_back(surface.GetPixel(x, y));
    }
    return out;
  }

  THeadlessDesktop screen{1024, 768};
  TResourceCacheScope resources;
  CUIAdvExplorerDlg* explorer = nullptr;
  CProbeWindow* backdrop = nullptr;
  CUITreeBrowser* browser = nullptr;
  CUIAdvBrowseable* opened = nullptr;
  CUIAdvPropertyPage* page = nullptr;
};
