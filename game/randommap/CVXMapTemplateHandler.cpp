/*
 * Turns an XML template and its 512 x 512 picture into a land layer, site lists and mountain
 * ridges for a random map. ReadTemplate fills the settings through OnStartElement; Apply then does
 * the work. It draws the distortion once and tries one picture after another, each being
 * classified, distorted, perhaps turned and searched for sites, until the strongholds can be
 * assigned. Ridges and scaling follow for the accepted picture only. The steps share meaningMap,
 * which holds meanings at first and land mass numbers after FindSites, so their order matters, as
 * does the order of random draws.
 */
#include "game/randommap/CVXMapTemplateHandler.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/ISqrt.h"
#include "engine/world/MapFiles.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/Random.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/FileTree.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CDC.h"
#include "zovm/base/SyncGuard.h"

// The index of a word is the meaning number stored in the picture, so the order must match the
// enumeration.
const char* const TEMPLATE_MEANING_WORDS[MEANING_COUNT] = {"sea",     "land",     "player-stronghold",
                                                           "ind-stronghold", "village", "mountain"};

namespace {

constexpr i32 kTemplateLast = CVXMapTemplateHandler::SIDE - 1;
constexpr size_t kTemplatePixels = static_cast<size_t>(CVXMapTemplateHandler::SIDE) * CVXMapTemplateHandler::SIDE;

// The last value of an attribute (names without regard to case), unescaped.
bool TemplateAttribute(const TXmlElement& element, const char* name, std::string& value) {
  bool found = false;
  for (u32 i = 0; i < element.attributeCount; ++i) {
    if (strcasecmp(element.attributes[i].name, name) == 0) {
      value = XmlUnescape(element.attributes[i].value);
      found = true;
    }
  }
  return found;
}

// The fallback is used when the attribute is absent. OnStartElement passes the current setting, so
// an element that leaves an attribute out does not change it.
i32 TemplateInt(const TXmlElement& element, const char* name, i32 fallback) {
  std::string value;
  return TemplateAttribute(element, name, value) ? StrToInt(value.c_str()) : fallback;
}

float TemplateFloat(const TXmlElement& element, const char* name, float fallback) {
  std::string value;
  float out = fallback;
  // A value that does not start with a number also gives the fallback. sscanf accepts "nan" and
  // "inf" as numbers, which is why the callers still clamp the result.
  if (TemplateAttribute(element, name, value) && std::sscanf(value.c_str(), "%f", &out) != 1) out = fallback;
  return out;
}

// A number from a file inside [low, high]; anything that is not a number
// becomes `low`.
float ClampTemplateFloat(float v, float low, float high) { return v >= low ? std::min(v, high) : low; }

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

}  // namespace

// Both pictures get their full size here and the pixel loops index them without checks.
// TurnPictures keeps this true by resizing its scratch buffers before it swaps them in.
CVXMapTemplateHandler::CVXMapTemplateHandler(CRandom& generator, std::string templateFolder)
    : random(generator),
      folder(std::move(templateFolder)),
      landMap(kTemplatePixels, 0.0f),
      meaningMap(kTemplatePixels, 0) {}

// ReadTemplate does not call this: without a reset, settings of a template read earlier stay in
// force wherever the new one is silent.
void CVXMapTemplateHandler::Reset() {
  templatePath.clear();
  bitmapPath.clear();
  amplitude = 0.0f;
  persistence = 0.5f;
  firstOctave = 0;
  octaveCount = 0;
  allowRotate = 0;
  allowMirror = 0;
  ClearPictures();
  xLayer.Clear();
  yLayer.Clear();
  std::fill(std::begin(colours), std::end(colours), 0u);
  std::fill(std::begin(coloured), std::end(coloured), false);
  for (auto& list : sites) list.clear();
  ridges.clear();
  mapExtent = 0;
  teamList.clear();
  assignment.clear();
  failure = {};
}

// 0.0f is all zero bits.
ZV_CELL_KERNEL void CVXMapTemplateHandler::ClearPictures() {
  std::memset(landMap.data(), 0, landMap.size() * sizeof(float));
  std::memset(meaningMap.data(), 0, meaningMap.size());
}

// A directory path is tested without its closing slash. The path must also be longer than the
// folder and begin with it, without regard to case, so the folder itself is refused.
bool CVXMapTemplateHandler::IsAllowedPath(const std::string& path) const {
  if (!IsConfinedPath(path.c_str()) && !(path.size() > 1 && path.back() == '/' &&
                                         IsConfinedPath(path.substr(0, path.size() - 1).c_str()))) {
    return false;
  }
  return path.size() > folder.size() && strncasecmp(path.c_str(), folder.c_str(), folder.size()) == 0;
}

// Records where the failure happened and hands the word back, so a caller can record and return in
// one statement.
TErrorId CVXMapTemplateHandler::Fail(TErrorId word, const std::string& file, u32 line) {
  failure = {word, file, line};
  return word;
}

TErrorId CVXMapTemplateHandler::ReadTemplate(const std::string& path) {
  // Stored before the check, so that later failures without a picture of their own can name the
  // template.
  templatePath = path;
  if (!IsAllowedPath(path)) return Fail(ERR_BADPARAMS, path);
  CXmlReader reader(this, GetDefaultPtrPool(), false);
  if (TErrorId err = reader.ParseFile(path.c_str(), 2048)) return Fail(err, path, reader.GetCurrentLine());
  return nullptr;
}

// Elements are recognised by name alone, whatever their nesting, and other names are ignored. When
// an element comes twice, the later one replaces the attributes it gives.
void CVXMapTemplateHandler::OnStartElement(CXmlReader& reader, TXmlElement& element) {
  const char* name = element.name;
  if (strcasecmp(name, "bitmap") == 0) {
    std::string file;
    if (TemplateAttribute(element, "file", file)) bitmapPath = file;
  } else if (strcasecmp(name, "transform") == 0) {
    allowRotate = TemplateInt(element, "allow-rotate", allowRotate);
    allowMirror = TemplateInt(element, "allow-mirror", allowMirror);
  } else if (strcasecmp(name, "distortion") == 0) {
    // Kept to what a 512-pixel layer can hold: octaves inside the table,
    // a shift of at most the whole picture.
    amplitude = ClampTemplateFloat(TemplateFloat(element, "amp", amplitude), 0.0f, 1.0f);
    firstOctave = std::clamp(TemplateInt(element, "first-oct", firstOctave), 0, static_cast<i32>(CVXPerlinMap::OCTAVES));
    octaveCount =
        std::clamp(TemplateInt(element, "number-octs", octaveCount), 0, static_cast<i32>(CVXPerlinMap::OCTAVES));
    persistence = ClampTemplateFloat(TemplateFloat(element, "persist", persistence), 0.0f, 1.0f);
  } else if (strcasecmp(name, "color-code") == 0) {
    std::string word;
    if (!TemplateAttribute(element, "meaning", word) || word.empty()) return;
    i32 meaning = -1;
    for (i32 m = 0; m < MEANING_COUNT; ++m) {
      if (strcasecmp(word.c_str(), TEMPLATE_MEANING_WORDS[m]) == 0) meaning = m;
    }
    if (meaning < 0) return;  // a word of no meaning: the element is left out
    u32 colour = 0;
    if (XmlReadColor(reader, element, colour) == nullptr) {
      // Reached only when the colour could be read, so a bad one leaves an earlier colour of the
      // same meaning in place. Blue is the low byte, as NearestMeaning expects.
      colours[meaning] = colour & 0xFFFFFF;
      coloured[meaning] = true;
    }
  }
}

bool CVXMapTemplateHandler::GetColour(TTemplateMeaning meaning, u32& colour) const {
  if (meaning >= MEANING_COUNT || !coloured[meaning]) return false;
  colour = colours[meaning];
  return true;
}

// The distance of two colours is their largest channel difference: 0x102030 against the bytes
// 0x35, 0x20, 0x00 differs by 5, 0 and 16, so it counts 16. Ties go to the lower meaning number,
// and with no colours set everything is sea.
u8 CVXMapTemplateHandler::NearestMeaning(const u8* bgr) const {
  i32 best = 0x7FFF;
  u8 meaning = MEANING_SEA;
  for (u8 m = 0; m < MEANING_COUNT; ++m) {
    if (!coloured[m]) continue;  // a meaning without a colour matches nothing
    const u32 c = colours[m];
    const i32 d = std::max({std::abs(static_cast<i32>(c & 0xFF) - bgr[0]),
                            std::abs(static_cast<i32>((c >> 8) & 0xFF) - bgr[1]),
                            std::abs(static_cast<i32>((c >> 16) & 0xFF) - bgr[2])});
    if (d < best) {
      best = d;
      meaning = m;
    }
  }
  return meaning;
}

// An entry of -1 is no player, 0 asks for a team of its own and 1 to 15 names a team. The zeros
// get ascending numbers that no entry names: {0, 1, 0} followed by five -1 becomes {0, 1, 2}.
// Trailing -1 entries are dropped; one between players stays, keeping the positions, and counts
// towards the strongholds Apply asks for.
TErrorId CVXMapTemplateHandler::BuildTeamList(const i32 teams[8]) {
  teamList.assign(teams, teams + 8);
  bool used[16] = {};
  bool any = false;
  for (i32 team : teamList) {
    if (team < -1 || team > 15) return ERR_BADPARAMS;
    if (team > 0) used[team] = true;
    any = any || team >= 0;
  }
  if (!any) return ERR_BADPARAMS;
  i32 previous = -1;
  for (i32& team : teamList) {
    if (team != 0) continue;
    // The first zero can take 0 untested, since no entry can name team 0 explicitly.
    i32 own = previous < 0 ? 0 : previous + 1;
    if (previous >= 0) {
      while (own < 15 && used[own]) ++own;
    }
    team = own;
    previous = own;
  }
  while (!teamList.empty() && teamList.back() == -1) teamList.pop_back();
  return nullptr;
}

void CVXMapTemplateHandler::MakeDistortion() {
  CVXPerlinMap* const layers[2] = {&xLayer, &yLayer};
  // The width of the edge taper in pixels, equal to the shift factor of DistortMeanings: an
  // amplitude of 0.1 gives 51.2.
  const float c = amplitude * static_cast<float>(SIDE);
  for (i32 which = 0; which < 2; ++which) {
    CVXPerlinMap& layer = *layers[which];
    // Drawn for both layers in every case, so the later draws for shuffling and turning do not
    // depend on the amplitude.
    const u32 seed = static_cast<u32>(random.Range(0, 15));
    // Without amplitude the layers shift nothing (DistortMeanings copies):
    // only their draws are taken.
    if (amplitude == 0.0f) continue;
    layer.SetPersistence(firstOctave, octaveCount, persistence);
    layer.Generate(seed);
    layer.Normalize();
    // A layer whose values lie too close together to scale onto 0..1 comes
    // out holding infinities and NaNs (a tiny persistence): it shifts
    // nothing, as a flat one, rather than sending pixels outside the picture.
    if (!AllFinite(layer.GetValues())) {
      std::memset(layer.GetValues(), 0, kTemplatePixels * sizeof(float));
      continue;
    }
    // A flat layer (no octaves) normalises to 0 and stays there: no shift.
    if (AllZeroOrBelow(layer.GetValues())) continue;
    CentreAndTaper(layer.GetValues(), which == 0, c);
  }
}

ZV_CELL_KERNEL bool CVXMapTemplateHandler::AllFinite(const float* values) {
  bool finite = true;
  for (size_t i = 0; i < kTemplatePixels; ++i) finite = finite && std::isfinite(values[i]);
  return finite;
}

// A NaN is not above 0 and would pass here, so MakeDistortion asks AllFinite first.
ZV_CELL_KERNEL bool CVXMapTemplateHandler::AllZeroOrBelow(const float* values) {
  bool none = true;
  for (size_t i = 0; i < kTemplatePixels; ++i) none = none && !(values[i] > 0.0f);
  return none;
}

// Moves values of 0..1 to -0.5..0.5 and fades them towards both edges along the axis they shift.
// With c = 51.2, column 20 is scaled by 20 / 51.2; multiplied by the same 51.2 later, it shifts at
// most 10 pixels and still samples inside the picture. The x layer fades by column, the y layer by
// row.
ZV_CELL_KERNEL void CVXMapTemplateHandler::CentreAndTaper(float* values, bool alongRows, float c) {
  for (i32 r = 0; r < SIDE; ++r) {
    for (i32 l = 0; l < SIDE; ++l) {
      float& v = values[static_cast<size_t>(r) * SIDE + l];
      v -= 0.5f;
      const i32 along = alongRows ? l : r;
      if (static_cast<float>(along) < c) v *= static_cast<float>(along) / c;
      if (static_cast<float>(along) > static_cast<float>(SIDE) - c) v *= static_cast<float>(SIDE - along) / c;
    }
  }
}

TErrorId CVXMapTemplateHandler::LoadBitmap(const std::string& path) {
  // The path comes from the template's text or a directory listing, so it is tested again before
  // the file is opened.
  if (!IsAllowedPath(path)) return Fail(ERR_BADPARAMS, path);
  TErrorId err = nullptr;
  std::unique_ptr<CBitmap> bitmap = LoadBmp(path.c_str(), &err);
  if (!bitmap) return Fail(err ? err : ERR_NOBMPFILE, path);
  if (bitmap->GetWidth() != SIDE || bitmap->GetHeight() != SIDE) return Fail(ERR_INVALIDFORMAT, path);
  {
    // The meaning of every picture pixel first: the distortion then only
    // picks among them.
    std::vector<u8>& source = meaningScratch;
    source.resize(kTemplatePixels);
    CMemoryDC dc(bitmap.get());
    {
      TMemLock lock(bitmap->GetPixels());
      ClassifyPixels(*bitmap, dc, lock ? true : false, source.data());
    }
    DistortMeanings(source.data());
  }
  // Turned before the search, so that site positions belong to the final picture.
  RandomTransform();
  FindSites();
  return nullptr;
}

ZV_CELL_KERNEL void CVXMapTemplateHandler::ClassifyPixels(CBitmap& bitmap, CMemoryDC& dc, bool locked, u8* out) const {
  const i32 bytes = bitmap.GetBytesPerPixel();
  u32 last = 0;
  u8 lastMeaning = 0;
  bool known = false;
  for (i32 y = 0; y < SIDE; ++y) {
    const u8* row = locked ? bitmap.GetPixelAddress(0, y) : nullptr;
    for (i32 x = 0; x < SIDE; ++x) {
      u32 pixel = PIXEL_INVALID;
      if (row) {
        pixel = 0;
        // The first byte is the lowest: bytes 0x10, 0x20, 0x30 make the pixel 0x302010.
        for (i32 i = 0; i < bytes; ++i) pixel |= u32{row[x * bytes + i]} << (8 * i);
      }
      // A run of equal pixels costs one colour search. The known flag forces the search for the
      // very first pixel, which may equal the initial 0.
      if (!known || pixel != last) {
        u8 bgr[4] = {};
        dc.PixelToColor(pixel, bgr);
        lastMeaning = NearestMeaning(bgr);
        last = pixel;
        known = true;
      }
      out[static_cast<size_t>(y) * SIDE + x] = lastMeaning;
    }
  }
}

// Each target pixel fetches its source, so no holes arise, and takes one whole pixel, since
// meanings are codes that cannot be averaged. At column 100 a layer value of 0.25 with a shift of
// 51.2 gives 112.8, so column 112 is read.
ZV_CELL_KERNEL void CVXMapTemplateHandler::DistortMeanings(const u8* source) {
  const float shift = amplitude * static_cast<float>(SIDE);
  if (shift == 0.0f) {
    // Finite layer values times 0 leave every pixel in place.
    for (size_t at = 0; at < kTemplatePixels; ++at) {
      meaningMap[at] = source[at];
      landMap[at] = source[at] != MEANING_SEA ? 1.0f : 0.0f;
    }
    return;
  }
  const float* xs = xLayer.GetValues();
  const float* ys = yLayer.GetValues();
  const float last = static_cast<float>(kTemplateLast);
  for (i32 r = 0; r < SIDE; ++r) {
    for (i32 c = 0; c < SIDE; ++c) {
      const size_t at = static_cast<size_t>(r) * SIDE + c;
      const float sx = static_cast<float>(c) + xs[at] * shift;
      const float sy = static_cast<float>(r) + ys[at] * shift;
      // std::clamp's order of tests: a NaN stays, below, then above.
      const i32 x = static_cast<i32>(sx < 0.0f ? 0.0f : last < sx ? last : sx);
      const i32 y = static_cast<i32>(sy < 0.0f ? 0.0f : last < sy ? last : sy);
      const u8 meaning = source[static_cast<size_t>(y) * SIDE + x];
      meaningMap[at] = meaning;
      landMap[at] = meaning != MEANING_SEA ? 1.0f : 0.0f;
    }
  }
}

void CVXMapTemplateHandler::RandomTransform() {
  if (!allowRotate && !allowMirror) return;
  // Bit 0 is the mirror and the two bits above it the quarter turns: 5 means a half turn (4) with
  // mirror. A forbidden part is masked off after the draw, so the draw is the same whichever part
  // is allowed.
  i32 t = random.Range(0, 7);
  if (!allowRotate) t &= 1;
  if (!allowMirror) t &= 6;
  const i32 rotation = t & 6;
  const bool mirror = (t & 1) != 0;
  TurnPictures(rotation, mirror);
}

// Finds for each target pixel the pixel it comes from: with rotation 2, row 0 column 0 takes row 0
// column 511. The mirror flips the source column after the rotation. Both pictures move by the
// same indices and so stay in step.
ZV_CELL_KERNEL void CVXMapTemplateHandler::TurnPictures(i32 rotation, bool mirror) {
  std::vector<float>& land = landScratch;
  std::vector<u8>& meaning = meaningScratch;
  land.resize(kTemplatePixels);
  meaning.resize(kTemplatePixels);
  for (i32 r = 0; r < SIDE; ++r) {
    for (i32 c = 0; c < SIDE; ++c) {
      i32 sr = r, sc = c;
      if (rotation == 2) {
        sr = c;
        sc = kTemplateLast - r;
      } else if (rotation == 4) {
        sr = kTemplateLast - r;
        sc = kTemplateLast - c;
      } else if (rotation == 6) {
        sr = kTemplateLast - c;
        sc = r;
      }
      if (mirror) sc = kTemplateLast - sc;
      land[static_cast<size_t>(r) * SIDE + c] = landMap[static_cast<size_t>(sr) * SIDE + sc];
      meaning[static_cast<size_t>(r) * SIDE + c] = meaningMap[static_cast<size_t>(sr) * SIDE + sc];
    }
  }
  landMap.swap(land);
  meaningMap.swap(meaning);
}

// Repaints the area joined to the start through its four neighbours and answers the mean position
// of its pixels. The mean of a bent area may lie outside it. When both values are equal nothing is
// painted, as painted pixels would still match and be queued again without end.
ZV_CELL_KERNEL TTemplatePoint CVXMapTemplateHandler::FloodFill(i32 x, i32 y, u8 from, u8 to) {
  // Every pixel enters the queue at most once: packed y << 9 | x.
  if (from == to) return {x, y};
  // Room for every pixel, made once: the queue is written by index.
  if (fillQueue.size() < kTemplatePixels) fillQueue.resize(kTemplatePixels);
  u32* const queue = fillQueue.data();
  size_t tail = 0;
  // Pixels are repainted when queued, not when taken out; otherwise two neighbours could queue the
  // same one and overrun the buffer.
  meaningMap[static_cast<size_t>(y) * SIDE + x] = to;
  // Nine bits hold a column of 0..511: x 5, y 3 is packed as 3 * 512 + 5 = 1541.
  queue[tail++] = static_cast<u32>(y) << 9 | static_cast<u32>(x);
  i64 sumX = 0, sumY = 0, count = 0;
  for (size_t head = 0; head < tail; ++head) {
    const i32 px = static_cast<i32>(queue[head] & 511);
    const i32 py = static_cast<i32>(queue[head] >> 9);
    sumX += px;
    sumY += py;
    ++count;
    const i32 nx[4] = {px, px - 1, px + 1, px};
    const i32 ny[4] = {py - 1, py, py, py + 1};
    for (i32 k = 0; k < 4; ++k) {
      if (nx[k] < 0 || ny[k] < 0 || nx[k] > kTemplateLast || ny[k] > kTemplateLast) continue;
      u8& cell = meaningMap[static_cast<size_t>(ny[k]) * SIDE + nx[k]];
      if (cell != from) continue;
      cell = to;
      queue[tail++] = static_cast<u32>(ny[k]) << 9 | static_cast<u32>(nx[k]);
    }
  }
  return {static_cast<i32>(sumX / count), static_cast<i32>(sumY / count)};
}

// Relies on sea and land being the two lowest meanings.
ZV_CELL_KERNEL size_t CVXMapTemplateHandler::NextMarked(size_t from) const {
  while (from < kTemplatePixels && meaningMap[from] <= MEANING_LAND) ++from;
  return from;
}

ZV_CELL_KERNEL size_t CVXMapTemplateHandler::NextLand(size_t from) const {
  while (from < kTemplatePixels && meaningMap[from] != MEANING_LAND) ++from;
  return from;
}

void CVXMapTemplateHandler::FindSites() {
  for (auto& list : sites) list.clear();
  // The margin in pixels that a centre must keep from the picture's edge, smaller on larger maps:
  // an extent of 16384 gives 37, so centres from 37 to 474 are kept. The extent must be set before
  // a picture is loaded.
  const i32 m = mapExtent > 0 ? 614400 / mapExtent : 0;
  // Row by row; a fill only changes pixels to land or a mass number, never
  // to a marked meaning, so each scan goes on from where it stopped.
  for (size_t at = NextMarked(0); at < kTemplatePixels; at = NextMarked(at + 1)) {
    const u8 meaning = meaningMap[at];
    const i32 x = static_cast<i32>(at % SIDE);
    const i32 y = static_cast<i32>(at / SIDE);
    // The marked area becomes land even if its centre is then dropped for lying in the margin, so
    // it joins the land around it for the mass numbering below.
    const TTemplatePoint centre = FloodFill(x, y, meaning, MEANING_LAND);
    if (centre.x >= m && centre.x <= kTemplateLast - m && centre.y >= m && centre.y <= kTemplateLast - m) {
      sites[meaning].push_back(centre);
    }
  }
  // Numbers start above sea and land, so a numbered mass is not found again by NextLand. They
  // replace the meanings in the map. After 255 they start over at 2, so with more than 254 masses
  // two may share a number.
  u8 mass = 2;
  for (size_t at = NextLand(0); at < kTemplatePixels; at = NextLand(at + 1)) {
    (void)FloodFill(static_cast<i32>(at % SIDE), static_cast<i32>(at / SIDE), MEANING_LAND, mass);
    mass = mass == 255 ? 2 : static_cast<u8>(mass + 1);
  }
}

// Works in picture pixels and must run before ScaleToMap multiplies the sites. Strongholds on
// different masses count as 384 pixels further apart on maps of 16384 and up: offsets of 30 and 40
// give 50, or 434 across masses.
double CVXMapTemplateHandler::SiteDistance(i32 i, i32 j) const {
  const TTemplatePoint& a = sites[MEANING_PLAYER_STRONGHOLD][static_cast<size_t>(i)];
  const TTemplatePoint& b = sites[MEANING_PLAYER_STRONGHOLD][static_cast<size_t>(j)];
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  double d = std::sqrt(dx * dx + dy * dy);
  const u8 massA = meaningMap[static_cast<size_t>(a.y) * SIDE + a.x];
  const u8 massB = meaningMap[static_cast<size_t>(b.y) * SIDE + b.x];
  if (massA != massB && mapExtent >= 16384) d += 384.0;
  return d;
}

// Links mountain sites into chains, going from each to its nearest unvisited neighbour on the same
// mass. Sites in a row at x 10, 30 and 70 give one segment, 10 to 30; the gap of 40 ends the chain
// and 70 starts another. It reads meaningMap at the sites, so they must still be in pixels.
void CVXMapTemplateHandler::BuildRidges() {
  ridges.clear();
  const std::vector<TTemplatePoint>& peaks = sites[MEANING_MOUNTAIN];
  // A chain goes on only to a site nearer than RIDGE_REACH, so the nearest
  // site that matters lies in the bucket of the current one or in one of the
  // eight around it: buckets of RIDGE_REACH pixels keep each step to the
  // sites near it, whatever the number of sites. Visited sites leave their
  // bucket as they are met; ties go to the first in list order, as over the
  // whole list.
  constexpr i32 RIDGE_REACH = 32;
  constexpr i32 BUCKETS = SIDE / RIDGE_REACH;
  std::vector<std::vector<u32>> buckets(static_cast<size_t>(BUCKETS) * BUCKETS);
  auto bucketOf = [](i32 v) { return std::clamp(v / RIDGE_REACH, 0, BUCKETS - 1); };
  for (size_t k = 0; k < peaks.size(); ++k) {
    buckets[static_cast<size_t>(bucketOf(peaks[k].y)) * BUCKETS + static_cast<size_t>(bucketOf(peaks[k].x))]
        .push_back(static_cast<u32>(k));
  }
  std::vector<bool> visited(peaks.size(), false);
  size_t first = 0;
  for (;;) {
    while (first < peaks.size() && visited[first]) ++first;
    if (first == peaks.size()) break;
    size_t at = first;
    visited[at] = true;
    for (;;) {
      const TTemplatePoint& here = peaks[at];
      const u8 mass = meaningMap[static_cast<size_t>(here.y) * SIDE + here.x];
      size_t next = peaks.size();
      float nearest = 0.0f;
      const i32 bx = bucketOf(here.x), by = bucketOf(here.y);
      for (i32 y = std::max(by - 1, 0); y <= std::min(by + 1, BUCKETS - 1); ++y) {
        for (i32 x = std::max(bx - 1, 0); x <= std::min(bx + 1, BUCKETS - 1); ++x) {
          std::vector<u32>& bucket = buckets[static_cast<size_t>(y) * BUCKETS + static_cast<size_t>(x)];
          for (size_t i = 0; i < bucket.size();) {
            const size_t k = bucket[i];
            if (visited[k]) {
              // The last entry fills the gap and i stays, so that entry is looked at next. This
              // disturbs the bucket's order, which is why ties are settled by comparing k.
              bucket[i] = bucket.back();
              bucket.pop_back();
              continue;
            }
            ++i;
            if (meaningMap[static_cast<size_t>(peaks[k].y) * SIDE + peaks[k].x] != mass) continue;
            const float dx = static_cast<float>(peaks[k].x - here.x);
            const float dy = static_cast<float>(peaks[k].y - here.y);
            const float d = std::sqrt(dx * dx + dy * dy);
            if (next == peaks.size() || d < nearest || (d == nearest && k < next)) {
              next = k;
              nearest = d;
            }
          }
        }
      }
      if (next == peaks.size() || !(nearest < static_cast<float>(RIDGE_REACH))) break;
      const TTemplatePoint& there = peaks[next];
      const i32 dx = there.x - here.x;
      const i32 dy = there.y - here.y;
      // Two sites on the same pixel give no segment, but the second still counts as visited and
      // the chain goes on from it.
      if (ISqrt(static_cast<u32>(dx * dx + dy * dy)) != 0) ridges.push_back({here.x, here.y, there.x, there.y});
      visited[next] = true;
      at = next;
    }
  }
}

TErrorId CVXMapTemplateHandler::ScaleToMap(CVXPerlinMap& heights) {
  const i32 s = static_cast<i32>(heights.GetSize());
  if (s != 256 && s != 512 && s != 1024) return ERR_BADPARAMS;
  // Map units per picture pixel: 16, 32 or 64 for heights of 256, 512 or 1024. The sites and
  // ridges are multiplied in place, so this may run only once for each loaded picture.
  const i32 k = s * 32 / SIDE;
  for (auto& list : sites) {
    for (TTemplatePoint& p : list) {
      p.x *= k;
      p.y *= k;
    }
  }
  for (TRidgeSegment& r : ridges) r = {r.x1 * k, r.y1 * k, r.x2 * k, r.y2 * k};
  for (TTemplatePoint& p : sites[MEANING_PLAYER_STRONGHOLD]) {
    // Keeps strongholds 1024 units from each edge; with 256 cells the range is 1024 to 7168.
    p.x = std::clamp(p.x, 1024, (s - 32) * 32);
    p.y = std::clamp(p.y, 1024, (s - 32) * 32);
  }
  if (s == SIDE) {
    std::copy(landMap.begin(), landMap.end(), heights.GetValues());
  } else if (s == 256) {
    HalveLand(heights.GetValues());
  } else {
    const float zeros[9] = {};
    heights.SetAmplitudes(zeros, 9);
    // All other octaves have weight 0, so the larger layer is made from the land picture alone.
    // The clamp afterwards gives the 0..1 range that the other two branches have by nature.
    heights.SetOctave(9, 1.0f, landMap);
    heights.Generate(0);
    KeepInsideUnit(heights.GetValues(), static_cast<size_t>(s) * s);
  }
  return nullptr;
}

// Each target cell is the mean of a 2 x 2 block, so coasts get steps in between: three land pixels
// and one of sea give 0.75.
ZV_CELL_KERNEL void CVXMapTemplateHandler::HalveLand(float* out) const {
  constexpr i32 half = SIDE / 2;
  for (i32 y = 0; y < half; ++y) {
    for (i32 x = 0; x < half; ++x) {
      const float* top = &landMap[static_cast<size_t>(2 * y) * SIDE + 2 * x];
      out[static_cast<size_t>(y) * half + x] = (top[0] + top[1] + top[SIDE] + top[SIDE + 1]) / 4.0f;
    }
  }
}

ZV_CELL_KERNEL void CVXMapTemplateHandler::KeepInsideUnit(float* values, size_t cells) {
  // std::min(v, 1.0f) answers v unless 1 < v.
  for (size_t i = 0; i < cells; ++i) values[i] = values[i] > 0.0f ? (1.0f < values[i] ? 1.0f : values[i]) : 0.0f;
}

TErrorId CVXMapTemplateHandler::ListCandidates(std::vector<std::string>& candidates) {
  candidates.clear();
  // Anything not ending in a slash is taken as a single file. An empty path goes the same way and
  // is refused by LoadBitmap's path check.
  if (bitmapPath.empty() || bitmapPath.back() != '/') {
    candidates.push_back(bitmapPath);
    return nullptr;
  }
  const std::string directory = bitmapPath.substr(0, bitmapPath.size() - 1);
  TFindData find;
  TErrorId err = FileFindFirst(find, directory.c_str());
  if (err) {
    (void)FileFindClose(find);
    return ERR_PATHNOTFOUND;
  }
  while (!err) {
    const std::string name = find.name ? find.name : "";
    const std::string lower = LowerCase(name);
    if (!(find.attributes & FILE_ATTR_DIRECTORY) && lower.size() >= 3 && lower.compare(lower.size() - 3, 3, "bmp") == 0) {
      candidates.push_back(bitmapPath + name);
    }
    err = FileFindNext(find);
  }
  (void)FileFindClose(find);
  // The directory's own order differs between machines: sort, then shuffle
  // with the synchronised generator.
  std::sort(candidates.begin(), candidates.end());
  // Each entry swaps with one at or before its own place, taking one draw for each file after the
  // first.
  for (size_t i = 1; i < candidates.size(); ++i) {
    std::swap(candidates[i], candidates[static_cast<size_t>(random.Range(0, static_cast<i32>(i)))]);
  }
  return nullptr;
}

// The request and the size of heights are checked before the first draw, so a refused call leaves
// the generator where it was.
TErrorId CVXMapTemplateHandler::Apply(const TTemplateRequest& request, CVXPerlinMap& heights) {
  failure = {};
  if (request.mapExtent <= 0) return Fail(ERR_BADPARAMS, templatePath);
  mapExtent = request.mapExtent;
  if (TErrorId err = BuildTeamList(request.teams)) return Fail(err, templatePath);
  const i32 s = static_cast<i32>(heights.GetSize());
  if (s != 256 && s != 512 && s != 1024) return Fail(ERR_BADPARAMS, templatePath);
  MakeDistortion();
  std::vector<std::string> candidates;
  if (TErrorId err = ListCandidates(candidates)) return Fail(err, bitmapPath);
  bool taken = false;
  for (const std::string& candidate : candidates) {
    DebugTrace("\nAttempting generation based on template %s\n", candidate.c_str());
    // A picture that cannot be loaded ends the whole attempt, with the failure already recorded.
    // One that loads but has too few strongholds, or none that can be assigned, only passes the
    // turn to the next candidate.
    if (TErrorId err = LoadBitmap(candidate)) return err;
    if (sites[MEANING_PLAYER_STRONGHOLD].size() >= teamList.size() && AssignStrongholds() == nullptr) {
      taken = true;
      break;
    }
  }
  if (!taken) return Fail(ERR_INVALIDFORMAT, bitmapPath.empty() ? templatePath : bitmapPath);
  BuildRidges();
  if (TErrorId err = ScaleToMap(heights)) return Fail(err, templatePath);
  return nullptr;
}
