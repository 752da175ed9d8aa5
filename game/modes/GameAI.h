#pragma once

#include <span>

#include "engine/world/Geometry.h"
#include "zovm/base/CObject.h"
#include "zovm/base/SeamServices.h"

class CVXMapObj;
class CVXPersistStream;
class CVXPlayer;
class CVXUnit;
class ThreadManager;
class TVXBasicGameSettings;

// What the game asks of its computer players' AI: to be built with a new
// world, torn down with it, saved and loaded with the game, and to compile
// its scripts while the game's settings are taken. The AI registers itself
// for the program's run; without it a game has no computer players and its
// saves hold no AI block.
class IVXGameAI {
 public:
  virtual ~IVXGameAI() = default;
  virtual void CreateGameAI(const TVXBasicGameSettings& settings, std::span<CVXPlayer> players,
                            ThreadManager& syncWheel) {
    (void)settings;
    (void)players;
    (void)syncWheel;
  }
  virtual void DestroyGameAI(std::span<CVXPlayer> players) { (void)players; }
  virtual void Persist(CVXPersistStream& stream, std::span<CVXPlayer> players) {
    (void)stream;
    (void)players;
  }
  virtual void CompileGameAIScripts() {}
  // A world was made or its map loaded with this many settlement slots:
  // the places kept for sieges are forgotten.
  virtual void ResetSiegeSpotCache(u32 slotCount) { (void)slotCount; }
  // Saves or loads those places, after the AI's block.
  virtual void PersistSiegeSpots(CVXPersistStream& stream) { (void)stream; }
  // What the game's units tell the AI: a unit leaves its player's counts, a
  // unit is heading for a point, joined or left a hero's army, or moved.
  virtual void OnUnitRemoved(CVXUnit& unit) { (void)unit; }
  virtual void OnPathSet(CVXMapObj& unit, TPoint destination) { (void)unit, (void)destination; }
  virtual void OnArmyChanged(CVXUnit& unit) { (void)unit; }
  virtual void OnUnitMoved(CVXUnit& unit, TPoint from, TPoint to) { (void)unit, (void)from, (void)to; }
};
extern TService<IVXGameAI> g_GameAI;

// The world-creation step that forgets the siege places: sizes them to the
// current map's settlement list (none without a map). Answers null.
TErrorId ResetSiegeSpotsOfMap();
