#pragma once

#include "game/shell/CVXBasicGame.h"

// A played game (not the editor's): the start map of its description, the
// signature of its saves, the frame bookkeeping and the real-time wheel.
class CVXGame : public virtual CVXBasicGame {
  ZV_CLASS(CVXGame, CVXBasicGame)

 public:
  // A game that goes without closing still ends its queries while its
  // wheels exist.
  ~CVXGame() override;
  const char* GetStartMapName() override { return gameData.startMap.c_str(); }
  // Seeds both generators from the settings, then the base start.
  [[nodiscard]] TErrorId Init(TVXBasicGameSettings& settings) override;
  // A new world (newGame 1) starts with empty name registries; a loaded one
  // reads them from its save.
  [[nodiscard]] TErrorId CreateWorld(const char* mapName, i32 newGame) override;
  // Ends every query (ClearNameRegistries), then the base.
  [[nodiscard]] TErrorId DestroyWorld() override;
  // The base's objects, then the name registries and computed queries.
  void PersistGameObjects(CVXPersistStream& stream) override;
  // The part every played game runs once a frame: the first-draw tick and
  // the real-time wheel, which follows the OS clock from the first frame on
  // (also while the game is paused).
  [[nodiscard]] TErrorId UpdateFrame() override;
  // A save stream over path through Persist; the stream's error.
  [[nodiscard]] TErrorId Save(const char* path) override;
  // Closes a game that has been running, then reads path.
  [[nodiscard]] TErrorId Load(const char* path) override;
  // The readable form of a save, "<name>.debug.xml".
  [[nodiscard]] TErrorId SaveDebugXml(const char* name) override;
  // The text "signature" ("VXGAME"; another one is INVALIDFORMAT), then the
  // base.
  void Persist(CVXPersistStream& stream) override;

 private:
  // Persist on a stream, its exception turned into the result.
  TErrorId PersistOn(CVXPersistStream& stream, const char* path);

  u32 lastPaintCount = 0;
};

// A game on one machine, and the playback of a replay. Each frame turns real
// time into game time and starts at most one 150 ms tick, which runs the
// command pump unless the game is decided.
class CVXGameSingle : public virtual CVXGame {
  ZV_CLASS(CVXGameSingle, CVXGame)

 public:
  void Pause(int value) override { SetPaused(1); }
  void Resume(int value) override { SetPaused(0); }
  void TogglePause(int value) override { SetPaused(IsPaused() ? 0 : 1); }
  [[nodiscard]] TErrorId UpdateFrame() override;
};

// A game over the network: its ticks and pause belong to the transport.
class CVXGameMultiplayer : public virtual CVXGame {
  ZV_CLASS(CVXGameMultiplayer, CVXGame)
};
