// Switching the language of a running program on a real X display: the
// root file system is remounted with the other language's packs, and the
// control gallery, built again, shows its texts in that language. The
// screen of each language is kept as a test artefact in the build folder
// (game_shell_gallery_English.bmp, game_shell_gallery_German.bmp).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CMissingTranslationLog.h"
#include "engine/core/CVXLanguage.h"
#include "game/shell/MountPacks.h"
#include "game/ui/SampleScene.h"
#include "game/shell/ShellLanguage.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CPackWriter.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/gfx/TextShadeCache.h"
#include "zovm/ui/CUITextW.h"
#include "tests/support/BuildPaths.h"


namespace {

// The program's folder: the sample data and fonts in Packs/, both languages in Local/.
class LanguageSwitchXvfbTest : public TXvfbTest<CurrentFolderTest> {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    savedLog = GetLog().enabled;
    GetLog().enabled = 0;
    std::filesystem::create_directory("Packs");
    std::filesystem::create_directory("Local");
    ASSERT_EQ(PackCreate("Packs/data.pak", (SourceDir() + "/content/packs/data").c_str(), EPackCompression::NONE), nullptr);
    std::error_code ec;
    std::filesystem::copy_file(BinaryDir() + "/run/Packs/fonts.pak", "Packs/fonts.pak", ec);
    for (const char* language : {"English", "German"}) {
      const std::string source = (SourceDir() + "/content/local/") + language;
      const std::string pack = std::string("Local/") + language + ".pak";
      ASSERT_EQ(PackCreate(pack.c_str(), source.c_str(), EPackCompression::NONE), nullptr);
    }
    root = std::make_unique<CVXRootFileSystem>();
    CreateTextShadeCache();
    if (!EnterXvfbDisplay()) GTEST_SKIP() << "Xvfb could not be started";
    s = std::make_unique<TSdlDesktop>();
    if (!s->app.IsReady()) GTEST_SKIP() << "SDL could not open the Xvfb display: " << SDL_GetError();
  }
  void TearDown() override {
    gallery.reset();
    cache.reset();
    s.reset();
    DestroyTextShadeCache();
    g_Language.Shutdown();
    root.reset();
    GetLog().enabled = savedLog;
    TXvfbTest<CurrentFolderTest>::TearDown();
  }
  void Pump(int rounds) {
    for (int i = 0; i < rounds; ++i) {
      s->app.PumpMessages();
      SDL_Delay(5);
    }
  }

  // Switches to the language, builds the gallery afresh and answers the
  // presented screen; the status line's text goes to status.
  std::vector<u16> ShowIn(const char* language, std::string& status) {
    gallery.reset();
    cache.reset();
    EXPECT_EQ(MountPacksWithLanguage(*root, "zvgame", language), nullptr);
    cache = std::make_unique<TResourceCacheScope>();
    TErrorId err = nullptr;
    gallery = CSampleGallery::Create(s->desktop, &s->app, &err);
    EXPECT_NE(gallery, nullptr) << (err ? err : "");
    if (!gallery) return {};
    char text[128] = {};
    auto* line = ObjectCast<CUITextW>(gallery->Find(GALLERY_STATUS));
    EXPECT_NE(line, nullptr);
    if (line) {
      EXPECT_EQ(line->GetText(text, sizeof(text)), nullptr);
    }
    status = text;
    s->desktop->InvalidateRect(TWinRect{0, 0, 1023, 767}, nullptr, 0);
    Pump(4);
    CBitmap& surface = *s->window->GetSurface();
    const std::string name = std::string("game_shell_gallery_") + language + ".bmp";
    EXPECT_EQ(SaveBmp(name.c_str(), &surface), nullptr);
    std::error_code ec;
    std::filesystem::copy_file(name, BinaryDir() + "/" + name,
                               std::filesystem::copy_options::overwrite_existing, ec);
    return ReadBack555(SdlRendererOf(*s->window), s->window->GetAreaRect());
  }

  u8 savedLog = 0;
  std::unique_ptr<CVXRootFileSystem> root;
  std::unique_ptr<TSdlDesktop> s;
  std::unique_ptr<TResourceCacheScope> cache;
  std::unique_ptr<CSampleGallery> gallery;
};

TEST_F(LanguageSwitchXvfbTest, TheGalleryRedrawsInTheChosenLanguage) {
  ASSERT_EQ(s->window->SetRect(TWinRect{0, 0, 1023, 767}, 1), nullptr);
  s->desktop->SetRect(TWinRect{0, 0, 1023, 767}, 0, 0);
  ASSERT_EQ(s->Open(), nullptr);

  std::string status;
  const std::vector<u16> english = ShowIn("English", status);
  EXPECT_EQ(status, "Last: nothing yet");
  const std::vector<u16> german = ShowIn("German", status);
  EXPECT_EQ(status, "Zuletzt: noch nichts");
  ASSERT_FALSE(english.empty());
  ASSERT_EQ(english.size(), german.size());
  EXPECT_NE(english, german);
  // Back to English: the same screen as before.
  EXPECT_EQ(ShowIn("English", status), english);
  // Every text the gallery shows has a translation: nothing was recorded as missing.
  ASSERT_NE(g_GameTranslationTable, nullptr);
  for (const auto& [key, date] : g_GameTranslationTable->GetRecorder()->GetEntries()) {
    ADD_FAILURE() << "untranslated: " << key;
  }
}

}  // namespace
