#include "game/frontend/CVXUIMenu.h"

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/frontend/CVXUIOptions.h"
#include "tests/game/frontend/FrontEndTestSupport.h"

namespace {

TEST_F(FrontEndTest, PagesPostedInOnePassShowInOrderAndTheFirstGoesAtTheSecond) {
  CVXUIMenuFrame& shown = MakeFrame();
  auto* first = MakeWindow<CRecordingPage>(events, "first", TWinRect{0, 0, 199, 99});
  auto* second = MakeWindow<CRecordingPage>(events, "second", TWinRect{0, 0, 299, 199});
  shown.ShowMenu(first);
  shown.ShowMenu(second);
  // Nothing switches before the queue is served.
  EXPECT_EQ(shown.GetCurrentMenu(), nullptr);
  EXPECT_TRUE(events.empty());
  Run();
  EXPECT_EQ(events, (std::vector<std::string>{"first load", "first open", "first gone", "second load", "second open"}));
  EXPECT_EQ(shown.GetCurrentMenu(), second);
  EXPECT_EQ(desk.desktop->GetFocus(), second);
  // The frame deletes the page shown with itself.
  EndFrame();
  EXPECT_EQ(events.back(), "second gone");
}

// The page is centred on the desktop; one larger than the desktop starts at
// negative coordinates.
TEST_F(FrontEndTest, PagesAreCentredEvenWhenLargerThanTheDesktop) {
  struct Case {
    const char* name;
    TWinRect size;
    TWinRect want;
  };
  const Case cases[] = {
      {"small", {0, 0, 199, 99}, {412, 334, 611, 433}},
      {"whole desktop", {0, 0, 1023, 767}, {0, 0, 1023, 767}},
      {"larger", {0, 0, 1199, 899}, {-88, -66, 1111, 833}},
      {"odd size elsewhere", {50, 60, 250, 160}, {411, 333, 611, 433}},
  };
  CVXUIMenuFrame& shown = MakeFrame();
  TWinRect whole;
  shown.GetRect(&whole);
  EXPECT_EQ(whole, (TWinRect{0, 0, 1023, 767}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* page = MakeWindow<CRecordingPage>(events, c.name, c.size);
    shown.ShowMenu(page);
    Run();
    TWinRect r;
    page->GetRect(&r);
    EXPECT_EQ(r, c.want);
    EXPECT_TRUE(page->HasStyle(WS_VISIBLE));
  }
}

TEST_F(FrontEndTest, AFocusedTextFieldKeepsTheFocusOtherwiseThePageTakesIt) {
  CVXUIMenuFrame& shown = MakeFrame();
  auto* withText = MakeWindow<CRecordingPage>(events, "text", TWinRect{0, 0, 199, 99}, true);
  shown.ShowMenu(withText);
  Run();
  ASSERT_NE(withText->text, nullptr);
  EXPECT_EQ(desk.desktop->GetFocus(), withText->text);
  auto* plain = MakeWindow<CRecordingPage>(events, "plain", TWinRect{0, 0, 199, 99});
  shown.ShowMenu(plain);
  Run();
  EXPECT_EQ(desk.desktop->GetFocus(), plain);
}

// A page that could not be made never reaches the switch: the page shown
// stays (and the log says why).
TEST_F(FrontEndTest, ShowMenuWithoutAPageIsIgnored) {
  CVXUIMenuFrame& shown = MakeFrame();
  auto* page = MakeWindow<CRecordingPage>(events, "page", TWinRect{0, 0, 99, 99});
  shown.ShowMenu(page);
  Run();
  shown.ShowMenu(nullptr);
  Run();
  EXPECT_EQ(shown.GetCurrentMenu(), page);
  EXPECT_EQ(events, (std::vector<std::string>{"page load", "page open"}));
}

TEST_F(FrontEndTest, TheLastEndWinsAndTheRecordOutlivesTheFrame) {
  CVXUIMenuFrame& shown = MakeFrame();
  EXPECT_EQ(shown.GetEndFlag(), -1);
  auto record = std::make_unique<TVXBasicGameSettings>();
  record->gamepath = "games/sample";
  shown.EndWithResult(std::move(record));
  EXPECT_EQ(shown.GetEndFlag(), 1);
  shown.EndQuit();
  EXPECT_EQ(shown.GetEndFlag(), 0);
  shown.EndWithResult(std::make_unique<TVXBasicGameSettings>());
  EXPECT_EQ(shown.GetEndFlag(), 1);
  EndFrame();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->gamepath, "");
}

// "settings.ini" is read when the frame is made and written once, when it
// goes: edits of a pass stay in memory until then, a missing file is
// created, and a save that fails keeps the old file.
TEST_F(FrontEndTest, SettingsAreSavedOnceWhenTheFrameGoes) {
  struct Case {
    const char* name;
    const char* before;  // null: no file
    bool blockSave;
    const char* after;
  };
  const Case cases[] = {
      {"kept keys and the new one", "[Options]\nMusicVolume=80\n", false, "[Options]\r\nMusicVolume=80\r\n\r\n[Update]\r\nNewUpdate=0\r\n\r\n"},
      {"missing file", nullptr, false, "[Update]\r\nNewUpdate=0\r\n\r\n"},
      {"failed save", "[Options]\nMusicVolume=80\n", true, "[Options]\nMusicVolume=80\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("settings.ini");
    std::filesystem::remove_all("settings.ini.tmp");
    if (c.before) dir.Write("settings.ini", c.before);
    // A folder where the temporary file would go makes the save fail.
    if (c.blockSave) std::filesystem::create_directories("settings.ini.tmp");
    CVXUIMenuFrame& shown = MakeFrame();
    ASSERT_EQ(shown.GetSettings().SetString("Update", "NewUpdate", "0"), nullptr);
    EXPECT_EQ(std::filesystem::exists("settings.ini"), c.before != nullptr);
    if (c.before) {
      EXPECT_EQ(dir.Read("settings.ini"), c.before);
    }
    EndFrame();
    EXPECT_EQ(dir.Read("settings.ini"), c.after);
  }
}

// The frame and the options writer keep the file under one name, and each
// save leaves nothing beside it.
TEST_F(FrontEndTest, EverySettingsWriterKeepsTheOneName) {
  auto settingsFiles = [] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      std::string name = entry.path().filename().string();
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.rfind("settings.ini", 0) == 0) names.push_back(name);
    }
    return names;
  };
  CVXUIMenuFrame& shown = MakeFrame();
  ASSERT_EQ(shown.GetSettings().SetString("Update", "NewUpdate", "0"), nullptr);
  EndFrame();
  EXPECT_EQ(settingsFiles(), std::vector<std::string>{"settings.ini"});
  TVXOptions options;
  options.musicVolume = 40;
  ASSERT_EQ(WriteOptionsIni(options), nullptr);
  EXPECT_EQ(settingsFiles(), std::vector<std::string>{"settings.ini"});
  const std::string text = dir.Read("settings.ini");
  EXPECT_NE(text.find("NewUpdate=0"), std::string::npos) << text;
  EXPECT_NE(text.find("MusicVolume=40"), std::string::npos) << text;
}

}  // namespace
