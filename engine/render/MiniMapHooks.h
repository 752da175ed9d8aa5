#pragma once

// What the minimap and the map pictures ask of the game objects, players and
// the game above the renderer. The game fills these in; each hook may be
// null and the plain answer beside it is taken then.

#include <memory>

#include "zovm/base/Types.h"

class CBitmap;
class CVXMapObj;

struct TVXMiniMapHooks {
  // The current season's name ("spring", "autumn", "winter") put for
  // "%season%" in terrain picture names. Null or a null answer: the name is
  // used as it stands.
  const char* (*seasonName)() = nullptr;
  // Whether a map object is a script-driven game object. Null: every object
  // with a script class is one.
  bool (*isScriptObj)(CVXMapObj& object) = nullptr;
  // Whether a script object is dead. Null: none is.
  bool (*isDead)(CVXMapObj& object) = nullptr;
  // The 15-bit colour of a script object's owner. Null: the player colour
  // of the lowest owner bit of its flags (black without one).
  u16 (*ownerColour)(CVXMapObj& object) = nullptr;
  // The class's "selection_radius"; negative when it is not set. Null: the
  // class radius when it is above 0, else not set.
  i32 (*selectionRadius)(CVXMapObj& object) = nullptr;
  // Posts a notice text to the game as a command of the local player.
  void (*postNotice)(const char* text) = nullptr;
  // Shows or hides the fog of war; answers whether it was shown. Null: the
  // game has no fog.
  bool (*setFogShown)(bool shown) = nullptr;
  // Empties every line of the game's message console.
  void (*clearConsole)() = nullptr;
  // Hands a rendered whole-map picture to the zoom map (which takes it) and
  // clears the map's zoom picture. Null: the picture is dropped.
  void (*zoomMapSetImage)(std::unique_ptr<CBitmap> picture) = nullptr;
};
// The program's hooks (main thread only).
extern TVXMiniMapHooks g_MiniMapHooks;
