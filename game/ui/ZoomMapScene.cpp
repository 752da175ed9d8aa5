/*
 * Sets up the zoom map for a map scene and takes it down again. The constructor registers the
 * services and makes the shade tables before it creates the zoom map, builds the overview picture
 * if the map holds none, and fits it to the desktop. Pictures rendered later arrive through
 * TakePicture, and the destructor undoes the steps in reverse.
 */
#include "game/ui/ZoomMapScene.h"

#include <string>

#include "engine/render/CVXTerrainView.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/render/MapLabels.h"
#include "engine/render/MiniMapPicture.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXMap.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/TextShadeCache.h"
#include "zovm/ui/CWindow.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

// A spectator: above the eight exploring players.
constexpr i32 SPECTATOR = 8;

// The labels file of the scene's map.
std::string g_LabelsPath;

}  // namespace

// Reads the labels afresh for every new picture and writes them over it,
// translated.
void CZoomMapSceneScope::TPictureTaker::DrawMapLabels(CBitmap& picture) {
  TMapLabelList labels;
  CLog& log = GetLog();
  // A missing labels file is not logged as an error; after any failure drawing still goes on with
  // the list as it stands.
  if (TErrorId err = LoadMapLabels(g_LabelsPath.c_str(), labels)) {
    if (log.enabled && err != ERR_FILENOTFOUND) log.PrintLine("Map labels %s: %s", g_LabelsPath.c_str(), err);
  }
  if (log.enabled) log.PrintLine("Map labels: %u from %s", static_cast<u32>(labels.size()), g_LabelsPath.c_str());
  if (TErrorId err = ::DrawMapLabels(picture, labels, -1, true)) {
    if (log.enabled) log.PrintLine("Map labels not drawn: %s", err);
  }
}

i32 CZoomMapSceneScope::TSpectator::Index() { return SPECTATOR; }

void CZoomMapSceneScope::TPictureTaker::TakePicture(std::unique_ptr<CBitmap> picture) {
  if (!g_ZoomMapInterface) return;
  // Dropping the map's kept picture makes a later scope on that map build a new one.
  if (g_CurrentMap) g_CurrentMap->OverviewImage.reset();
  (void)g_ZoomMapInterface->SetImage(g_ZoomMapInterface->GetZoomRect(), picture.get());
}

CZoomMapSceneScope::CZoomMapSceneScope(CWindow& desktop, CVXMap& sceneMap, const CVXTerrainTypeList& types,
                                       const TDecorTypes& decorTypes, const CHashIni* constants,
                                       const char* mapFolder, bool spectatorView)
    : map(sceneMap) {
  if (spectatorView) spectatorRegistration.emplace(g_LocalPlayer, spectator);
  // Set before the picture is built, since DrawMapLabels reads it. A folder "maps/a" gives
  // "maps/a/labels.xml".
  g_LabelsPath = mapFolder ? std::string(mapFolder) + "/labels.xml" : std::string(MAP_LABELS_PATH);
  // Anti-aliased label texts draw through the shade tables.
  if (!g_TextShadeCache) {
    // Only tables made here are destroyed with the scope; existing ones are left alone.
    CreateTextShadeCache();
    ownShades = true;
  }
  CreateZoomMap(&desktop, VKEY_SPACE, constants);
  if (!map.OverviewImage) {
    TZoomPictureSources sources;
    sources.map = &map;
    sources.types = &types;
    sources.decorTypes = &decorTypes;
    TZoomPictureArt art;
    sources.art = &art;
    CLog& log = GetLog();
    // A failure is only logged, and Fit still runs.
    if (TErrorId err = BuildZoomPicture(sources, map.OverviewImage)) {
      if (log.enabled) log.PrintLine("Zoom map picture: %s", err);
    } else if (log.enabled) {
      log.PrintLine("Zoom map picture: %d prepared and %d made textures, %d prepared and %d made masks, %d entities "
                    "drawn, %d without a shrunk image",
                    art.preparedTextures, art.madeTextures, art.preparedMasks, art.madeMasks, art.shrunkImages,
                    art.missingImages);
    }
  }
  Fit(desktop);
}

CZoomMapSceneScope::~CZoomMapSceneScope() {
  // The zoom map goes first, while the spectator and the shade tables still exist; the picture
  // registration, being a member, outlives this body.
  DestroyZoomMap();
  spectatorRegistration.reset();
  if (ownShades) DestroyTextShadeCache();
}

void CZoomMapSceneScope::Fit(CWindow& desktop) {
  if (!g_ZoomMap) return;
  TWinRect r;
  desktop.GetRect(&r);
  // An empty desktop rectangle leaves the zoom map's present image and size as they are.
  if (r.IsEmpty()) return;
  if (TErrorId err = g_ZoomMap->SetImage(r, map.OverviewImage.get())) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("Zoom map: %s", err);
  }
}
