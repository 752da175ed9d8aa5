// The placement commands of the placement script: game object rules, tree
// tables and planting, decorations and the layout test.
#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/world/CDecorGrid.h"
#include "engine/world/GridCells.h"
#include "game/randommap/CRaceGrid.h"
#include "game/randommap/CVXPerlinMap.h"
#include "game/randommap/InfluenceMap.h"
#include "game/randommap/PlacementAttributes.h"
#include "game/randommap/PlacementScript.h"
#include "game/randommap/TVXRandomMapSettings.h"
#include "zovm/base/Random.h"
#include "zovm/file/CLog.h"
#include "zovm/base/SyncGuard.h"

namespace {

// The position in this list is the people index that selects a table in trees, so the order must
// agree with the values PeopleAt reads from the race grid.
const char* const kTreePeoples[4] = {"Gaul", "Rome", "Carthage", "Iberia"};

// 0..3 for a people's exact name, else -1.
i32 PlacementPeople(const std::string& name) {
  for (i32 p = 0; p < 4; ++p) {
    if (name == kTreePeoples[p]) return p;
  }
  return -1;
}

i32 ClampCount(i64 value) {
  // Callers multiply in 64 bits and narrow here, so a large negative per-player count saturates
  // and does not wrap to a positive one.
  return static_cast<i32>(std::clamp<i64>(value, INT32_MIN, INT32_MAX));
}

// The first decoration type whose group (or subgroup) name is `name`; -1
// for none. An empty name names nothing.
i32 FirstDecorType(const std::array<std::string, 256>& names, const std::string& name) {
  if (name.empty()) return -1;
  for (i32 t = 0; t < 256; ++t) {
    // Several types may share a name. The first of them serves as the id of the whole group or
    // subgroup, which makes duplicate tests a plain comparison of numbers.
    if (names[t] == name) return t;
  }
  return -1;
}

// Weighted choice: a draw of 0..sum-1, then the first item whose weight
// exceeds what is left of it.
template <typename Item>
u32 PickWeighted(const Item* items, u32 count, CRandom& random) {
  // Needs at least one item and a positive sum; the tree tables ensure this by refusing negative
  // weights and leaving out zero ones. With weights 100, 50 and 25 a draw of 120 passes the first
  // item, leaves 20 and picks the second.
  i32 sum = 0;
  for (u32 i = 0; i < count; ++i) sum += items[i].weight;
  i32 r = random.Range(0, sum - 1);
  for (u32 i = 0; i < count; ++i) {
    if (r < items[i].weight) return i;
    r -= items[i].weight;
  }
  return count - 1;
}

}  // namespace

i32 CVXPlacementScript::PeopleAt(i32 x, i32 y) const {
  const CRaceGrid* races = target.GetRaceGrid();
  if (!races || !GridContains(*races, x, y)) return 0;
  // The mask keeps the result in 0..3, so it can index trees without a further test. Points off
  // the grid, or a map without a race grid, count as people 0.
  return static_cast<i32>(races->Get(x, y) & 3);
}

// Names without a match are accepted and do nothing. EndTreeGroup is not reached from here: it has
// to run after a group's subgroups, as it is the step that adds the group to its table.
TErrorId CVXPlacementScript::RunPlacementElement(const TXmlElement& element) {
  const char* name = element.name;
  if (XmlNameEquals(name, "PlaceGameObjects")) return StartGameObjects(element);
  if (XmlNameEquals(name, "GameObj")) return AddGameObj(element);
  if (XmlNameEquals(name, "RaceAlternative")) return AddRaceAlternative(element);
  if (XmlNameEquals(name, "PlaceTrees")) return PlaceTrees(element);
  if (XmlNameEquals(name, "TreeRace")) return SetTreeRace(element);
  if (XmlNameEquals(name, "TreeGroup")) return StartTreeGroup(element);
  if (XmlNameEquals(name, "TreeSubGrp")) return AddTreeSubgroup(element);
  if (XmlNameEquals(name, "PlaceDecors")) return PlaceDecors(element);
  if (XmlNameEquals(name, "TestPlace")) return TestPlace(element);
  return nullptr;
}

TErrorId CVXPlacementScript::StartGameObjects(const TXmlElement& element) {
  records.clear();
  lastGameObjTaken = false;
  const i32 mapsize = PlacementInt(element, "mapsize", 0);
  // A block without mapsize, or with 0, applies to every map size. In a block for another size the
  // GameObj and RaceAlternative elements inside are skipped without error.
  blockActive = mapsize == 0 || mapsize == settings.mapsize;
  return nullptr;
}

TErrorId CVXPlacementScript::AddGameObj(const TXmlElement& element) {
  // Cleared first, so that after a skipped or refused rule its RaceAlternative children are not
  // attached to the rule before it.
  lastGameObjTaken = false;
  if (!blockActive) return nullptr;
  if (records.size() >= PLACEMENT_MAX_GAME_OBJECTS) return ERR_UNKNOWN;
  // Every rule starts from the defaults: nothing of an earlier block's rule
  // of the same index carries over.
  TGameObjRecord record;
  PlacementText(element, "class", record.cls);
  PlacementText(element, "SetName", record.name);
  record.mingroup = PlacementInt(element, "mingroup", 1);
  record.maxgroup = PlacementInt(element, "maxgroup", 1);
  record.groupdist = PlacementInt(element, "groupdist", 64);
  // A group rule draws its size from mingroup .. maxgroup - 1, its members
  // at least groupdist apart.
  if (record.maxgroup >= 2 && (record.maxgroup <= record.mingroup || record.mingroup < 0 ||
                               record.maxgroup > PLACEMENT_MAX_GROUP || record.groupdist < 1 ||
                               record.groupdist > PLACEMENT_MAX_GROUP_DIST)) {
    return ERR_BADPARAMS;
  }
  record.infMax = PlacementInt(element, "inf-max", 10);
  record.inf = PlacementInt(element, "inf", 20);
  record.fade = PlacementInt(element, "fade", 1);
  record.benefit = PlacementInt(element, "benefit", 0);
  record.rescue = PlacementInt(element, "rescue", 0);
  record.mindist = PlacementInt(element, "mindist", 1500);
  std::string water;
  if (PlacementText(element, "water", water)) {
    // The value is compared exactly, and any other text means not water. The class decides only
    // when the attribute is absent.
    record.water = water == "1" || water == "yes" || water == "true" || water == "water";
  } else {
    record.water = target.IsWaterUnitClass(record.cls);
  }
  // Held in 64 bits so that the products below are computed without overflow.
  const i64 players = settings.CountPlayers();
  const i32 min = PlacementInt(element, "min", -1);
  const i32 max = PlacementInt(element, "max", -1);
  // Fixed counts take precedence: the per-player attributes are read only if neither min nor max
  // is given as 0 or more.
  if (min < 0 && max < 0) {
    const i32 minPerPlayer = PlacementInt(element, "minperplayer", -1);
    const i32 maxPerPlayer = PlacementInt(element, "maxperplayer", -1);
    if (minPerPlayer > PLACEMENT_MAX_PLAYER_COUNT || maxPerPlayer > PLACEMENT_MAX_PLAYER_COUNT) return ERR_BADPARAMS;
    // With 4 players, minperplayer 2 and maxperplayer 3 give 8 and 12. A missing attribute counts
    // as -1 per player, so the product is negative and ends as 0.
    const i32 perPlayer = ClampCount(minPerPlayer * players);
    record.minimum = perPlayer >= 1 ? perPlayer : 0;
    record.maximum = std::max(record.minimum, ClampCount(maxPerPlayer * players));
  } else {
    if (min > PLACEMENT_MAX_RULE_COUNT || max > PLACEMENT_MAX_RULE_COUNT) return ERR_BADPARAMS;
    record.minimum = min < 1 ? 0 : min;
    // The maximum is never below the minimum, so min = 3 without max asks for exactly 3, and max =
    // 5 without min for 0 to 5.
    record.maximum = std::max(record.minimum, max);
  }
  // Limits the sum over the whole block, including the rule being added, and is tested before the
  // rule is stored.
  i64 blockCount = record.maximum;
  for (const TGameObjRecord& r : records) blockCount += r.maximum;
  if (blockCount > PLACEMENT_MAX_BLOCK_COUNT) return ERR_BADPARAMS;
  records.push_back(std::move(record));
  lastGameObjTaken = true;
  return nullptr;
}

TErrorId CVXPlacementScript::AddRaceAlternative(const TXmlElement& element) {
  if (!blockActive || !lastGameObjTaken || !element.parent || !XmlNameEquals(element.parent->name, "GameObj")) {
    return nullptr;
  }
  const i32 people = PlacementPeople(PlacementString(element, "race"));
  if (people < 0) return ERR_UNKNOWN;
  // Belongs to the rule stored last, which lastGameObjTaken shows to be the one from the enclosing
  // GameObj element.
  records.back().raceAlternatives.push_back({people, PlacementString(element, "class")});
  return nullptr;
}

TErrorId CVXPlacementScript::SetTreeRace(const TXmlElement& element) {
  const i32 people = PlacementPeople(PlacementString(element, "race"));
  if (people < 0) return ERR_UNKNOWN;
  // Stays in force for the tree groups that follow until another TreeRace changes it. An unknown
  // name leaves the earlier choice in place.
  treePeople = people;
  return nullptr;
}

TErrorId CVXPlacementScript::StartTreeGroup(const TXmlElement& element) {
  // Closed first, so a group that is refused or has weight 0 leaves no open group and its
  // subgroups are not stored.
  openGroupPeople = -1;
  const i32 weight = PlacementInt(element, "weight", 100);
  if (weight == 0) return nullptr;
  const TDecorTypes* types = target.GetDecorTypes();
  if (!types || treePeople < 0 || weight < 0 || weight > 0xFFFF) return ERR_UNKNOWN;
  const i32 id = FirstDecorType(types->groups, PlacementString(element, "name"));
  if (id < 0) return ERR_UNKNOWN;
  TTreeTable& table = trees[treePeople];
  for (u32 g = 0; g < table.groupCount; ++g) {
    if (table.groups[g].id == static_cast<u32>(id)) return ERR_UNKNOWN;
  }
  // A table holds at most 15 groups; the surplus is refused.
  if (table.groupCount >= TREE_MAX_GROUPS) return ERR_UNKNOWN;
  // Written to the slot just past the counted groups; groupCount does not move until EndTreeGroup.
  // The current subgroupCount is recorded as the start of this group's run of subgroups.
  table.groups[table.groupCount] = {static_cast<u32>(id), static_cast<u16>(weight), table.subgroupCount, 0, 0};
  openGroupPeople = treePeople;
  return nullptr;
}

TErrorId CVXPlacementScript::EndTreeGroup() {
  if (treePeople < 0) return ERR_UNKNOWN;
  if (openGroupPeople < 0) return nullptr;
  TTreeTable& table = trees[openGroupPeople];
  // A group that received no subgroup is not counted, and its slot is reused by the next one.
  // Counted groups therefore have something to draw from, which PickWeighted relies on.
  if (table.groups[table.groupCount].subgroupCount > 0) ++table.groupCount;
  openGroupPeople = -1;
  return nullptr;
}

TErrorId CVXPlacementScript::AddTreeSubgroup(const TXmlElement& element) {
  const i32 weight = PlacementInt(element, "weight", 100);
  if (weight == 0) return nullptr;
  const TDecorTypes* types = target.GetDecorTypes();
  if (!types || treePeople < 0 || weight < 0 || weight > 0xFFFF) return ERR_UNKNOWN;
  const std::string name = PlacementString(element, "name");
  const i32 id = FirstDecorType(types->subGroups, name);
  if (id < 0) return ERR_UNKNOWN;
  TTreeTable& table = trees[treePeople];
  // Looks through the whole table, not just the open group, so a subgroup can belong to one group
  // per people.
  for (u32 s = 0; s < table.subgroupCount; ++s) {
    if (table.subgroups[s].id == static_cast<u32>(id)) return ERR_UNKNOWN;
  }
  // Only inside a group that opened well, of the same people.
  if (!element.parent || !XmlNameEquals(element.parent->name, "TreeGroup") || openGroupPeople != treePeople) {
    return nullptr;
  }
  u32 count = 0;
  for (u32 t = 0; t < 256; ++t) count += types->subGroups[t] == name;
  // Both limits are tested before anything is written, so a refusal leaves the table unchanged.
  if (table.subgroupCount >= TREE_MAX_SUBGROUPS || table.decorCount + count > TREE_MAX_DECORS) return ERR_UNKNOWN;
  if (count == 0) return nullptr;
  TTreeSubgroup& subgroup = table.subgroups[table.subgroupCount];
  // The subgroup's types are stored as one run in decors, starting at the current decorCount, so
  // the start must be recorded before the loop below advances it.
  subgroup = {static_cast<u32>(id), static_cast<u16>(weight), table.decorCount, count, 0};
  for (u32 t = 0; t < 256; ++t) {
    if (types->subGroups[t] == name) table.decors[table.decorCount++] = static_cast<u8>(t);
  }
  ++table.subgroupCount;
  // Raised together with the table's own count, which keeps a group's subgroups in one unbroken
  // run from firstSubgroup.
  ++table.groups[table.groupCount].subgroupCount;
  return nullptr;
}

u32 CVXPlacementScript::PickTreeDecor(u32 group, u32 subgroup, i32 x, i32 y) {
  TTreeTable& table = trees[PeopleAt(x, y)];
  if (table.groupCount == 0 || table.subgroupCount == 0) return TREE_FALLBACK_DECOR;
  // The numbers may come from a tree copied across a border between peoples, whose table had more
  // entries. The remainder brings them into this people's table.
  ++table.groups[group % table.groupCount].uses;
  TTreeSubgroup& chosen = table.subgroups[subgroup % table.subgroupCount];
  ++chosen.uses;
  return table.decors[chosen.firstDecor + static_cast<u32>(random.Range(0, static_cast<i32>(chosen.decorCount) - 1))];
}

TErrorId CVXPlacementScript::PlaceTrees(const TXmlElement& element) {
  CVXPerlinMap* layer = GetLayer(PlacementString(element, "perlin-id"));
  CDecorGrid* decor = target.GetDecorGrid();
  if (!layer || !decor) return ERR_UNKNOWN;
  const float thres = PlacementFloatOr(element, "thres", 0.7f);
  const float dens = PlacementFloatOr(element, "dens", 0.1f);
  const i32 infMax = PlacementInt(element, "inf-max", 25);
  const i32 r1 = PlacementInt(element, "r1", 3);
  const i32 n = static_cast<i32>(layer->GetSize());
  // No visited cell lies farther than a row above and a side across.
  const i32 r2 = std::clamp(PlacementInt(element, "r2", 6), 0, 2 * n);
  const CInfluenceMap* influence = target.GetInfluence();
  std::vector<u8> cells(static_cast<size_t>(n) * n, 0);
  auto cell = [&](i32 x, i32 y) -> u8& { return cells[static_cast<size_t>(y) * n + x]; };

  // First pass: marks the cells that get a tree with 255. Cells with too much influence or too low
  // a noise value are left out before the draw and use no random number.
  for (i32 y = 0; y < n; ++y) {
    for (i32 x = 0; x < n; ++x) {
      const i32 g = influence ? influence->GetValue(64 * x, 64 * y) : 0;
      if (g > infMax || !(*layer->At(static_cast<u32>(x), static_cast<u32>(y)) >= thres)) continue;
      const i32 r = random.Range(0, 9999);
      // From dens where nothing is near to dens / 2 at the limit (a limit of
      // 0 or below gives the limit's chance everywhere).
      const float t = infMax > 0 ? static_cast<float>(infMax - g) * dens / static_cast<float>(2 * infMax) + dens / 2.0f
                                 : dens / 2.0f;
      if (static_cast<float>(r) * 0.0001f < t) cell(x, y) = 255;
    }
  }

  // Second pass: replaces each mark with a byte holding the group + 1 in the high four bits and
  // the subgroup in the low four. Neighbours are sought to the left and in the rows above, which
  // this scan order has already settled, so a mark still waiting is never copied.
  for (i32 y = 0; y < n; ++y) {
    for (i32 x = 0; x < n; ++x) {
      if (cell(x, y) != 255) continue;
      const TTreeTable& table = trees[PeopleAt(64 * x, 64 * y)];
      u8 near = 0;
      i32 distance = 0;
      // Step i visits the cells whose column and row offsets add up to i, so the first hit is a
      // nearest one. Two columns left and one row up is found at i = 3.
      for (i32 i = 1; i <= r2 && near == 0; ++i) {
        for (i32 j = 0; j <= std::min(i, y) && near == 0; ++j) {
          const i32 left = x - (i - j);
          if (left >= 0 && cell(left, y - j) != 0) near = cell(left, y - j);
          const i32 right = x + (i - j);
          if (near == 0 && j >= 1 && right < n && cell(right, y - j) != 0) near = cell(right, y - j);
        }
        distance = i;
      }
      // Distance decides how much is taken over. With r1 = 3 and r2 = 6, a neighbour at 3 passes
      // on group and subgroup, one at 5 only its group, and beyond 6 both are drawn anew.
      if (near != 0 && distance <= r1) {
        cell(x, y) = near;
        continue;
      }
      if (table.groupCount == 0) {
        cell(x, y) = 16;  // plants the fallback decoration
        continue;
      }
      const u32 group = near != 0 ? (static_cast<u32>(near >> 4) - 1) % table.groupCount
                                  : PickWeighted(table.groups, table.groupCount, random);
      const TTreeGroup& chosen = table.groups[group];
      const u32 subgroup =
          chosen.firstSubgroup + PickWeighted(table.subgroups + chosen.firstSubgroup, chosen.subgroupCount, random);
      // The + 1 keeps a planted cell different from 0, which means empty. Group 1 with subgroup 3
      // gives 35. The subgroup index counts over the whole table and must stay below 16 to fit.
      cell(x, y) = static_cast<u8>((group + 1) * 16 + subgroup);
    }
  }

  for (i32 y = 0; y < n; ++y) {
    for (i32 x = 0; x < n; ++x) {
      const u8 value = cell(x, y);
      if (value == 0) continue;
      // Third pass: unpacks the byte, so 35 gives 35 / 16 - 1 = group 1 and subgroup 3. This and
      // the next draw come before the bounds test, so cells off the grid use up random numbers
      // too.
      const u32 type = PickTreeDecor((value >> 4) - 1u, value & 15u, 64 * x, 64 * y);
      const u32 position = static_cast<u32>(random.Range(0, 255));
      // The low byte holds the decoration type and the next one the random position: position 3
      // with type 20 is stored as 788.
      if (GridContains(*decor, 64 * x, 64 * y)) decor->Set(64 * x, 64 * y, position * 256 + (type & 255));
    }
  }
  return nullptr;
}

TErrorId CVXPlacementScript::PlaceDecors(const TXmlElement& element) {
  decorsPlaced = 0;
  const i32 max = PlacementInt(element, "max", 500);
  const i32 tries = PlacementInt(element, "tries", 10000);
  const i32 infMax = PlacementInt(element, "inf-max", 255);
  if (tries > PLACEMENT_MAX_TRIES) return ERR_BADPARAMS;
  const TDecorTypes* types = target.GetDecorTypes();
  CDecorGrid* decor = target.GetDecorGrid();
  if (!types || !decor) return ERR_UNKNOWN;
  const std::string group = PlacementString(element, "group");
  std::vector<u8> list;
  for (u32 t = 0; t < 256 && !group.empty(); ++t) {
    if (types->groups[t] == group) list.push_back(static_cast<u8>(t));
  }
  // Keeps a border of one cell free. A width of 4096 has 64 cells, so columns is 61 and the draw
  // below gives cells 1 to 62.
  const i32 columns = target.GetMapWidth() / 64 - 3;
  const i32 rows = target.GetMapHeight() / 64 - 3;
  // An unknown or empty group name, or a map too small for the border, places nothing and is not
  // an error.
  if (list.empty() || columns < 0 || rows < 0) return nullptr;
  const CInfluenceMap* influence = target.GetInfluence();
  // Each round costs a try, also when its spot is rejected, so the loop ends even if no place has
  // low enough influence.
  for (i32 left = tries; decorsPlaced < max && left > 0; --left) {
    i32 x = 64 * (1 + random.Range(0, columns));
    i32 y = 64 * (1 + random.Range(0, rows));
    if (influence && !influence->FindLowerInfluence(x, y, infMax)) continue;
    const u8 type = list[static_cast<size_t>(random.Range(0, static_cast<i32>(list.size()) - 1))];
    if (GridContains(*decor, x, y)) decor->Set(x, y, type);
    ++decorsPlaced;
  }
  DebugTrace("Decors placed: %d\n", decorsPlaced);
  return nullptr;
}

TErrorId CVXPlacementScript::TestPlace(const TXmlElement& element) {
  const CVXPerlinMap* layer = GetLayer(PlacementString(element, "perlin-id"));
  if (!layer) return ERR_UNKNOWN;
  const i32 x = PlacementInt(element, "x", -1);
  const i32 y = PlacementInt(element, "y", -1);
  // Without a positive position there is nothing to import. The layer is looked up earlier, so a
  // wrong perlin-id is reported even then.
  if (x <= 0 || y <= 0) return nullptr;
  return target.ImportLayout(PlacementInt(element, "id", 0), x, y, PlacementInt(element, "player", 1), *layer,
                             waterLevel);
}
