#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/randommap/CVXPerlinMap.h"
#include "zovm/file/CXmlReader.h"

class CBitmap;
class CMemoryDC;
class CRandom;

// What a template pixel marks, in the order of the colour table.
enum TTemplateMeaning : u8 {
  MEANING_SEA = 0,
  MEANING_LAND = 1,
  MEANING_PLAYER_STRONGHOLD = 2,
  MEANING_IND_STRONGHOLD = 3,
  MEANING_VILLAGE = 4,
  MEANING_MOUNTAIN = 5,
  MEANING_COUNT = 6,
};

// The words of the meanings in a template file.
extern const char* const TEMPLATE_MEANING_WORDS[MEANING_COUNT];

struct TTemplatePoint {
  i32 x = 0;
  i32 y = 0;
  bool operator==(const TTemplatePoint&) const = default;
};

struct TRidgeSegment {
  i32 x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool operator==(const TRidgeSegment&) const = default;
};

// What the generator asks of a template: the map's larger side in world units
// and the team of each player slot (-1 unused, 0 no team, 1..15 a team).
struct TTemplateRequest {
  i32 mapExtent = 0;
  i32 teams[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// Where reading or applying a template failed: the error word, the file
// (template or bitmap) and, for the template's XML, the line.
struct TTemplateFailure {
  TErrorId word = nullptr;
  std::string file;
  u32 line = 0;
};

// A random map template: an XML file naming a 512 x 512 bitmap, or a folder
// of them, whose colours mark sea, land, the players' strongholds,
// independent strongholds, villages and mountains. The handler reads the
// file, picks a bitmap, distorts, turns and mirrors it, finds the marked
// sites, assigns the players' strongholds, links mountains into ridges and
// writes the land shape into the generator's height layer. Every draw comes
// from the generator given (the game's synchronised one).
class CVXMapTemplateHandler : public CXmlHandler {
 public:
  static constexpr i32 SIDE = 512;
  // Paths of templates and bitmaps stay inside this folder of the file tree.
  static constexpr const char* DEFAULT_FOLDER = "data/RandomMap/";

  explicit CVXMapTemplateHandler(CRandom& random, std::string folder = DEFAULT_FOLDER);
  ~CVXMapTemplateHandler() = default;
  CVXMapTemplateHandler(const CVXMapTemplateHandler&) = delete;
  CVXMapTemplateHandler& operator=(const CVXMapTemplateHandler&) = delete;

  // Whether a template or bitmap path is relative, free of ".." and inside
  // the folder (compared without regard to case).
  bool IsAllowedPath(const std::string& path) const;
  // Back to a new handler over the same generator and folder, keeping the
  // grids' memory: what a template read or an application found is gone.
  void Reset();

  // Parses a template file: BADPARAMS for a path outside the folder, the
  // reader's error for a missing or damaged file (GetFailure names the file
  // and line). Elements that fail are left out and reading goes on.
  [[nodiscard]] TErrorId ReadTemplate(const std::string& path);
  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override {}

  // Picks a bitmap and fills `heights` (side 256, 512 or 1024) with the land
  // shape; the team list, the stronghold sites and assignment (world units)
  // and the ridges are valid afterwards. INVALIDFORMAT when no bitmap fits,
  // PATHNOTFOUND for a folder that cannot be listed, BADPARAMS for a bad
  // request, a bitmap path outside the folder or another layer side; the
  // bitmap reader's error.
  [[nodiscard]] TErrorId Apply(const TTemplateRequest& request, CVXPerlinMap& heights);
  const TTemplateFailure& GetFailure() const { return failure; }

  const std::vector<i32>& GetTeamList() const { return teamList; }
  const std::vector<TTemplatePoint>& GetSites(TTemplateMeaning meaning) const { return sites[meaning]; }
  const std::vector<i32>& GetAssignment() const { return assignment; }
  const std::vector<TRidgeSegment>& GetRidges() const { return ridges; }

  // The steps of Apply, open to the generator's tests.
  // Slot teams to the team list: each player without a team gets a team of
  // its own, trailing unused slots dropped. BADPARAMS without a used slot or
  // for a team outside -1..15.
  [[nodiscard]] TErrorId BuildTeamList(const i32 teams[8]);
  void MakeDistortion();
  // Reads, distorts, classifies, transforms and searches one bitmap.
  [[nodiscard]] TErrorId LoadBitmap(const std::string& path);
  void RandomTransform();
  // Fills a region of `from` with `to`; its centroid.
  TTemplatePoint FloodFill(i32 x, i32 y, u8 from, u8 to);
  void FindSites();
  double SiteDistance(i32 i, i32 j) const;
  void BuildRidges();
  [[nodiscard]] TErrorId ScaleToMap(CVXPerlinMap& heights);
  // The stronghold search (see CVXMapTemplateHandler_Assign.cpp).
  [[nodiscard]] TErrorId AssignStrongholds();
  std::pair<float, i32> EvaluateDanger(const std::vector<i32>& candidate) const;
  void RandomAssignment(std::vector<i32>& candidate);

  // The meaning, and after the site search the region, of a pixel.
  u8* GetMeaningMap() { return meaningMap.data(); }
  const float* GetLandMap() const { return landMap.data(); }
  void SetMapExtent(i32 extent) { mapExtent = extent; }
  // The colour table: 0x00RRGGBB, or none for a meaning no element named.
  bool GetColour(TTemplateMeaning meaning, u32& colour) const;
  // The meaning of the nearest named colour (largest channel difference,
  // the first of equal ones); sea when no meaning has a colour.
  u8 NearestMeaning(const u8* bgr) const;
  float GetAmplitude() const { return amplitude; }
  i32 GetFirstOctave() const { return firstOctave; }
  i32 GetOctaveCount() const { return octaveCount; }
  float GetPersistence() const { return persistence; }
  const std::string& GetBitmapPath() const { return bitmapPath; }

 private:
  [[nodiscard]] TErrorId Fail(TErrorId word, const std::string& file, u32 line = 0);
  // The per-pixel passes (see ZV_CELL_KERNEL).
  void ClearPictures();
  static bool AllFinite(const float* values);
  static bool AllZeroOrBelow(const float* values);
  static void CentreAndTaper(float* values, bool alongRows, float c);
  // The meaning of every picture pixel, read a row at a time (a run of
  // equal pixels asks the colour table once); every pixel is invalid when
  // the pixels could not be locked.
  void ClassifyPixels(CBitmap& bitmap, CMemoryDC& dc, bool locked, u8* out) const;
  void DistortMeanings(const u8* source);
  // The first pixel from `from` on marking a site (neither sea nor land), or
  // of land; the pixel count when there is none.
  size_t NextMarked(size_t from) const;
  size_t NextLand(size_t from) const;
  void TurnPictures(i32 rotation, bool mirror);
  void HalveLand(float* out) const;
  static void KeepInsideUnit(float* values, size_t cells);
  [[nodiscard]] TErrorId ListCandidates(std::vector<std::string>& candidates);

  CRandom& random;
  std::string folder;
  std::string templatePath;
  std::string bitmapPath;
  float amplitude = 0.0f;
  float persistence = 0.5f;
  i32 firstOctave = 0;
  i32 octaveCount = 0;
  i32 allowRotate = 0;
  i32 allowMirror = 0;
  std::vector<float> landMap;
  std::vector<u8> meaningMap;
  // Room for a step's other picture (the source meanings, a transform's
  // copy), kept so that a handler applied again allocates nothing new.
  std::vector<float> landScratch;
  std::vector<u8> meaningScratch;
  std::vector<u32> fillQueue;
  CVXPerlinMap xLayer{SIDE};
  CVXPerlinMap yLayer{SIDE};
  u32 colours[MEANING_COUNT] = {};
  bool coloured[MEANING_COUNT] = {};
  std::vector<TTemplatePoint> sites[MEANING_COUNT];
  std::vector<TRidgeSegment> ridges;
  i32 mapExtent = 0;
  std::vector<i32> teamList;
  std::vector<i32> assignment;
  TTemplateFailure failure;
};
