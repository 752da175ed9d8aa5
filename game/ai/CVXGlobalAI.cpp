/*
 * Keeps one shared picture of the map for the computer players and answers their questions about
 * points, settlements and ships from it. A map point becomes a grid cell, the cell a GAIKA index,
 * and the GAIKA record names its LSA; index 0 stands for no area. CreateGameAI builds the areas,
 * then the armies, then the players' AIs, and finally replays the units noted earlier;
 * DestroyGameAI takes it down and VXAIPersist saves or replaces it. The raw globals only mirror
 * the owning pointers, so each pair has to change together. Squad lists inside the areas stay
 * correct only while every move is reported with its old and new area.
 */
#include "game/ai/CVXGlobalAI.h"

#include <algorithm>
#include <memory>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/FileReplacement.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/WorldServices.h"
#include "game/ai/AIConfig.h"
#include "game/ai/AINotifications.h"
#include "game/ai/AIPresence.h"
#include "game/ai/AIProfiles.h"
#include "game/ai/AreaAnalysis.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/CounterUnits.h"
#include "game/ai/TVXSquad.h"
#include "game/commands/GameHashes.h"
#include "game/objects/CVXUnit.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/CVXPlayer.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"

#include "zovm/base/SyncGuard.h"

CVXGlobalAI* g_GlobalAI = nullptr;
i32 AIInitted = 0;
i32 AIEnabled = 0;
ObjList* g_PendingAIUnits = nullptr;

namespace {

// The objects behind the two pointers above.
std::unique_ptr<CVXGlobalAI> g_OwnedGlobalAI;
std::unique_ptr<ObjList> g_OwnedPendingUnits;

// The least bytes a saved record takes, for the counts read from a stream.
constexpr u32 GAIKA_MIN_BYTES = 30;
// The sum of an LSA record with empty lists: type 4, coverage 4, adjcount 2, dists count 4, two
// arrays of 16 players at 64 each, ships count 4, together 146.
constexpr u32 LSA_MIN_BYTES = 146;
constexpr u32 MAIKA_BYTES = 6;
constexpr u32 SETTLEMENT_ENTRY_BYTES = 4;

// A count a load reads: refused when negative or beyond the bytes left.
u32 PersistCount(CVXPersistStream& stream, u32 count, u32 minBytes) {
  // The count passes through a signed value so that a damaged one shows up as negative. When
  // saving, the caller's count comes back unchanged.
  i32 value = static_cast<i32>(count);
  stream.PersistInt(value, "count");
  if (!stream.loading) return count;
  if (value < 0) throw CVXPersistException(ERR_INVALIDFORMAT);
  // Has to come before the return, because callers size their lists from the result.
  stream.CheckCount(static_cast<u64>(value), minBytes);
  return static_cast<u32>(value);
}

// adjcount entries named "adj", the list rebuilt on load.
void PersistAdj(CVXPersistStream& stream, u16& adjcount, std::vector<u16>& adj) {
  stream.PersistUShort(adjcount, "adjcount");
  if (stream.loading) {
    stream.CheckCount(adjcount, 2);
    adj.assign(adjcount, 0);
  }
  // Saving writes as many entries as adj holds, while a load reads adjcount of them; if the two
  // differed, the fields that follow would be read out of step.
  for (u16& entry : adj) stream.PersistUShort(entry, "adj");
}

// The same calls serve saving and loading, so their order is the record's layout. Only the squad
// list needs separate branches, since it may be null.
void PersistGAIKA(CVXPersistStream& stream, TVXGAIKA& g) {
  stream.PersistUShort(g.left, "left");
  stream.PersistUShort(g.top, "top");
  stream.PersistUShort(g.right, "right");
  stream.PersistUShort(g.bottom, "bottom");
  stream.PersistPoint(g.ptm.x, g.ptm.y, "ptm");
  stream.PersistUShort(g.LSA, "LSA");
  stream.PersistInt(g.settlement, "settlement");
  // Folds any negative index into the single value -1 for no settlement.
  if (stream.loading && g.settlement < 0) g.settlement = -1;
  stream.PersistUShort(g.coverage, "coverage");
  PersistAdj(stream, g.adjcount, g.adj);
  i32 count = g.squads ? static_cast<i32>(g.squads->size()) : 0;
  stream.PersistInt(count, "squads");
  if (stream.loading) {
    if (count < 0) throw CVXPersistException(ERR_INVALIDFORMAT);
    stream.CheckCount(static_cast<u64>(count), 2);
    // Dropped first and created again only with the first word, so a count of 0 leaves the pointer
    // null, as the rest of the code expects for an area without squads.
    g.squads.reset();
    for (i32 i = 0; i < count; ++i) {
      u16 word = 0;
      stream.PersistUShort(word, "squad");
      if (!g.squads) g.squads = std::make_unique<std::deque<u32>>();
      g.squads->push_back(word);
    }
    return;
  }
  if (!g.squads) return;
  for (u32 word : *g.squads) {
    // Only the low half of a word is saved: 0x00030012 goes out as 0x0012 and is loaded with an
    // upper half of 0.
    u16 low = static_cast<u16>(word & 0xFFFF);
    stream.PersistUShort(low, "squad");
  }
}

void PersistLSA(CVXPersistStream& stream, TVXLSA& l) {
  i32 type = static_cast<i32>(l.type);
  stream.PersistInt(type, "type");
  // A negative number in the stream turns into a huge unsigned type here, which Check refuses
  // because it exceeds LSA_LAND.
  l.type = static_cast<u32>(type);
  stream.PersistInt(l.coverage, "coverage");
  PersistAdj(stream, l.adjcount, l.adj);
  i32 dists = static_cast<i32>(l.dists.size());
  stream.PersistInt(dists, "dists");
  if (stream.loading) {
    if (dists < 0) throw CVXPersistException(ERR_INVALIDFORMAT);
    stream.CheckCount(static_cast<u64>(dists), 2);
    l.dists.assign(static_cast<size_t>(dists), 0);
  }
  // The distances go under the neighbours' name.
  for (u16& d : l.dists) stream.PersistUShort(d, "adj");
  for (i32& need : l.shipneed) stream.PersistInt(need, "shipneed");
  for (i32& count : l.shipcount) stream.PersistInt(count, "shipcount");
  CVXPersistSection section(stream, "ships");
  u32 ships = 0;
  {
    CVXPersistTag properties(stream, "properties");
    ships = PersistCount(stream, static_cast<u32>(l.ships->handles.size()), 2);
  }
  if (stream.loading) l.ships->Clear();
  for (u32 i = 0; i < ships; ++i) {
    CVXPersistTag object(stream, "object");
    // While loading, the list has just been cleared and handles[i] does not exist yet, so the
    // handle starts as HANDLE_NONE and is appended once read.
    THandle ship = stream.loading ? HANDLE_NONE : l.ships->handles[i];
    stream.PersistHandle(ship, "ship");
    if (stream.loading) l.ships->handles.push_back(ship);
  }
}

// Takes the first entry of the word out of an area's squad list; an
// emptied list goes.
void UnlistSquad(TVXGAIKA& g, u32 word) {
  if (!g.squads) return;
  std::deque<u32>& list = *g.squads;
  // Compares the low 16 bits only, since words from a loaded save have lost their upper half:
  // 0x00030012 still finds a stored 0x0012.
  const auto it = std::find_if(list.begin(), list.end(), [word](u32 w) { return (w & 0xFFFF) == (word & 0xFFFF); });
  if (it != list.end()) list.erase(it);
  if (list.empty()) g.squads.reset();
}

// Does not look for duplicates. SetSquadDest and SetSquadGAIKAIn prevent them by skipping an area
// that already lists the squad for its other role.
void ListSquad(TVXGAIKA& g, u32 word) {
  if (!g.squads) g.squads = std::make_unique<std::deque<u32>>();
  g.squads->push_back(word);
}

// The box is inclusive, so right and bottom have to be strictly below the grid's size: with 10
// columns the highest right is 9.
bool BoxInside(const TVXGAIKA& g, u32 columns, u32 rows) {
  return g.left <= g.right && g.top <= g.bottom && g.right < columns && g.bottom < rows;
}

// Destroys every player's AI; a load stream that made one forgets it first.
void DestroyPlayerAIs(std::span<CVXPlayer> players) {
  // The registered pointers are cleared for every player before the first object is freed, so none
  // is left pointing at a destroyed AI.
  for (i32 i = 0; i < AI_PLAYER_COUNT; ++i) SetPlayerAI(i, nullptr);
  for (CVXPlayer& player : players) player.ai.reset();
}

}  // namespace

// Written out because the squad list sits behind a unique_ptr: a copy gets its own deque, and a
// null list stays null.
TVXGAIKA::TVXGAIKA(const TVXGAIKA& other)
    : left(other.left),
      top(other.top),
      right(other.right),
      bottom(other.bottom),
      ptm(other.ptm),
      LSA(other.LSA),
      settlement(other.settlement),
      squads(other.squads ? std::make_unique<std::deque<u32>>(*other.squads) : nullptr),
      coverage(other.coverage),
      adjcount(other.adjcount),
      adj(other.adj) {}

TVXGAIKA& TVXGAIKA::operator=(const TVXGAIKA& other) {
  // Builds a full copy and then move-assigns it, so a failed allocation leaves the target
  // unchanged. The temporary selects the defaulted move assignment, not this operator again.
  if (this != &other) *this = TVXGAIKA(other);
  return *this;
}

u16 CVXGlobalAI::GetGAIKAAt(i32 x, i32 y) const {
  // Tested before the casts, as a negative value would become a large unsigned one.
  if (x < 0 || y < 0) return 0;
  const u32 cx = static_cast<u32>(x) >> AI_CELL_SHIFT;
  const u32 cy = static_cast<u32>(y) >> AI_CELL_SHIFT;
  if (cx >= slotresx || cy >= slotresy) return 0;
  // Row-major index. With slotresx 10 the point (300, 130) lies in cell (2, 1), which is entry 1 *
  // 10 + 2 = 12.
  const size_t at = static_cast<size_t>(cy) * slotresx + cx;
  return at < GAIKASlots.size() ? GAIKASlots[at] : 0;
}

// A point off the grid yields the LSA of record 0; 0 is returned when there are no records at all.
u16 CVXGlobalAI::GetLSAAt(i32 x, i32 y) const {
  const u16 g = GetGAIKAAt(x, y);
  return g < GAIKAs.size() ? GAIKAs[g].LSA : 0;
}

// Changes only the lists, not the squad's destination. For a squad standing in 5 whose destination
// goes from 5 to 8, area 5 keeps its entry and 8 gains one.
void CVXGlobalAI::SetSquadDest(u32 word, u16 oldGAIKA, u16 newGAIKA) {
  const TVXSquad* squad = GetSquadOfWord(word);
  if (oldGAIKA == newGAIKA || !squad) return;
  if (oldGAIKA != 0 && oldGAIKA != squad->GAIKAIn && oldGAIKA < GAIKAs.size()) UnlistSquad(GAIKAs[oldGAIKA], word);
  if (newGAIKA != 0 && newGAIKA != squad->GAIKAIn && newGAIKA < GAIKAs.size()) ListSquad(GAIKAs[newGAIKA], word);
}

// Mirror of SetSquadDest: here the destination's area is the one left alone. A squad bound for 8
// that walks from 5 into 8 leaves the list of 5 and is not entered in 8 again.
void CVXGlobalAI::SetSquadGAIKAIn(u32 word, u16 oldGAIKA, u16 newGAIKA) {
  TVXSquad* squad = GetSquadOfWord(word);
  if (!squad) return;
  if (oldGAIKA != newGAIKA) {
    const u16 dest = SquadDestination(*squad);
    if (oldGAIKA != 0 && oldGAIKA != dest && oldGAIKA < GAIKAs.size()) UnlistSquad(GAIKAs[oldGAIKA], word);
    if (newGAIKA != 0 && newGAIKA != dest && newGAIKA < GAIKAs.size()) ListSquad(GAIKAs[newGAIKA], word);
  }
  squad->GAIKAIn = newGAIKA;
  // The views of both areas follow at once: a squad also changes its area
  // by a new leader or by being formed, which no unit notice reports.
  if (oldGAIKA != newGAIKA && g_GlobalAI == this) {
    // Comes after the lists and GAIKAIn have their new values. The call takes just an index, hence
    // the test that this object is the global one.
    UpdateGAIKAPresence(oldGAIKA);
    UpdateGAIKAPresence(newGAIKA);
  }
}

void CVXGlobalAI::RememberFight(u16 src, u16 dst, u16 maika) {
  const auto it = std::find_if(MAIKAs.begin(), MAIKAs.end(), [&](const TVXMAIKA& m) { return m.src == src && m.dst == dst; });
  // The second test covers an empty memory, where begin equals end and the entry still has to be
  // added. A way already in front keeps its stored maika, even if the new one differs.
  if (it == MAIKAs.begin() && it != MAIKAs.end()) return;
  if (it != MAIKAs.end()) {
    MAIKAs.erase(it);
  } else if (MAIKAs.size() >= MAIKA_LIMIT) {
    // The newest entry is in front, so the back is the oldest. Only an unknown way can push one
    // out; moving a known way has already freed its place.
    MAIKAs.pop_back();
  }
  MAIKAs.push_front({src, dst, maika});
}

u16 AreaDebugColour(u16 index) {
  if (index == 0) return 0;
  // Only the low five bits choose the colour, so indices 32 apart share one. Index 1 gives c = 1,
  // then 17 + 32 = 49, and 49 * 32 + 9 = 1577.
  const u32 c = index & 31u;
  const u32 value = (((((index & 1u) << 4) ^ c) + (c << 5)) << 5) + (((index & 3u) << 3) ^ c);
  return static_cast<u16>(value);
}

TErrorId CVXGlobalAI::DumpSlotsBmp(const char* path) const {
  if (!path || !*path) return ERR_BADPARAMS;
  CBitmap picture;
  // One pixel per cell. The picture is completed in memory first, so an error here returns before
  // the target file is touched.
  if (TErrorId error =
          picture.Create(static_cast<i16>(slotresx), static_cast<i16>(slotresy), PIXEL_565, nullptr, ROW_TOP_DOWN, 0)) {
    return error;
  }
  for (u32 y = 0; y < slotresy; ++y) {
    for (u32 x = 0; x < slotresx; ++x) {
      const size_t cell = static_cast<size_t>(y) * slotresx + x;
      if (cell < GAIKASlots.size()) {
        picture.SetPixel(static_cast<i32>(x), static_cast<i32>(y), AreaDebugColour(GAIKASlots[cell]));
      }
    }
  }
  return WriteReplacingFile(path, [&picture](CFile& file) { return WriteBmp(&file, &picture); });
}

u16 CVXGlobalAI::GetSettlementGAIKA(i32 settlementIndex) const {
  if (settlementIndex < 0 || static_cast<size_t>(settlementIndex) >= SettlementGAIKA.size()) return 0;
  return static_cast<u16>(SettlementGAIKA[static_cast<size_t>(settlementIndex)] & 0xFFFF);
}

i32 CVXGlobalAI::GetShipCount(i32 player, u32 lsa) const {
  if (player < 0 || player >= AI_PLAYER_COUNT || lsa >= LSAs.size()) return 0;
  return LSAs[lsa].shipcount[player];
}

void CVXGlobalAI::SetShipCount(i32 player, u32 lsa, i32 value) {
  if (player < 0 || player >= AI_PLAYER_COUNT || lsa >= LSAs.size()) return;
  LSAs[lsa].shipcount[player] = value;
}

// Stores the handle only. The number in shipcount is separate and changes through SetShipCount,
// and a ship added twice is listed twice.
void CVXGlobalAI::AddShip(const CVXMapObj& ship, u32 lsa) {
  if (lsa >= LSAs.size()) return;
  LSAs[lsa].ships->handles.push_back(ship.handle);
}

// The list still belongs to the LSA, so the pointer must not be kept beyond the life of that
// record.
ObjList* CVXGlobalAI::GetShips(u32 lsa) { return lsa < LSAs.size() ? LSAs[lsa].ships.get() : nullptr; }

u16 CVXGlobalAI::FindAreaNear(i32 x, i32 y, bool wantWater, u16 excludeLSA) const {
  const u32 wanted = wantWater ? LSA_WATER : LSA_LAND;
  auto fits = [&](u16 g) {
    if (g == 0 || g >= GAIKAs.size()) return false;
    const u16 l = GAIKAs[g].LSA;
    return l != 0 && l < LSAs.size() && LSAs[l].type == wanted && l != excludeLSA;
  };
  const u16 here = GetGAIKAAt(x, y);
  // The area at the point itself wins at once, even with a settlement in it; the rings below
  // accept only areas without one.
  if (fits(here)) return here;
  u16 best = 0;
  u32 bestCoverage = 0;
  auto consider = [&](i32 px, i32 py) {
    const u16 g = GetGAIKAAt(px, py);
    // The comparison is strict, so the first of two equally large areas stays, and an area with
    // coverage 0 cannot win.
    if (!fits(g) || GAIKAs[g].settlement >= 0 || GAIKAs[g].coverage <= bestCoverage) return;
    best = g;
    bestCoverage = GAIKAs[g].coverage;
  };
  // Each ring is probed as two columns and two rows around the point; k = 1 looks 128 units out.
  // Corners come up twice, which the strict comparison makes harmless. All three rings are
  // searched, so a larger area farther out beats a nearer small one.
  for (i32 k = 1; k <= 3; ++k) {
    const i32 reach = AI_CELL_SIZE * k;
    for (i32 r = -k; r <= k; ++r) {
      consider(x - reach, y + AI_CELL_SIZE * r);
      consider(x + reach, y + AI_CELL_SIZE * r);
    }
    for (i32 c = -k; c <= k; ++c) {
      consider(x + AI_CELL_SIZE * c, y - reach);
      consider(x + AI_CELL_SIZE * c, y + reach);
    }
  }
  // The fallback may be of the wrong type, in the excluded LSA or 0, so a caller that needs a
  // match has to test the result.
  return best != 0 ? best : here;
}

// The call order is the save's layout for both directions. Loading only fills the lists;
// VXAIPersist runs Check on the result before it becomes the global AI.
void CVXGlobalAI::Persist(CVXPersistStream& stream) {
  {
    CVXPersistSection section(stream, "GAIKAs");
    const u32 count = PersistCount(stream, static_cast<u32>(GAIKAs.size()), GAIKA_MIN_BYTES);
    if (stream.loading) GAIKAs.resize(count);
    for (TVXGAIKA& g : GAIKAs) PersistGAIKA(stream, g);
  }
  {
    CVXPersistSection section(stream, "LSAs");
    const u32 count = PersistCount(stream, static_cast<u32>(LSAs.size()), LSA_MIN_BYTES);
    if (stream.loading) LSAs.resize(count);
    for (TVXLSA& l : LSAs) PersistLSA(stream, l);
  }
  stream.PersistUShort(slotresx, "slotresx");
  stream.PersistUShort(slotresy, "slotresy");
  // The largest grid, 65535 x 65535 = 4294836225 cells, still fits in 32 bits.
  const u32 cells = static_cast<u32>(slotresx) * slotresy;
  std::vector<u8> raw(static_cast<size_t>(cells) * 2);
  if (stream.loading) {
    stream.CheckCount(cells, 2);
    raw.assign(static_cast<size_t>(cells) * 2, 0);
  } else {
    for (u32 i = 0; i < cells; ++i) {
      const u16 v = i < GAIKASlots.size() ? GAIKASlots[i] : 0;
      // Low byte first, put together by hand so that the block does not depend on the machine's
      // byte order: 0x0102 is stored as 02 01.
      raw[2 * i] = static_cast<u8>(v);
      raw[2 * i + 1] = static_cast<u8>(v >> 8);
    }
  }
  if (cells > 0) stream.PersistRaw(raw.data(), cells * 2, "GAIKASlots");
  if (stream.loading) {
    GAIKASlots.assign(cells, 0);
    for (u32 i = 0; i < cells; ++i) GAIKASlots[i] = static_cast<u16>(raw[2 * i] | raw[2 * i + 1] << 8);
  }
  {
    CVXPersistSection section(stream, "MAIKAs");
    const u32 count = PersistCount(stream, static_cast<u32>(MAIKAs.size()), MAIKA_BYTES);
    if (stream.loading) {
      // The memory never holds more than its limit.
      if (count > MAIKA_LIMIT) throw CVXPersistException(ERR_INVALIDFORMAT);
      // Blank entries for the loop below to fill. Order is kept, so the newest fight is in front
      // again after a load.
      MAIKAs.assign(count, TVXMAIKA{});
    }
    for (TVXMAIKA& m : MAIKAs) {
      stream.PersistUShort(m.src, "src");
      stream.PersistUShort(m.dst, "dst");
      stream.PersistUShort(m.maika, "maika");
    }
  }
  {
    CVXPersistSection section(stream, "setgaika");
    u32 count = 0;
    {
      CVXPersistTag properties(stream, "properties");
      count = PersistCount(stream, static_cast<u32>(SettlementGAIKA.size()), SETTLEMENT_ENTRY_BYTES);
    }
    if (stream.loading) SettlementGAIKA.clear();
    for (u32 i = 0; i < count; ++i) {
      CVXPersistTag object(stream, "object");
      i32 value = stream.loading ? 0 : static_cast<i32>(SettlementGAIKA[i]);
      stream.PersistInt(value, "gaikaset");
      if (stream.loading) SettlementGAIKA.push_back(static_cast<u32>(value));
    }
  }
}

// Once this passes, the stored area, neighbour and settlement indices can be used without a
// further range test. The cheap size tests come first, since the loops rely on them.
TErrorId CVXGlobalAI::Check(u32 mapColumns, u32 mapRows, u32 settlementCount) const {
  const size_t gaikas = GAIKAs.size();
  const size_t lsas = LSAs.size();
  const u32 cells = static_cast<u32>(slotresx) * slotresy;
  if (GAIKASlots.size() != cells) return ERR_INVALIDFORMAT;
  // An empty object (a game saved without an AI) holds nothing at all.
  if (gaikas == 0) {
    return cells == 0 && lsas == 0 && SettlementGAIKA.empty() && MAIKAs.empty() ? nullptr : ERR_INVALIDFORMAT;
  }
  // Both lists are limited to 0xFFFF records so that every index, and the count that CreateGameAI
  // casts, fits in a u16.
  if (gaikas > 0xFFFF || lsas == 0 || lsas > 0xFFFF) return ERR_INVALIDFORMAT;
  // A mapColumns of 0 means that the map is unknown; the grid is then compared only with its own
  // measures.
  if (mapColumns != 0 && (slotresx != mapColumns || slotresy != mapRows)) return ERR_INVALIDFORMAT;
  for (u16 g : GAIKASlots) {
    if (g >= gaikas) return ERR_INVALIDFORMAT;
  }
  for (size_t j = 0; j < gaikas; ++j) {
    const TVXGAIKA& g = GAIKAs[j];
    if (g.LSA >= lsas || g.adj.size() != g.adjcount) return ERR_INVALIDFORMAT;
    if (g.settlement >= 0 && static_cast<u32>(g.settlement) >= settlementCount) return ERR_INVALIDFORMAT;
    // Record 0 is exempt, because the box of a default record reaches to 0xFFFF and BoxInside
    // refuses that for any grid.
    if (j > 0 && !BoxInside(g, slotresx, slotresy)) return ERR_INVALIDFORMAT;
    for (u16 a : g.adj) {
      if (a >= gaikas) return ERR_INVALIDFORMAT;
    }
  }
  for (size_t k = 0; k < lsas; ++k) {
    const TVXLSA& l = LSAs[k];
    if (l.type > LSA_LAND || l.adj.size() != l.adjcount) return ERR_INVALIDFORMAT;
    // Every area but the blank one knows its distance to every other.
    if (l.dists.size() != (k == 0 ? 0 : lsas)) return ERR_INVALIDFORMAT;
    for (u16 a : l.adj) {
      if (a >= lsas) return ERR_INVALIDFORMAT;
    }
  }
  // Compared as full 32-bit values, so the cut to 16 bits in GetSettlementGAIKA loses nothing from
  // a list that passed.
  for (u32 s : SettlementGAIKA) {
    if (s >= gaikas) return ERR_INVALIDFORMAT;
  }
  for (const TVXMAIKA& m : MAIKAs) {
    if (m.src >= gaikas || m.dst >= gaikas || m.maika >= gaikas) return ERR_INVALIDFORMAT;
  }
  return nullptr;
}

namespace {

// A digest of the analysis for the "ai" word of the game's hashes: machines
// that cut the map differently part at once.
u32 AnalysisDigest(const CVXGlobalAI& ai) {
  // FNV-1a over each value's four bytes, taken low byte first by shifting, so the machine's byte
  // order has no effect. The result depends on the order of the fold calls; all machines in a game
  // have to use the same one.
  u32 h = 2166136261u;
  auto fold = [&](u32 v) {
    for (u32 b = 0; b < 4; ++b) h = (h ^ ((v >> (8 * b)) & 0xFF)) * 16777619u;
  };
  fold(ai.slotresx);
  fold(ai.slotresy);
  for (u16 g : ai.GAIKASlots) fold(g);
  for (const TVXLSA& l : ai.LSAs) {
    fold(l.type);
    fold(static_cast<u32>(l.coverage));
  }
  for (const TVXGAIKA& g : ai.GAIKAs) {
    fold(static_cast<u32>(g.ptm.x));
    fold(static_cast<u32>(g.ptm.y));
  }
  return h;
}

bool IsEditor() { return g_WorldMode->IsEditor(); }

}  // namespace

void CreateGameAI(const TVXGameAIContext& context) {
  if (IsEditor() || AIEnabled == 0) {
    AIInitted = 0;
    return;
  }
  AIInitted = 1;
  // The counter-unit table, read once; a damaged one is tried again with the next AI.
  (void)LoadCounterUnits();
  // Assigning frees a global AI left from before; g_GlobalAI is then set to the new object at
  // once.
  g_OwnedGlobalAI = std::make_unique<CVXGlobalAI>();
  g_GlobalAI = g_OwnedGlobalAI.get();
  if (g_CurrentMap) {
    // The description makes a round trip: taken from the map, given the shipyards' LSAs by
    // BuildAreas, then applied to the map. The three calls depend on this order.
    TVXAnalysisMap description = DescribeMapForAI(*g_CurrentMap);
    g_GlobalAI->BuildAreas(description);
    ApplyShipyardLSAs(*g_CurrentMap, description);
  }
  // Mixed in with XOR, so what the word already held still counts.
  g_GameHashes.ai ^= AnalysisDigest(*g_GlobalAI);
  const u16 gaikaCount = static_cast<u16>(g_GlobalAI->GAIKAs.size());
  // Every player record gets a fresh army, computer player or not: the
  // units of all players are counted and placed in squads.
  for (size_t i = 0; i < context.players.size() && i < AI_PLAYER_COUNT; ++i) {
    // All armies are made before the first computer player starts, so a starting AI finds one in
    // every record handled here.
    context.players[i].army = std::make_unique<CVXArmy>(context.syncWheel, static_cast<i32>(i));
  }
  for (size_t i = 0; i < context.players.size() && i < PLAYER_SLOT_COUNT; ++i) {
    if (!context.settings) break;
    const TVXPlayerData& data = context.settings->playerdata[i];
    if (data.control != ctrComputer || data.aiscript.empty()) continue;
    auto ai = std::make_unique<CVXAI>(context.syncWheel, static_cast<i32>(i), gaikaCount);
    CVXAI* started = ai.get();
    // The record owns the AI and SetPlayerAI has registered it before Start runs, so code reached
    // from Start can already look it up.
    context.players[i].ai = std::move(ai);
    SetPlayerAI(static_cast<i32>(i), started);
    started->Start();
  }
  // The units placed before the AI existed are told again.
  if (g_OwnedPendingUnits) {
    // Moved into a local and unhooked from both globals first, so a unit noted during the replay
    // would go into a new list and not disturb this loop.
    const std::unique_ptr<ObjList> pending = std::move(g_OwnedPendingUnits);
    g_PendingAIUnits = nullptr;
    for (THandle handle : pending->handles) {
      // Handles may have gone stale since they were noted; those that no longer resolve are
      // skipped.
      if (CHandleObject* unit = handle == HANDLE_NONE ? nullptr : HandleGet(handle)) AIOnUnitAdded(unit);
    }
  }
  // The computer players start knowing the areas of their own and their
  // friends' settlements, also where no unit of theirs stands.
  for (u16 g = 1; g < gaikaCount; ++g) UpdateGAIKAPresence(g);
}

// Players' AIs go before the global AI they draw on, and g_GlobalAI is null before its object is
// freed. The armies stay with the player records.
void DestroyGameAI(std::span<CVXPlayer> players) {
  AIInitted = 0;
  DestroyPlayerAIs(players);
  // Handles noted for this world mean nothing in the next one.
  g_PendingAIUnits = nullptr;
  g_OwnedPendingUnits.reset();
  g_GlobalAI = nullptr;
  g_OwnedGlobalAI.reset();
}

void VXAIPersist(CVXPersistStream& stream, std::span<CVXPlayer> players) {
  CVXPersistSection section(stream, "AI");
  // A load overwrites both switches with the saved values, and the saved AIEnabled decides further
  // down whether the loaded AI is kept.
  stream.PersistInt(AIInitted, "AIInitted");
  stream.PersistInt(AIEnabled, "AIEnabled");
  if (!stream.loading) {
    // Without a global AI an empty one goes out, so that a load reads the same layout.
    CVXGlobalAI none;
    (g_GlobalAI ? *g_GlobalAI : none).Persist(stream);
    // Writes one reference per record, null for a player without an AI, so that a load can match
    // references to players by position.
    for (CVXPlayer& player : players) {
      CVXPersistent* ai = player.ai.get();
      (void)stream.PersistObject(ai, "AI");
    }
    return;
  }
  // No notification may reach the objects torn down here.
  const i32 initted = AIInitted;
  // Resets AIInitted to 0, so the value just read is held aside and put back afterwards.
  DestroyGameAI(players);
  AIInitted = initted;
  // Read into a local object, leaving g_GlobalAI null until every check has passed; an exception
  // on the way frees it.
  auto loaded = std::make_unique<CVXGlobalAI>();
  loaded->Persist(stream);
  // Without a map (a block read on its own) only the records' own indices are checked.
  u32 columns = 0, rows = 0, settlements = 0xFFFFFFFFu;
  if (g_CurrentMap) {
    columns = AICellCount(g_CurrentMap->GetWidth());
    rows = AICellCount(g_CurrentMap->GetHeight());
    settlements = static_cast<u32>(g_CurrentMap->GetSettlements().size());
  }
  if (TErrorId err = loaded->Check(columns, rows, settlements)) throw CVXPersistException(err);
  std::unique_ptr<CVXPersistent> playerAIs[AI_PLAYER_COUNT];
  for (size_t i = 0; i < players.size() && i < AI_PLAYER_COUNT; ++i) {
    // The test lets the stream accept nothing but a CVXAI here; a null reference means the player
    // has none.
    CVXPersistent* read = stream.PersistObject(nullptr, "AI", [](CVXPersistent* object) {
      return object->CastTo(CVXAI::CLASS_ID) != nullptr && dynamic_cast<CVXAI*>(object) != nullptr;
    });
    if (!read) continue;
    stream.ClaimOwnership(read);
    // From here the local array owns the AI, so a later exception frees it before any player
    // record has seen it.
    playerAIs[i].reset(read);
  }
  // The records came first: each army must be one, and its player's.
  for (size_t i = 0; i < players.size() && i < AI_PLAYER_COUNT; ++i) {
    // A record without an army is accepted; only an existing one has to match.
    if (!players[i].army) continue;
    const auto* army = dynamic_cast<const CVXArmy*>(players[i].army.get());
    if (!army || army->GetPlayer() != static_cast<i32>(i)) throw CVXPersistException(ERR_INVALIDFORMAT);
  }
  // With the AI switched off the block is read and dropped.
  if (AIEnabled == 0) return;
  (void)LoadCounterUnits();
  g_OwnedGlobalAI = std::move(loaded);
  g_GlobalAI = g_OwnedGlobalAI.get();
  for (size_t i = 0; i < players.size() && i < AI_PLAYER_COUNT; ++i) {
    players[i].ai = std::move(playerAIs[i]);
    // The cast of a null pointer gives null, so a player without a saved AI is registered as
    // having none.
    SetPlayerAI(static_cast<i32>(i), dynamic_cast<CVXAI*>(players[i].ai.get()));
  }
}

u16 GetObjGAIKA(const CVXMapObj* object) {
  if (!object || !g_GlobalAI) return 0;
  TPoint at = object->GetPos();
  if (at.x < 0 || at.y < 0) {
    // The const_cast serves ObjectCast's parameter type; the unit is only asked for its position.
    const CVXUnit* unit = ObjectCast<CVXUnit>(const_cast<CVXMapObj*>(object));
    if (!unit) return 0;
    unit->GetMapPos(at);
  }
  return g_GlobalAI->GetGAIKAAt(at.x, at.y);
}

i32 PlayerRelation(i32 a, i32 b) {
  if (a < 0 || b < 0 || a >= AI_PLAYER_COUNT || b >= AI_PLAYER_COUNT) return 0;
  if (a == b) return 1;
  // Reads the relations of a alone, so the result can differ by direction: 2 for (a, b) and 4 for
  // (b, a) when only a grants the cease fire. A missing player record counts as enemy.
  const CVXPlayer* player = g_GamePlayers->PlayerOfIndex(a);
  return player && (player->relations[b] & RELATION_CEASE_FIRE) ? 2 : 4;
}

void CompileGameAIScripts() {
  if (AIEnabled == 0) return;
  // The profiles the computer players name, then the scripts of the shared
  // folder, of every profile and the order scripts, once for all players.
  ScanAIProfiles();
  (void)CompileAIScripts();
}

void AINotePendingUnit(THandle handle) {
  // The list is made with the first unit, which keeps g_PendingAIUnits null while nothing waits.
  // Holding handles, not pointers, lets a unit vanish before CreateGameAI replays the list.
  if (!g_OwnedPendingUnits) {
    g_OwnedPendingUnits = std::make_unique<ObjList>();
    g_OwnedPendingUnits->owned = 1;
    g_PendingAIUnits = g_OwnedPendingUnits.get();
  }
  g_OwnedPendingUnits->handles.push_back(handle);
}
