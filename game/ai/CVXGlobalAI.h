#pragma once
// What the computer players share about the map: the strategic areas
// (GAIKAs), the land and water areas (LSAs), the area of every settlement,
// the per-cell area grid and the fight memory (MAIKAs); its life cycle in a
// game and its block of a save.

#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "engine/world/Geometry.h"
#include "game/ai/CVXAI.h"
#include "game/queries/ObjList.h"

class CVXMapObj;
class CVXPlayer;
class CVXSettlement;
class ThreadManager;
class TVXBasicGameSettings;
struct TVXAnalysisMap;

// The AI's map cells are 128 x 128 map units: cell (cx, cy) holds the points
// whose x >> 7 is cx and y >> 7 is cy.
inline constexpr i32 AI_CELL_SHIFT = 7;
inline constexpr i32 AI_CELL_SIZE = 1 << AI_CELL_SHIFT;
// The LSA types.
inline constexpr u32 LSA_BLANK = 0;
inline constexpr u32 LSA_WATER = 1;
inline constexpr u32 LSA_LAND = 2;
// Distance between two LSAs that no chain of coasts joins.
inline constexpr u16 LSA_UNREACHABLE = 0xFFFF;
// The fight memory keeps at most this many entries.
inline constexpr u32 MAIKA_LIMIT = 512;

// A strategic area. A script value of type GAIKA is its index.
struct TVXGAIKA {
  TVXGAIKA() = default;
  TVXGAIKA(const TVXGAIKA& other);
  TVXGAIKA& operator=(const TVXGAIKA& other);
  TVXGAIKA(TVXGAIKA&&) = default;
  TVXGAIKA& operator=(TVXGAIKA&&) = default;

  // The box in cells, inclusive.
  u16 left = 0, top = 0, right = 0xFFFF, bottom = 0xFFFF;
  TPoint ptm{-1, -1};  // the centre point in map units
  u16 LSA = 0;
  // The settlement's index in the map's settlement list, -1 for none (saved
  // so; GetSettlement resolves it).
  i32 settlement = -1;
  // The squad words registered in the area; null while there are none.
  std::unique_ptr<std::deque<u32>> squads;
  u16 coverage = 0;  // cells of the area
  u16 adjcount = 0;
  std::vector<u16> adj;  // neighbour areas, ascending; adjcount entries
};

// A connected land or water area.
struct TVXLSA {
  TVXLSA() = default;
  TVXLSA(TVXLSA&&) = default;
  TVXLSA& operator=(TVXLSA&&) = default;

  u32 type = LSA_BLANK;
  i32 coverage = 0;  // the region's size counter (16-unit cells, see LSABuilder)
  u16 adjcount = 0;
  std::vector<u16> adj;    // adjacent LSAs, ascending
  std::vector<u16> dists;  // coast crossings to every LSA; empty for index 0
  i32 shipneed[AI_PLAYER_COUNT] = {};
  i32 shipcount[AI_PLAYER_COUNT] = {};
  std::unique_ptr<ObjList> ships = std::make_unique<ObjList>();
};

// One remembered fight (see the area bookkeeping).
struct TVXMAIKA {
  u16 src = 0;
  u16 dst = 0;
  u16 maika = 0;
};

// The global AI. At most one exists in a game (g_GlobalAI).
class CVXGlobalAI {
 public:
  CVXGlobalAI() = default;
  CVXGlobalAI(const CVXGlobalAI&) = delete;
  CVXGlobalAI& operator=(const CVXGlobalAI&) = delete;

  // Cuts the map into LSAs and GAIKAs (see AreaAnalysis.h); replaces every
  // record but the fight memory and writes the shipyards' LSAs into the
  // description. Cannot fail.
  void BuildAreas(TVXAnalysisMap& map);

  // The record at index; the caller keeps it below GetGAIKACount.
  TVXGAIKA& GetGAIKA(u16 index) { return GAIKAs[index]; }
  const TVXGAIKA& GetGAIKA(u16 index) const { return GAIKAs[index]; }
  u32 GetGAIKACount() const { return static_cast<u32>(GAIKAs.size()); }
  u32 GetLSACount() const { return static_cast<u32>(LSAs.size()); }
  // The GAIKA of the cell holding the map point; 0 for a negative point and
  // for one at or past the grid's right or bottom edge.
  u16 GetGAIKAAt(i32 x, i32 y) const;
  // The LSA field of the GAIKA at the point.
  u16 GetLSAAt(i32 x, i32 y) const;
  // The GAIKA of a settlement index (low 16 bits); 0 outside the list.
  u16 GetSettlementGAIKA(i32 settlementIndex) const;
  // Ship bookkeeping of an LSA; a player outside 0..15 or an index past the
  // list reads 0 and changes nothing.
  i32 GetShipCount(i32 player, u32 lsa) const;
  void SetShipCount(i32 player, u32 lsa, i32 value);
  void AddShip(const CVXMapObj& ship, u32 lsa);
  // That LSA's ships, null when the index is not below the LSA count.
  ObjList* GetShips(u32 lsa);
  // The GAIKA search of the shipyards: the area at (x, y) when it lies on
  // an LSA of the wanted type other than excludeLSA, else the largest
  // settlement-free such area on the square rings 1 to 3 cells around the
  // point, else the area at the point.
  u16 FindAreaNear(i32 x, i32 y, bool wantWater, u16 excludeLSA) const;

  // A squad's destination changed from oldGAIKA to newGAIKA: its word
  // leaves the old area's list and enters the new one's, except where the
  // squad stands (that list holds it for its standing). Nothing when the two
  // are equal or the squad does not exist.
  void SetSquadDest(u32 word, u16 oldGAIKA, u16 newGAIKA);
  // The same for the area the squad stands in, kept apart from its
  // destination's entry; the squad's GAIKAIn becomes newGAIKA.
  void SetSquadGAIKAIn(u32 word, u16 oldGAIKA, u16 newGAIKA);

  // A squad met a fight in area maika on its way from src to dst: the entry
  // of (src, dst) goes to the front with maika, unless it is there already;
  // the memory keeps the MAIKA_LIMIT newest ways.
  void RememberFight(u16 src, u16 dst, u16 maika);

  // The records in the save's order; a load checks every index against the
  // lists and the grid against the map (INVALIDFORMAT).
  void Persist(CVXPersistStream& stream);
  // The checks a load makes: the grid against mapColumns x mapRows (when
  // the map is known, else only its own size), every stored index against
  // its list and settlementCount. INVALIDFORMAT or null.
  [[nodiscard]] TErrorId Check(u32 mapColumns, u32 mapRows, u32 settlementCount) const;

  std::vector<u32> SettlementGAIKA;
  std::vector<TVXGAIKA> GAIKAs;
  std::vector<TVXLSA> LSAs;
  std::vector<u16> GAIKASlots;  // slotresx x slotresy, row-major
  u16 slotresx = 0;
  u16 slotresy = 0;
  std::deque<TVXMAIKA> MAIKAs;
};

// The global AI of the running game, null when there is none.
extern CVXGlobalAI* g_GlobalAI;
// 1 while the AI of a running game exists.
extern i32 AIInitted;
// 1 when computer players are wanted at all ("Config.ini", "AIEnabled").
extern i32 AIEnabled;
// Units reported while no global AI exists yet; null when empty.
extern ObjList* g_PendingAIUnits;

// The GAIKA of an object: 0 for none or without a global AI; a unit inside
// a holder (a negative position) answers with its map position (its
// holder's); any other object off the map has no area (0).
u16 GetObjGAIKA(const CVXMapObj* object);
// The relation of two 0-based players for the AI: 0 when either is 16 or
// more (or negative), 1 for the same player, 2 when a grants b cease fire
// (allied), 4 (enemy) otherwise.
i32 PlayerRelation(i32 a, i32 b);

// The AI's cell grid of a map of these measures in units: (size - 1) / 128 + 1.
u16 AICellCount(u32 units);

// What the game's life cycle hands the AI: the settings, the sixteen player
// records and the synchronised wheel the computer players run on.
struct TVXGameAIContext {
  const TVXBasicGameSettings* settings = nullptr;
  std::span<CVXPlayer> players;
  ThreadManager* syncWheel = nullptr;
};

// Creates the global AI on the current map, an army for every player record
// and one CVXAI per computer player (control 1 with an "aiscript"); nothing
// in the editor or with AIEnabled 0. The game's teardown frees the armies.
void CreateGameAI(const TVXGameAIContext& context);
// Frees every player's CVXAI and the global AI; AIInitted becomes 0.
void DestroyGameAI(std::span<CVXPlayer> players);
// The AI's block of a save: the two switches, the global AI (an empty one
// when none exists, and read and dropped when AIEnabled is 0), then every
// player's AI as an object reference. A load checks that every player
// record's army is its own (read with the records before this block).
// Throws CVXPersistException.
void VXAIPersist(CVXPersistStream& stream, std::span<CVXPlayer> players);
// Compiles the AI's scripts when AIEnabled is set.
void CompileGameAIScripts();
// Notes a unit placed before the global AI exists (g_PendingAIUnits);
// CreateGameAI tells the AI of each, in order.
void AINotePendingUnit(THandle handle);
