/*
 * Runs an XML script as a stream of commands that shape noise layers and hand placement work to
 * the target. The reader calls OnStartElement and OnEndElement, which pass each tag to
 * StartElement and EndElement and log any error as a refusal without stopping the parse.
 * StartElement deals with conditionals and symbols first, then tries RunLayerElement, and gives
 * whatever that leaves unhandled to RunPlacementElement. Work that needs a whole block waits for
 * its end tag. Layers live by id in one map and share one cell bound, so later elements see what
 * earlier ones stored.
 */
#include "game/randommap/PlacementScript.h"

#include <algorithm>

#include "game/randommap/CVXPerlinMap.h"
#include "game/randommap/PlacementAttributes.h"
#include "game/randommap/PlacementLayers.h"
#include "game/randommap/TVXRandomMapSettings.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/Random.h"
#include "zovm/file/CLog.h"
#include "zovm/base/SyncGuard.h"

// Settings, generator and target are held by reference and must outlive the script. The feature
// words become the first symbols an "ifdef" can test.
CVXPlacementScript::CVXPlacementScript(const TVXRandomMapSettings& mapSettings, CRandom& generator,
                                       IPlacementTarget& placementTarget, CPlacementLayerPool* layerPool)
    : settings(mapSettings), random(generator), target(placementTarget), pool(layerPool ? *layerPool : ownPool) {
  for (const char* word : settings.GetFeatureWords()) symbols.insert(word);
}

CVXPlacementScript::~CVXPlacementScript() {
  // Layers from a shared pool are handed back so its next user can take them; with the own pool
  // both simply die with the script.
  if (&pool == &ownPool) return;
  for (auto& [id, layer] : layers) pool.Give(std::move(layer));
}

u64 CVXPlacementScript::GetLiveLayerCells() const {
  u64 cells = 0;
  for (const auto& [id, layer] : layers) {
    // A deleted id keeps its entry with a null layer, so the check is needed.
    if (layer) cells += u64{layer->GetSize()} * layer->GetSize();
  }
  return cells;
}

std::unique_ptr<CVXPerlinMap> CVXPlacementScript::TakeLayer(u32 side) {
  // The layer an id still holds counts while its replacement is made, so replacing needs room for
  // both. Layers of side 1024 have 1048576 cells each: 32 reach the bound exactly and pass, a 33rd
  // is refused.
  if (GetLiveLayerCells() + u64{side} * side > PLACEMENT_MAX_LIVE_LAYER_CELLS) return nullptr;
  return pool.Take(side);
}

// A new layer of the side of src holding its values; null past the bound.
std::unique_ptr<CVXPerlinMap> CVXPlacementScript::CopyOfLayer(const CVXPerlinMap& src) {
  std::unique_ptr<CVXPerlinMap> copy = TakeLayer(src.GetSize());
  if (!copy) return nullptr;
  const size_t cells = static_cast<size_t>(src.GetSize()) * src.GetSize();
  std::copy(src.GetValues(), src.GetValues() + cells, copy->GetValues());
  return copy;
}

// The pointer is borrowed: storing over the id or deleting it ends its use. A deleted id finds its
// entry but still answers null.
CVXPerlinMap* CVXPlacementScript::GetLayer(const std::string& id) const {
  auto it = layers.find(id);
  return it == layers.end() ? nullptr : it->second.get();
}

TErrorId CVXPlacementScript::StoreLayer(const std::string& id, std::unique_ptr<CVXPerlinMap> layer) {
  // The new layer is whole before the old one of the id goes, so an id may
  // name its own source.
  std::unique_ptr<CVXPerlinMap>& slot = layers[id];
  std::unique_ptr<CVXPerlinMap> old = std::move(slot);
  slot = std::move(layer);
  pool.Give(std::move(old));
  return nullptr;
}

TErrorId CVXPlacementScript::NewPerlin(const TXmlElement& element) {
  const u32 side = PlacementLayerSide(settings.mapsize, PlacementInt(element, "cell-bits", 5));
  if (side == 0 || side > PLACEMENT_MAX_LAYER_SIDE) return ERR_BADPARAMS;
  // The layer is taken before the seed is drawn, so an element refused here uses up no random
  // number.
  std::unique_ptr<CVXPerlinMap> layer = TakeLayer(side);
  if (!layer) return ERR_ALLOCFAIL;
  TLayerOctaves octaves;
  octaves.firstMajor = PlacementInt(element, "first-major-oct", -1);
  octaves.firstMinor = PlacementInt(element, "first-minor-oct", -1);
  octaves.count = PlacementInt(element, "oct-count", 0);
  octaves.persistence = PlacementFloatOr(element, "persistence", 0.0f);
  SetLayerOctaves(*layer, octaves);
  i32 seed = PlacementInt(element, "seed", 0);
  if (seed == 0) {
    seed = random.Range(0, 999999);
    DebugTrace("Rnd(%d) = %d\n", 1000000, seed);
  }
  layer->Generate(static_cast<u32>(seed));
  layer->Normalize();
  return StoreLayer(PlacementString(element, "id"), std::move(layer));
}

// Tells through handled whether the name was known, since null alone could mean success or a
// foreign element. Sources are read through borrowed pointers, so StoreLayer comes last: it may
// give back the very layer one names.
TErrorId CVXPlacementScript::RunLayerElement(const TXmlElement& element, bool& handled) {
  handled = true;
  const char* name = element.name;
  if (XmlNameEquals(name, "new-perlin")) return NewPerlin(element);
  const std::string id = PlacementString(element, "id");
  if (XmlNameEquals(name, "del-perlin")) {
    auto it = layers.find(id);
    // The entry stays in the map as null, so HasLayerId still answers true while GetLayer answers
    // null. Deleting an unknown id is no error.
    if (it != layers.end()) pool.Give(std::move(it->second));
    return nullptr;
  }
  if (XmlNameEquals(name, "copy-perlin")) {
    const CVXPerlinMap* from = GetLayer(PlacementString(element, "from"));
    if (!from) return ERR_UNKNOWN;
    std::unique_ptr<CVXPerlinMap> copy = CopyOfLayer(*from);
    if (!copy) return ERR_ALLOCFAIL;
    return StoreLayer(id, std::move(copy));
  }
  if (XmlNameEquals(name, "add-perlin") || XmlNameEquals(name, "mul-perlin") ||
      XmlNameEquals(name, "combine-perlin")) {
    const CVXPerlinMap* a = GetLayer(PlacementString(element, "src1"));
    const CVXPerlinMap* b = GetLayer(PlacementString(element, "src2"));
    if (!a || !b) return ERR_UNKNOWN;
    // The result goes to a fresh layer because the target id may also be a source; on failure the
    // id keeps the layer it had.
    std::unique_ptr<CVXPerlinMap> out = TakeLayer(a->GetSize());
    if (!out) return ERR_ALLOCFAIL;
    TErrorId err = nullptr;
    if (XmlNameEquals(name, "add-perlin")) {
      // The share of src1 has no default: a script gives it.
      float coef = 0.0f;
      err = PlacementFloat(element, "coef", coef) ? AddLayers(*out, *a, *b, coef) : ERR_BADPARAMS;
    } else if (XmlNameEquals(name, "mul-perlin")) {
      err = MulLayers(*out, *a, *b);
    } else {
      const CVXPerlinMap* c = GetLayer(PlacementString(element, "coef"));
      err = c ? CombineLayers(*out, *a, *b, *c) : ERR_UNKNOWN;
    }
    if (err) {
      pool.Give(std::move(out));
      return err;
    }
    if (PlacementInt(element, "norm", 0) != 0) out->Normalize();
    return StoreLayer(id, std::move(out));
  }
  if (XmlNameEquals(name, "blur-perlin")) {
    const CVXPerlinMap* src = GetLayer(PlacementString(element, "src"));
    if (!src) return ERR_UNKNOWN;
    std::unique_ptr<CVXPerlinMap> out = TakeLayer(src->GetSize());
    if (!out) return ERR_ALLOCFAIL;
    if (TErrorId err = BlurLayer(*out, *src, PlacementInt(element, "MatSize", 3))) {
      pool.Give(std::move(out));
      return err;
    }
    return StoreLayer(id, std::move(out));
  }
  if (XmlNameEquals(name, "cut-perlin") || XmlNameEquals(name, "scale-perlin") ||
      XmlNameEquals(name, "invert-perlin") || XmlNameEquals(name, "levelize-perlin")) {
    CVXPerlinMap* layer = GetLayer(id);
    if (!layer) return ERR_UNKNOWN;
    if (XmlNameEquals(name, "cut-perlin")) {
      TLayerCut cut;
      cut.lowSurface = PlacementFloatOr(element, "low-surface", 0.0f);
      cut.highSurface = PlacementFloatOr(element, "high-surface", 1.0f);
      cut.below = PlacementFloatOr(element, "below", 0.0f);
      cut.above = PlacementFloatOr(element, "above", 1.0f);
      cut.norm = PlacementInt(element, "norm", 0) != 0;
      return CutLayer(*layer, cut);
    }
    if (XmlNameEquals(name, "scale-perlin")) {
      return ScaleLayer(*layer, PlacementFloatOr(element, "bottom", 0.0f), PlacementFloatOr(element, "top", 1.0f),
                        PlacementInt(element, "norm", 0) != 0);
    }
    if (XmlNameEquals(name, "invert-perlin")) {
      InvertLayer(*layer);
      return nullptr;
    }
    return LevelizeLayer(*layer, PlacementInt(element, "levels", 5));
  }
  if (XmlNameEquals(name, "water-level")) {
    if (!PlacementFloat(element, "height", waterLevel)) return ERR_BADPARAMS;
    return nullptr;
  }
  if (XmlNameEquals(name, "Window")) {
    const i32 mapsize = PlacementInt(element, "mapsize", 0);
    const i32 players = PlacementInt(element, "players", 0);
    const i32 size = PlacementInt(element, "size", 0);
    // Values are checked even for an entry meant for another map. Of several entries that match
    // this map, the last one wins.
    if (mapsize <= 0 || players <= 0 || size <= 0) return ERR_BADPARAMS;
    if (mapsize == settings.mapsize && static_cast<u32>(players) == settings.CountPlayers()) windowSize = size;
    return nullptr;
  }
  if (XmlNameEquals(name, "apply-mountains")) return target.ApplyMountains();
  handled = false;
  return nullptr;
}

TErrorId CVXPlacementScript::StartElement(const TXmlElement& element) {
  // While skipping, even "ifdef" and "define" are ignored; only EndElement clears the flag.
  if (skip) return nullptr;
  const char* name = element.name;
  if (XmlNameEquals(name, "ifdef") || XmlNameEquals(name, "ifndef")) {
    const std::string id = PlacementString(element, "id");
    // Both answers must agree to run the block: with the symbol defined, "ifdef" compares true
    // with true and runs, "ifndef" compares true with false and skips. An empty id never skips.
    if (!id.empty() && IsDefined(id) != XmlNameEquals(name, "ifdef")) skip = true;
    return nullptr;
  }
  if (XmlNameEquals(name, "define") || XmlNameEquals(name, "undef")) {
    const std::string id = PlacementString(element, "id");
    if (id.empty()) return nullptr;
    if (XmlNameEquals(name, "define")) {
      Define(id);
    } else {
      Undefine(id);
    }
    return nullptr;
  }
  bool handled = false;
  TErrorId err = RunLayerElement(element, handled);
  if (handled) return err;
  return RunPlacementElement(element);
}

TErrorId CVXPlacementScript::EndElement(const TXmlElement& element) {
  if (XmlNameEquals(element.name, "ifdef") || XmlNameEquals(element.name, "ifndef")) {
    // Comes before the skip test, otherwise a skip could never end.
    skip = false;
    return nullptr;
  }
  if (skip) return nullptr;
  if (XmlNameEquals(element.name, "TreeGroup")) return EndTreeGroup();
  if (XmlNameEquals(element.name, "PlaceGameObjects")) {
    CVXPerlinMap* base = target.GetBaseLayer();
    // Placing waits for the end tag so that the rules inside the block can be gathered first;
    // without an active block, rules or a base layer it is quietly left out.
    if (!blockActive || records.empty() || !base) return nullptr;
    return target.PlaceGameObjects(records, *base);
  }
  return nullptr;
}

void CVXPlacementScript::OnStartElement(CXmlReader& xmlReader, TXmlElement& element) {
  // A refusal is only noted: parsing goes on and Run can still succeed. The name test keeps a null
  // pointer out of std::string.
  if (TErrorId err = StartElement(element)) {
    refusals.push_back({err, element.name ? element.name : "", xmlReader.GetCurrentLine()});
  }
}

void CVXPlacementScript::OnEndElement(CXmlReader& xmlReader, TXmlElement& element) {
  if (TErrorId err = EndElement(element)) {
    refusals.push_back({err, element.name ? element.name : "", xmlReader.GetCurrentLine()});
  }
}

// Fails only when the reader does; refused elements show up in GetRefusals instead. Symbols and
// layers are not reset, so a second run on the same object starts from what the first left.
TErrorId CVXPlacementScript::Run(const char* path, TTemplateFailure& failure) {
  CXmlReader xmlReader(this, GetDefaultPtrPool(), false);
  if (TErrorId err = xmlReader.ParseFile(path, 2048)) {
    failure = {err, path, xmlReader.GetCurrentLine()};
    return err;
  }
  return nullptr;
}

TErrorId CVXPlacementScript::Run(CFile& file, const char* name, TTemplateFailure& failure) {
  CXmlReader xmlReader(this, GetDefaultPtrPool(), false);
  if (TErrorId err = xmlReader.Parse(file, 2048)) {
    failure = {err, name, xmlReader.GetCurrentLine()};
    return err;
  }
  return nullptr;
}
