#pragma once

#include <memory>
#include <string>

#include "zovm/base/CObject.h"

class CHashIni;
class CRandom;
class CVXMap;
class TVXRandomMapSettings;

// Reads the random-map template at path as a generation would (its folder
// and XML, not its bitmaps): null when it reads, else the error word, with
// where it failed ("file:line") in `where`.
[[nodiscard]] TErrorId CheckRandomMapTemplate(const std::string& path, std::string& where);

// The map of a new random game: the settlement layouts of the constants'
// pack, then the whole generation of the request with the game's
// synchronised generator. On failure `map` keeps what was built and `where`
// names the file and line ("file:line").
[[nodiscard]] TErrorId GenerateGameMap(TVXRandomMapSettings& request, CRandom& random, const CHashIni& constants,
                                       std::unique_ptr<CVXMap>& map, std::string& where);
