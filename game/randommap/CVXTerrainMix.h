#pragma once

#include <string>
#include <vector>

#include "game/randommap/CVXMapTemplateHandler.h"
#include "zovm/file/CXmlReader.h"

class CFile;

// The generator's terrain mix file.
inline constexpr const char* TERRAIN_MIX_PATH = "data/RandomMap/terrainmix.xml";
// Peoples with a mix: Gaul, Rome, Carthage, Iberia.
inline constexpr u32 TERRAIN_MIX_PEOPLES = 4;
// The highest terrain type a mix may name: the terrain grid holds 8 bits.
inline constexpr i32 TERRAIN_MIX_MAX_ID = 255;

// One people's bands of terrain. While reading, `thresholds` holds the shares
// in step with `ids`; once finished it holds ids.size() + 1 rising bounds on
// the 0..1000 scale: 0, then each share's part of 1000, the last one 1001.
struct TTerrainMixBands {
  std::vector<u8> ids;
  std::vector<i32> thresholds;

  // Turns the shares into bounds (integer division by the shares' sum).
  void Finish();
  // The id of the first band with bound(i) <= level < bound(i + 1), else the
  // first id; `fallback` for a people without ids.
  u32 Pick(i32 level, u32 fallback) const;
};

struct TTerrainMix {
  TTerrainMixBands peoples[TERRAIN_MIX_PEOPLES];
};

// The element handler of the mix file: "terrain-mix" race="Gaul" | "Rome" |
// "Carthage" | "Iberia" (exact) picks the people of the "terrain" id=N
// height=SHARE elements that follow. Element names are compared without
// case; other elements are left out.
class CVXTerrainMixHandler : public CXmlHandler {
 public:
  explicit CVXTerrainMixHandler(TTerrainMix& target) : mix(target) {}

  // The element's answer: "Unknown error" for an unknown race, or a terrain
  // element without a current people, with an id outside 0..255 or a share
  // below 1 (the element then has no effect); null otherwise.
  [[nodiscard]] TErrorId StartElement(const TXmlElement& element);
  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override {}
  i32 GetPeople() const { return people; }

 private:
  TTerrainMix& mix;
  i32 people = -1;
};

// Reads a mix file (2048-byte reads) and finishes every people's bands. A
// file that cannot be opened or parsed fails with the reader's error word,
// recorded with the file and line in `failure`; the mix is then left as it
// was. Elements that fail only lose their own effect.
[[nodiscard]] TErrorId LoadTerrainMix(const char* path, TTerrainMix& mix, TTemplateFailure& failure);
// The same from an open file, `name` standing for it in the failure.
[[nodiscard]] TErrorId LoadTerrainMix(CFile& file, const char* name, TTerrainMix& mix, TTemplateFailure& failure);
