#pragma once

// The map tools' windows on a headless 640 x 480 desktop whose map view covers
// it, over MapToolsTest's flat map of 2048 units (a map point (x, y) shows at
// (x, y * 181 / 256)), the view at the screen's origin, with the editor's
// tool keys: Ctrl+Z undo, Ctrl+Y redo, "-" and "+" the brush size.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "editor/tools/CVXToolWnd.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "game/modes/ActionShortcuts.h"
#include "tests/editor/tools/MapToolsFixture.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/TempDir.h"
#include "tests/zovm/ui/HeadlessOS.h"

namespace map_tools_test {

inline constexpr char MAP_VIEW_SHORTCUTS[] =
    "<table>\n"
    " <shortcut ctrl=\"yes\" key=\"z\" action=\"undo\"/>\n"
    " <shortcut ctrl=\"yes\" key=\"y\" action=\"redo\"/>\n"
    " <shortcut key=\"-\" action=\"brushminus\"/>\n"
    " <shortcut key=\"+\" action=\"brushplus\"/>\n"
    "</table>\n";

class MapViewTest : public MapToolsTest {
 protected:
  void SetUp() override {
    MapToolsTest::SetUp();
    ASSERT_EQ(FileSystemInit(32), nullptr);
    ASSERT_EQ(RegisterWinFileService(), nullptr);
    const std::string table = dir.Path() + "/vxAction.xml";
    std::ofstream(table) << MAP_VIEW_SHORTCUTS;
    ASSERT_EQ(g_ActionShortcuts.Load(table.c_str()), nullptr);
    manager = std::make_unique<CVXVisibleManager>();
    manager->SetScrollBounds({0, 0, 8191, 8191});
    view = MakeWindow<CVXMapWnd>(host.desktop, manager.get(), TWinRect{0, 0, 639, 479});
  }
  void TearDown() override {
    SetCurrentTool(nullptr, nullptr);
    delete view;
    manager.reset();
    g_ActionShortcuts.Clear();
    (void)UnregisterWinFileService();
    (void)FileSystemShutdown();
    MapToolsTest::TearDown();
  }

  TempDir dir;
  THeadlessDesktop host{640, 480};
  std::unique_ptr<CVXVisibleManager> manager;
  CVXMapWnd* view = nullptr;
};

}  // namespace map_tools_test
