#pragma once

#include <memory>
#include <string>

#include "game/randommap/GameObjectPlacement.h"
#include "zovm/base/CObject.h"

class CHashIni;
class CRandom;
class CVXMap;
class TVXRandomMapSettings;
struct TMutablePlayers;
struct TVillageSites;

// The game's side of the placement's objects, registered while the game
// generates its map: a placed unit joins its player's AI accounting
// (`AIOnUnitAdded`), a placed building's "house_pop_bonus" joins its
// settlement's maximum population (settlements without a limit keep none).
class CRandomMapGameObjects final : public IRandomMapObjects {
 public:
  void OnUnitAdded(CVXMapObj& unit) override;
  void AddHousePopulation(CVXMapObj& building) override;
};

// Reads the random-map template at path as a generation would (its folder
// and XML, not its bitmaps): null when it reads, else the error word, with
// where it failed ("file:line") in `where`.
[[nodiscard]] TErrorId CheckRandomMapTemplate(const std::string& path, std::string& where);

// The map of a new random game: the settlement layouts of the constants'
// pack, then the whole generation of the request with the game's
// synchronised generator. On failure `map` keeps what was built and `where`
// names the file and line ("file:line"). `sites`, when given, receives the
// players' strongholds and villages.
[[nodiscard]] TErrorId GenerateGameMap(TVXRandomMapSettings& request, CRandom& random, const CHashIni& constants,
                                       std::unique_ptr<CVXMap>& map, std::string& where,
                                       TVillageSites* sites = nullptr);

// A new game's placeholder settlements replaced by layouts of their owners'
// peoples (the constants' settlement pack; a pack that does not load leaves
// every people without layouts, so the placeholders go). The number replaced.
u32 ReplaceNewGameSettlements(CVXMap& map, const TMutablePlayers& players, CRandom& random, const CHashIni& constants);

// A watch over the generations of game maps while it lives (one at a time,
// the last made counts): a failed generation is told to it, with its error
// word and place, instead of the game's error box. The front end keeps one
// over the games its setup page starts, whose page then shows the failure.
class CMapGenerationWatch {
 public:
  CMapGenerationWatch();
  ~CMapGenerationWatch();
  CMapGenerationWatch(const CMapGenerationWatch&) = delete;
  CMapGenerationWatch& operator=(const CMapGenerationWatch&) = delete;

  TErrorId word = nullptr;
  std::string where;

 private:
  CMapGenerationWatch* outer;
};
// The watch a failed generation goes to; null without one.
CMapGenerationWatch* ActiveMapGenerationWatch();
