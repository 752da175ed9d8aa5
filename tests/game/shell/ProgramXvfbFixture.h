#pragma once

// The program as a player starts it on a real X display, in a fresh folder
// over the packs, games and adventures the build makes: "Config.ini" with the
// main menu on and no splash, English at 1024 x 768, no sound. The tests run
// ProgramMain there and keep their screenshots in the build folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/shell/OSApp.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/XvfbFixture.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CWin32Window.h"

// Saves the program's back buffer as name, here and in the build folder.
inline void KeepProgramPicture(const std::string& name) {
  if (!g_OSWindow || !g_OSWindow->GetSurface()) return;
  (void)SaveBmp(name.c_str(), g_OSWindow->GetSurface());
  std::error_code ec;
  std::filesystem::copy_file(name, BinaryDir() + "/" + name, std::filesystem::copy_options::overwrite_existing, ec);
}

// Every fourth pixel of every fourth row of the program's picture in r.
inline std::vector<u32> SampleProgramPicture(const TWinRect& r) {
  std::vector<u32> pixels;
  CBitmap* surface = g_OSWindow ? g_OSWindow->GetSurface() : nullptr;
  if (!surface) return pixels;
  for (i32 y = r.top; y <= r.bottom; y += 4) {
    for (i32 x = r.left; x <= r.right; x += 4) pixels.push_back(surface->GetPixel(x, y));
  }
  return pixels;
}

class ProgramXvfbTest : public TXvfbTest<::testing::Test> {
 protected:
  void SetUp() override {
    if (!EnterXvfbDisplay()) GTEST_SKIP() << "Xvfb could not be started";
    namespace fs = std::filesystem;
    const fs::path run = BinaryDir() + "/run";
    for (const char* name : {"Packs", "Local", "games", "adventures", "rle.mmp"}) {
      fs::create_symlink(run / name, dir / name);
    }
    dir.Write("Config.ini",
              "[system]\nMainMenu=1\nNoSplash=1\nSinglepalyerMap=games/sample\nNewPF=2\n"
              "[Network]\nUpdateServer=\n[SoundConfig]\nSound=0\n");
    dir.Write("settings.ini", "[Language]\nDefault=English\n[Options]\nResolution=1\n");
    renderer = std::make_unique<CScopedEnv>("SDL_RENDER_DRIVER", "software");
    runtime = std::make_unique<CScopedEnv>("XDG_RUNTIME_DIR", dir.Path().c_str());
    config = std::make_unique<CScopedEnv>("XDG_CONFIG_HOME", (dir.Path() + "/config").c_str());
    old = fs::current_path();
    fs::current_path(dir.Path());
  }
  void TearDown() override {
    if (!old.empty()) std::filesystem::current_path(old);
    config.reset();
    runtime.reset();
    renderer.reset();
    TXvfbTest<::testing::Test>::TearDown();
  }

  TempDir dir;
  std::filesystem::path old;
  std::unique_ptr<CScopedEnv> renderer;
  std::unique_ptr<CScopedEnv> runtime;
  std::unique_ptr<CScopedEnv> config;
};
