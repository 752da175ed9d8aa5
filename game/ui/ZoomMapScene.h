#pragma once

#include <memory>
#include <optional>

#include "engine/render/ZoomMapServices.h"
#include "engine/render/LocalPlayer.h"

class CHashIni;
class CVXMap;
class CVXTerrainTypeList;
class CWindow;
struct TDecorTypes;

// The zoom map of the map scene for as long as the scope lives: made on the
// desktop over the whole window with the space bar as its key, its picture
// built from the map (kept in the map), the map window's keys handed to it.
// As a spectator (the developer's map scene) it has explored everything and
// sees every unit; otherwise it looks as the local player the game answers.
// Without a picture the map shows black land. Its settings come from the
// game-play constants (constants, may be null). The map labels of "labels.xml"
// in the map folder (mapFolder; null: "CurrentMap") are written over the
// picture.
class CZoomMapSceneScope {
 public:
  CZoomMapSceneScope(CWindow& desktop, CVXMap& map, const CVXTerrainTypeList& types, const TDecorTypes& decorTypes,
                     const CHashIni* constants, const char* mapFolder = nullptr, bool spectator = true);
  ~CZoomMapSceneScope();
  CZoomMapSceneScope(const CZoomMapSceneScope&) = delete;
  CZoomMapSceneScope& operator=(const CZoomMapSceneScope&) = delete;

  // Fits the zoom map to the desktop (after the window changed size).
  void Fit(CWindow& desktop);

 private:
  CVXMap& map;
  // The whole-map pictures the map view renders go to the scene's zoom map;
  // the map labels are written over each new base picture.
  class TPictureTaker final : public IVXZoomMapPicture {
   public:
    void TakePicture(std::unique_ptr<CBitmap> picture) override;
    void DrawMapLabels(CBitmap& picture) override;
  } pictureTaker;
  TServiceRegistration<IVXZoomMapPicture> pictureRegistration{g_ZoomMapPicture, pictureTaker};
  // The scene's side: a spectator, for as long as the zoom map lives.
  class TSpectator final : public IVXLocalPlayer {
   public:
    i32 Index() override;
  } spectator;
  std::optional<TServiceRegistration<IVXLocalPlayer>> spectatorRegistration;
  // The scope made the text shade tables the labels draw through.
  bool ownShades = false;
};
