#pragma once

// A menu frame over a headless 1024 x 768 desktop in a fresh current folder,
// and a page that records what happens to it.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/frontend/CVXUIGameMenu.h"
#include "game/frontend/CVXUIMenu.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameSettings.h"
#include "game/sound/CVXSoundManager.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/gfx/TextShadeCache.h"
#include "zovm/file/CHashIni.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUITextW.h"

// A page of a given size; its Open may focus a text field of its own.
class CRecordingPage : public CVXUIMenu {
 public:
  CRecordingPage(std::vector<std::string>& eventLog, std::string pageName, TWinRect size, bool focusText = false)
      : log(eventLog), name(std::move(pageName)), pageSize(size), wantsText(focusText) {}
  ~CRecordingPage() override { log.push_back(name + " gone"); }

  TErrorId LoadMenuIni() override {
    log.push_back(name + " load");
    SetRect(pageSize, 0, 1);
    return nullptr;
  }
  void Open() override {
    log.push_back(name + " open");
    CUIIniDialog::Open();
    if (wantsText) {
      const TWinRect r{0, 0, 99, 19};
      text = MakeWindow<CUITextW>(this, &r, WS_VISIBLE, 77u, 0u);
      if (CDesktop* desk = GetDesktop()) desk->SetFocus(text);
    }
  }

  std::vector<std::string>& log;
  std::string name;
  TWinRect pageSize;
  bool wantsText;
  CUITextW* text = nullptr;
};

// The constants the front end reads from the game shell.
class CTestGameShell final : public IVXGameShell {
 public:
  const CHashIni* Constants() override { return &constants; }
  CHashIni constants{4, 16};
};

// Links the menu templates, their pictures and fonts (the source tree's and
// those the build draws) and the English tips into the folder.
inline void LinkMenuContent(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const fs::path data = SourceDir() + "/content/packs/data";
  fs::create_symlink(data / "menuini", folder / "menuini");
  fs::create_directories(folder / "data/ui");
  for (const fs::directory_entry& entry : fs::directory_iterator(data / "data/ui")) {
    fs::create_symlink(entry.path(), folder / "data/ui" / entry.path().filename());
  }
  fs::create_symlink(BinaryDir() + "/content/menuimages/data/ui/menu", folder / "data/ui/menu");
  fs::create_symlink(BinaryDir() + "/content/fonts/data/fonts", folder / "data/fonts");
  fs::create_symlink(data / "data/copyrights.txt", folder / "data/copyrights.txt");
}

// The text of the dialog's text control with that id; "(none)" without one.
inline std::string ControlText(CUIDialog& dialog, u32 id) {
  auto* text = static_cast<CUITextW*>(dialog.GetControl(id, CUITextW::CLASS_ID));
  char buffer[2048] = {};
  if (!text || text->GetText(buffer, sizeof buffer)) return "(none)";
  return buffer;
}

// Makes the sound manager the program's for a scope.
class CSoundManagerScope {
 public:
  explicit CSoundManagerScope(CVXSoundManager* sound) : saved(g_SoundManager) { g_SoundManager = sound; }
  ~CSoundManagerScope() { g_SoundManager = saved; }
  CSoundManagerScope(const CSoundManagerScope&) = delete;
  CSoundManagerScope& operator=(const CSoundManagerScope&) = delete;

 private:
  CVXSoundManager* saved;
};

class FrontEndTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    savedDesktop = g_Desktop;
    g_Desktop = desk.desktop;
  }
  void TearDown() override {
    frame.reset();
    g_MenuFrame = nullptr;
    g_Desktop = savedDesktop;
    CurrentFolderTest::TearDown();
  }
  CVXUIMenuFrame& MakeFrame() {
    frame.reset(MakeWindow<CVXUIMenuFrame>(&result));
    g_MenuFrame = frame.get();
    frame->Open();
    return *frame;
  }
  void EndFrame() {
    frame.reset();
    g_MenuFrame = nullptr;
  }
  // Delivers the messages due after ms more.
  void Run(u32 ms = 0) {
    desk.clock.Advance(ms);
    desk.heap.DispatchDue(desk.clock.Ticks(), 100);
  }

  // What the recording pages saw; lives longer than the frame and its pages.
  std::vector<std::string> events;
  THeadlessDesktop desk{1024, 768};
  CDesktop* savedDesktop = nullptr;
  std::unique_ptr<TVXBasicGameSettings> result;
  std::unique_ptr<CVXUIMenuFrame> frame;
};

// A frame whose pages read the real menu templates, fonts and pictures, as
// inside the running front end (g_FrontEndActive set).
class MenuPageTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    LinkMenuContent(dir.Path());
    CreateTextShadeCache();
    cache = std::make_unique<TResourceCacheScope>();
    savedActive = g_FrontEndActive;
    g_FrontEndActive = 1;
  }
  void TearDown() override {
    EndFrame();
    g_FrontEndActive = savedActive;
    cache.reset();
    DestroyTextShadeCache();
    FrontEndTest::TearDown();
  }

  static CVXUIConfirm* OpenQuestion() {
    for (CWindow* w = g_Desktop->GetFirstChild(); w; w = w->GetNextSibling()) {
      if (auto* confirm = ObjectCast<CVXUIConfirm>(w)) return confirm;
    }
    return nullptr;
  }
  // Clicks yes (0) or no on the open question and delivers its answer; the
  // question's text, "(no question)" without one.
  std::string Answer(i32 reply) {
    CVXUIConfirm* confirm = OpenQuestion();
    if (!confirm) return "(no question)";
    const std::string text = ControlText(*confirm, MENU_TITLE);
    auto* button = ObjectCast<CUIButton>(confirm->FindChild(reply == 0 ? CONFIRM_YES : CONFIRM_NO));
    if (!button) return "(no button)";
    button->Click();
    Run();
    Run();
    return text;
  }

  std::unique_ptr<TResourceCacheScope> cache;
  u32 savedActive = 0;
};
