#pragma once

// What the minimap, the zoom map, the overlays and the map pictures ask of the
// game objects and of the game above the renderer (the zoom map's picture is
// taken through g_ZoomMapPicture of ZoomMapServices.h). Each slot answers with the
// interface's own defaults while nobody registered an implementation.

#include <optional>

#include "zovm/base/SeamServices.h"
#include "zovm/base/Types.h"

class CVXMapObj;

// What the map panels read of a map object.
class IVXMapObjectQueries {
 public:
  virtual ~IVXMapObjectQueries() = default;
  // Whether a map object is a script-driven game object. Default: every
  // object with a script class is one.
  virtual bool IsScriptObj(CVXMapObj& object);
  // Whether a game object is dead (the minimap and the zoom map leave it
  // out, the overlays count it as no obstacle). Default: none is.
  virtual bool IsDead(CVXMapObj& object) {
    (void)object;
    return false;
  }
  // The 15-bit colour of a script object's owner. Default: none, and each
  // panel takes its own player colour of the object's owner.
  virtual std::optional<u16> OwnerColour(CVXMapObj& object) {
    (void)object;
    return std::nullopt;
  }
  // The class's "selection_radius"; negative when it is not set. Default: the
  // class radius when it is above 0, else not set.
  virtual i32 SelectionRadius(CVXMapObj& object);
};
extern TService<IVXMapObjectQueries> g_MapObjectQueries;

// What the minimap and the map pictures ask of the game.
class IVXMiniMapHost {
 public:
  virtual ~IVXMiniMapHost() = default;
  // The current season's name ("spring", "autumn", "winter") put for
  // "%season%" in terrain picture names. Default null: the name is used as it
  // stands.
  virtual const char* SeasonName() { return nullptr; }
  // Posts a notice text to the game as a command of the local player.
  // Default: dropped.
  virtual void PostNotice(const char* text) { (void)text; }
  // Shows or hides the fog of war; answers whether it was shown. Default: the
  // game has no fog.
  virtual bool SetFogShown(bool shown) {
    (void)shown;
    return false;
  }
  // Empties every line of the game's message console. Default: nothing.
  virtual void ClearConsole() {}
};
extern TService<IVXMiniMapHost> g_MiniMapHost;
