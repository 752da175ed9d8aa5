/*
 * Reads how much of each terrain type a people's land gets and turns it into bands on a fixed
 * scale, from which a level picks a terrain id. The handler collects raw shares in file order,
 * then the shared read helper finishes the bands after the parse and hands the whole mix over.
 * Pick relies on that step having run. The two loaders differ just in what they feed the reader.
 */
#include "game/randommap/CVXTerrainMix.h"

#include <cstring>

#include "zovm/base/CPtrPool.h"
#include "zovm/file/XmlRecord.h"
#include "zovm/base/SyncGuard.h"

namespace {

const char* const kMixPeoples[TERRAIN_MIX_PEOPLES] = {"Gaul", "Rome", "Carthage", "Iberia"};

// An attribute as an integer, when it is there and one.
bool MixInt(const TXmlElement& element, const char* name, i32& out) {
  bool ok = false;
  XmlMatchAttributes(element, {name}, [&](int, const std::string& text) { ok = XmlParseInt(text.c_str(), out) == nullptr; });
  return ok;
}

}  // namespace

// Shares 1, 1, 1 give the bounds 0, 333, 666 and 1001: the last one replaces 999, so the final
// band takes the rounding loss and level 1000. Run it once per reading, since a second run would
// take the bounds for shares.
void TTerrainMixBands::Finish() {
  i64 sum = 0;
  for (i32 share : thresholds) sum += share;
  std::vector<i32> bounds(ids.size() + 1, 0);
  for (size_t i = 0; i < ids.size() && sum > 0; ++i) {
    bounds[i + 1] = bounds[i] + static_cast<i32>(static_cast<i64>(thresholds[i]) * 1000 / sum);
  }
  bounds.back() = 1001;
  thresholds = std::move(bounds);
}

u32 TTerrainMixBands::Pick(i32 level, u32 fallback) const {
  // Unfinished bands hold as many thresholds as ids, so the size test sends them to the fallback
  // too.
  if (ids.empty() || thresholds.size() != ids.size() + 1) return fallback;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (thresholds[i] <= level && level < thresholds[i + 1]) return ids[i];
  }
  return ids[0];
}

TErrorId CVXTerrainMixHandler::StartElement(const TXmlElement& element) {
  if (XmlNameEquals(element.name, "terrain-mix")) {
    std::string race;
    XmlMatchAttributes(element, {"race"}, [&](int, const std::string& text) { race = text; });
    for (u32 p = 0; p < TERRAIN_MIX_PEOPLES; ++p) {
      if (race == kMixPeoples[p]) {
        people = static_cast<i32>(p);
        return nullptr;
      }
    }
    return ERR_UNKNOWN;
  }
  if (XmlNameEquals(element.name, "terrain")) {
    i32 id = -1;
    i32 share = 0;
    // The people is tested first because it indexes the array below. The id range makes the cast
    // to u8 lossless.
    if (people < 0 || !MixInt(element, "id", id) || !MixInt(element, "height", share) || id < 0 ||
        id > TERRAIN_MIX_MAX_ID || share < 1) {
      return ERR_UNKNOWN;
    }
    TTerrainMixBands& bands = mix.peoples[people];
    bands.ids.push_back(static_cast<u8>(id));
    bands.thresholds.push_back(share);
  }
  return nullptr;
}

void CVXTerrainMixHandler::OnStartElement(CXmlReader& reader, TXmlElement& element) {
  (void)reader;
  (void)StartElement(element);  // a failing element only loses its own effect
}

namespace {

// Parses with a fresh mix, which replaces the old one only when the whole
// file was read.
template <typename Parse>
TErrorId ReadTerrainMix(const char* name, TTerrainMix& mix, TTemplateFailure& failure, Parse&& parse) {
  TTerrainMix read;
  CVXTerrainMixHandler handler(read);
  CXmlReader reader(&handler, GetDefaultPtrPool(), false);
  if (TErrorId err = parse(reader)) {
    failure = {err, name, reader.GetCurrentLine()};
    return err;
  }
  // Finishing waits for the end of the file because the sum needs the shares of repeated elements
  // for the same people too.
  for (TTerrainMixBands& bands : read.peoples) bands.Finish();
  mix = std::move(read);
  return nullptr;
}

}  // namespace

TErrorId LoadTerrainMix(const char* path, TTerrainMix& mix, TTemplateFailure& failure) {
  return ReadTerrainMix(path, mix, failure, [&](CXmlReader& reader) { return reader.ParseFile(path, 2048); });
}

TErrorId LoadTerrainMix(CFile& file, const char* name, TTerrainMix& mix, TTemplateFailure& failure) {
  return ReadTerrainMix(name, mix, failure, [&](CXmlReader& reader) { return reader.Parse(file, 2048); });
}
