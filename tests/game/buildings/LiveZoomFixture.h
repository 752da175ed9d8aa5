#pragma once
// A live zoom map for the settlement tests: a 256 x 181 picture of the
// 2048-wide map shown in a 640 x 480 view, with the icons its markers draw
// copied into the test's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXZoomMap.h"
#include "tests/engine/render/ZoomMapFixture.h"
#include "tests/support/BuildPaths.h"
#include "zovm/ui/CDesktop.h"

namespace bldg_test {

// Fills `visibles` and `zoom`; a fatal failure when the picture is refused.
inline void OpenLiveZoomMap(std::unique_ptr<CVXVisibleManager>& visibles, std::unique_ptr<CVXZoomMap>& zoom) {
  std::filesystem::create_directories("UI/icons");
  for (const char* icon : {"point.bmp", "arrow.bmp"}) {
    std::filesystem::copy_file(SourceDir() + "/content/packs/data/UI/icons/" + icon, std::string("UI/icons/") + icon,
                               std::filesystem::copy_options::overwrite_existing);
  }
  visibles = std::make_unique<CVXVisibleManager>();
  visibles->SetScrollBounds({0, 0, 2047, (2047 * 181) >> 8});
  visibles->SetViewRect({0, 0, 639, 479});
  zoom.reset(MakeWindow<CVXZoomMap>(nullptr, VKEY_SPACE, nullptr));
  auto picture = zoommap_test::MakeBitmap(256, 181, PIXEL_555);
  ASSERT_EQ(zoom->SetImage({0, 0, 255, 180}, picture.get()), nullptr);
}

}  // namespace bldg_test
