#pragma once

// The program's folder for the game view and the map scene on a real X
// display: the sample data, maps and terrain packed into "Packs/", the
// build's entity, font and run-length files beside them, the program's file
// system over it, the game modules and the OS application on the software
// renderer.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "game/shell/GameModules.h"
#include "game/shell/MountPacks.h"
#include "game/shell/OSApp.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/file/CPackWriter.h"

class GameViewXvfbFixture : public TXvfbTest<CurrentFolderTest> {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    if (!EnterXvfbDisplay()) GTEST_SKIP() << "Xvfb could not be started";
    std::filesystem::create_directory("Packs");
    for (const char* pack : {"data", "maps", "terrain"}) {
      ASSERT_EQ(PackCreate((std::string("Packs/") + pack + ".pak").c_str(),
                           ((SourceDir() + "/content/packs/") + pack).c_str(), EPackCompression::NONE),
                nullptr);
    }
    std::error_code ec;
    std::filesystem::copy_file(BinaryDir() + "/run/Packs/entities.pak", "Packs/entities.pak", ec);
    std::filesystem::copy_file(BinaryDir() + "/run/rle.mmp", "rle.mmp", ec);
    std::filesystem::copy_file(BinaryDir() + "/run/Packs/fonts.pak", "Packs/fonts.pak", ec);
    root = std::make_unique<CVXRootFileSystem>();
    ASSERT_EQ(root->MountPacks("zvgame", nullptr), nullptr);
    // The game modules as the program makes them: the game reads its classes
    // into their registry and compiles the classes' scripts.
    ASSERT_EQ(InitGameModules(""), nullptr);
    modules = true;
    // The software renderer: no GL driver loaded (and unloaded) in the test.
    renderer = std::make_unique<CScopedEnv>("SDL_RENDER_DRIVER", "software");
    app = std::make_unique<COSAppScope>("zvgame");
  }
  void TearDown() override {
    if (modules) (void)ShutdownGameModules();
    app.reset();
    renderer.reset();
    root.reset();
    TXvfbTest<CurrentFolderTest>::TearDown();
  }
  bool WindowReady() const { return app && !app->GetError() && g_OSApp && g_OSApp->IsReady(); }

  bool modules = false;
  std::unique_ptr<CVXRootFileSystem> root;
  std::unique_ptr<CScopedEnv> renderer;
  std::unique_ptr<COSAppScope> app;
};
