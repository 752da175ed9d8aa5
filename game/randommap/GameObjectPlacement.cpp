/*
 * Fills a random map with what the rules ask for: single objects, groups, settlements and linked
 * teleports. Run goes through a phase for the minimums and one for the maximums; each step picks
 * the rule to try, searches a free spot for it and places it there. What is placed feeds back into
 * later searches through the rule's list of points and the influence map, and into fair choices
 * through the players' benefit shares. The random choices come from one generator, so an added or
 * moved draw changes what follows it.
 */
#include "game/randommap/GameObjectPlacement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/core/ISqrt.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldServices.h"
#include "game/randommap/CVXSettlementLayouts.h"
#include "game/randommap/InfluenceMap.h"
#include "game/randommap/RaceTerritory.h"
#include "game/randommap/RandomMapAngles.h"
#include "zovm/base/Random.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

TService<IRandomMapObjects> g_RandomMapObjects;

namespace {

// The trailing blank matters: the rule's name is appended directly, as in "Gaul " + "Village". The
// order follows the people index.
const char* const kRulePeoples[4] = {"Gaul ", "Rome ", "Carthage ", "Iberia "};

// The squares are summed in 64 bits and capped at what ISqrt takes, so a huge distance comes out
// too short instead of wrapping round to a small one.
u32 RuleDistance(TPoint a, TPoint b) {
  const i64 dx = a.x - b.x, dy = a.y - b.y;
  const u64 squared = static_cast<u64>(dx * dx + dy * dy);
  return ISqrt(squared > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(squared));
}

const CVXScriptClass* RuleScriptClass(const std::string& name) {
  return g_SCRegistry && !name.empty() ? g_SCRegistry->FindClass(name.c_str()) : nullptr;
}

}  // namespace

// Use `out` only when this returns true, as a hall of another kind fails after it was partly
// filled. A town layout for 100 people gets a maximum of 50 and the fixed town population. A
// village keeps its maximum and starts with a percentage of it: 80 at 30 percent gives 24, raised
// to the minimum if that is higher.
bool IndependentSettlement(const TSettlementLayout& layout, i32 villagePercent, TVXSettlementRecord& out) {
  const CVXScriptClass* hall = RuleScriptClass(layout.classOfFirstBuilding);
  if (!hall || layout.maxPopulation < 0) return false;
  out = {};
  out.gold = layout.gold;
  out.food = layout.food;
  out.maxPopulation = layout.maxPopulation;
  if (hall->IsKindOfName("BaseTownhall")) {
    out.maxPopulation = layout.maxPopulation / 2;
    out.population = INDEPENDENT_TOWN_POP;
    return true;
  }
  if (hall->IsKindOfName("BaseVillage") && villagePercent >= 0) {
    out.population = std::max(static_cast<i32>(static_cast<i64>(layout.maxPopulation) * villagePercent / 100),
                              INDEPENDENT_VILLAGE_MIN_POP);
    return true;
  }
  return false;
}

TObjectAttributes RuleObjectAttributes(const std::string& cls) {
  // "Level" L gives the experience of the table's entry L.
  if (cls == "Wolf") return {{"Level", std::to_string(WOLF_EXPERIENCE_ENTRY)}};
  return {};
}

// Picks the rule whose progress after one more attempt lies nearest to the phase's own, both in
// 1024ths, so that rules advance side by side. With counts 4 and 2, total 6 and k = 0, the gaps
// are 256 and 512 and the first rule goes. At k = 1 both gaps are 342 and the tie keeps the first.
// At k = 2 they are 427 and 171, so the second rule gets its turn. Returns -1 when no rule has
// attempts left.
i32 PickPhaseRule(const std::vector<i32>& counts, const std::vector<i32>& attempts, i64 k, i64 total) {
  i32 best = -1;
  i64 bestGap = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    if (attempts[i] >= counts[i] || counts[i] <= 0) continue;
    const i64 gap = std::llabs((static_cast<i64>(attempts[i]) + 1) * 1024 / counts[i] - k * 1024 / total);
    if (best < 0 || gap < bestGap) {
      best = static_cast<i32>(i);
      bestGap = gap;
    }
  }
  return best;
}

// Standard deviation divided by the mean, so the result doesn't depend on how large the shares
// have grown. Negative shares mark unused slots and are left out. Shares 1 and 3 have mean 2 and
// deviation 1, which gives 0.5; equal shares give 0.
float BenefitSpread(const float (&shares)[RANDOM_MAP_SLOTS]) {
  double sum = 0.0;
  i32 n = 0;
  for (float s : shares) {
    if (s >= 0.0f) sum += s, ++n;
  }
  if (n == 0 || sum <= 0.0) return 0.0f;
  const double mean = sum / n;
  double variance = 0.0;
  for (float s : shares) {
    if (s >= 0.0f) variance += (s - mean) * (s - mean);
  }
  return static_cast<float>(std::sqrt(variance / n) / mean);
}

CGameObjectPlacement::CGameObjectPlacement(CVXMap& target, CVXSettlementLayouts& settlementLayouts,
                                           CInfluenceMap& influenceMap, const TVillageSites& playerSites,
                                           CRandom& source)
    : map(target), layouts(settlementLayouts), influence(influenceMap), sites(playerSites), random(source) {}

// The steps count attempts, not successes. The second phase goes on with the first one's attempts
// and step number, so a rule's maximum includes what was tried for its minimum.
void CGameObjectPlacement::RunPhase(std::vector<TGameObjRecord>& rules, bool second, i64 from, i64 total) {
  std::vector<i32> counts;
  for (size_t i = 0; i < rules.size(); ++i) {
    const bool stopped = failedSearches[i] >= RULE_MAX_FAILED_SEARCHES;
    // A count of 0 takes a rule out of the picking, here for one that gave up in the first phase
    // and below for one that gives up now.
    counts.push_back(stopped ? 0 : second ? rules[i].maximum : rules[i].minimum);
  }
  for (i64 k = from; k < total; ++k) {
    const i32 i = PickPhaseRule(counts, attempts, k, total);
    if (i < 0) break;
    const size_t r = static_cast<size_t>(i);
    // One attempt in four is fair in the first phase, one in two in the second.
    const bool fair = random.Range(0, second ? 1 : 3) == 0;
    // FindCandidate sets this flag. An attempt that found a spot but failed to place there still
    // resets the run of failed searches.
    candidateFound = false;
    if (PlaceRuleObject(rules[r], fair)) ++placed[r];
    ++attempts[r];
    failedSearches[r] = candidateFound ? 0 : failedSearches[r] + 1;
    if (failedSearches[r] >= RULE_MAX_FAILED_SEARCHES) counts[r] = 0;
  }
}

void CGameObjectPlacement::Run(std::vector<TGameObjRecord>& rules, CVXPerlinMap* heights, float lowest) {
  layer = heights;
  minHeight = lowest;
  // Zero marks a player who takes part, -1 an empty slot that the benefit sums skip.
  for (u32 i = 0; i < RANDOM_MAP_SLOTS; ++i) shares[i] = sites.slots[i].slot >= 0 ? 0.0f : -1.0f;
  attempts.assign(rules.size(), 0);
  placed.assign(rules.size(), 0);
  failedSearches.assign(rules.size(), 0);
  i64 t1 = 0, t2 = 0;
  for (TGameObjRecord& r : rules) {
    // The players' own strongholds and villages count as placed, so the minimum distance of these
    // rules holds against them too.
    for (const TPlayerSites& s : sites.slots) {
      if (s.slot < 0) continue;
      if (r.name == "Town") r.placed.push_back(s.stronghold);
      if (r.name == "Village") r.placed.push_back(s.village);
    }
    t1 += r.minimum;
    t2 += r.maximum;
  }
  RunPhase(rules, false, 0, t1);
  if (t1 < t2) RunPhase(rules, true, t1, t2);
  report = "\nGame Objects placed:\n";
  char line[96];
  for (size_t i = 0; i < rules.size(); ++i) {
    report += rules[i].name.empty() ? "  " + rules[i].cls : "  Settlement " + rules[i].name;
    std::snprintf(line, sizeof line, ": %d (%d-%d)\n", placed[i], rules[i].minimum, rules[i].maximum);
    report += line;
  }
  DebugTrace("%s", report.c_str());
}

void CGameObjectPlacement::DeleteObject(CVXMapObj* object) {
  if (object) g_WorldObjects->RemoveMisplacedObject(*object);
}

// A teleport rule places two ends or none; other rules place one object, settlement or group. The
// class is looked up from the rule itself, before any alternative by people is applied.
bool CGameObjectPlacement::PlaceRuleObject(TGameObjRecord& rule, bool fair) {
  const CVXScriptClass* c = RuleScriptClass(rule.cls);
  if (c && c->IsKindOfName("Teleport")) {
    if (teleportMinDist < 0) return false;
    // The least distance is a percentage of the map's width: 25 on a map 8192 wide means 2048.
    const u32 least = static_cast<u32>(static_cast<i64>(map.GetWidth()) * teleportMinDist / 100);
    TPoint first, second;
    bool apart = false;
    for (i32 t = 0; t < RULE_TRIES && !apart; ++t) {
      // Both ends are searched anew on each try, and nothing is placed until a pair is far enough
      // apart. A failed search ends the attempt at once, since it has already used up its own
      // tries.
      if (!FindCandidate(rule, first) || !FindCandidate(rule, second)) return false;
      apart = RuleDistance(first, second) >= least;
    }
    if (!apart) return false;
    CVXMapObj* a = nullptr;
    CVXMapObj* b = nullptr;
    const size_t before = rule.placed.size();
    bool both = PlaceRuleAt(rule, first.x, first.y, a) && a;
    if (both) {
      // The second end names the first end's settlement as its destination,
      // which links the two both ways.
      const i32 id = g_MapSettlements->BuildingSettlementId(*a);
      const TObjectAttributes link{{"destination_set", std::to_string(id)}};
      both = PlaceRuleAt(rule, second.x, second.y, b, id >= 0 ? &link : nullptr) && b;
    }
    if (!both) {
      // Half a pair leads nowhere: what stands of it goes.
      DeleteObject(a);
      DeleteObject(b);
      // Drops the first end's point as well, or it would keep later candidates of this rule away
      // from an empty spot.
      rule.placed.resize(before);
      return false;
    }
    return true;
  }
  CVXMapObj* made = nullptr;
  if (fair && rule.benefit > 0) {
    std::vector<TPoint> candidates;
    for (i32 t = 0; t < RULE_TRIES; ++t) {
      TPoint p;
      if (FindCandidate(rule, p)) candidates.push_back(p);
    }
    if (candidates.empty()) return false;
    // The choice adds the benefit to the shares itself, which is why AddBenefit is called in the
    // other branch alone.
    const TPoint at = candidates[ChooseFairCandidate(candidates, rule.benefit)];
    if (!PlaceRuleAt(rule, at.x, at.y, made)) return false;
  } else {
    TPoint at;
    if (!FindCandidate(rule, at) || !PlaceRuleAt(rule, at.x, at.y, made)) return false;
    AddBenefit(shares, at.x, at.y, rule.benefit);
  }
  // A group leaves `made` null, so it gets no house population here.
  if (made && (made->dwFlags & MAPOBJ_BUILDING)) g_RandomMapObjects->AddHousePopulation(*made);
  return true;
}

// Draws spots on a 32-unit grid inside margins that leave room for the object, and takes the first
// one that passes the influence and distance tests. `out` is written on success only.
bool CGameObjectPlacement::FindCandidate(const TGameObjRecord& rule, TPoint& out) {
  i32 mx = 10, my = 10;
  if (rule.name.empty() && !rule.cls.empty()) {
    const CVXScriptClass* c = RuleScriptClass(rule.cls);
    if (!c) return false;
    const i32 radius = c->radius == CLASS_INT_UNSET ? 0 : c->radius;
    // Rounds the radius up to whole cells, with extra room at the top and bottom. Radius 40 gives
    // g = 2 and margins of 4 and 8 cells.
    const i32 g = (radius + 32) / 32;
    mx = g + 2;
    my = g + 6;
  } else if (!rule.name.empty()) {
    mx = my = 0;
    // The layout is picked after the spot is known, so the margins must fit the largest layout
    // whose name contains the rule's, whatever its people.
    for (const TSettlementLayout& l : layouts.GetLayouts()) {
      if (l.name.find(rule.name) == std::string::npos) continue;
      mx = std::max(mx, l.width / 32 + 2);
      my = std::max(my, l.height / 32 + 2);
    }
  }
  // On a map 4096 wide with a margin of 4 this gives 128 - 8 = 120 columns, so x runs from 128 to
  // 3936.
  const i32 columns = static_cast<i32>(map.GetWidth()) / 32 - 2 * mx;
  const i32 rows = static_cast<i32>(map.GetHeight()) / 32 - 2 * my;
  // Margins that leave no room give no candidate (and draw nothing).
  if (mx < 0 || my < 0 || columns < 1 || rows < 1) return false;
  for (i32 t = 0; t < RULE_TRIES; ++t) {
    i32 x = 32 * (mx + random.Range(0, columns - 1));
    i32 y = 32 * (my + random.Range(0, rows - 1));
    if (!rule.water) {
      if (!influence.FindLowerInfluence(x, y, rule.infMax)) continue;
    } else if (!influence.IsZeroCell(x, y)) {
      continue;
    }
    bool clear = true;
    if (rule.mindist != 0) {
      for (const TPoint& p : rule.placed) {
        // A point exactly at the minimum distance passes. A negative minimum counts as 0 and
        // rejects nothing.
        if (RuleDistance(p, {x, y}) < static_cast<u32>(std::max(rule.mindist, 0))) {
          clear = false;
          break;
        }
      }
    }
    if (clear) {
      out = {x, y};
      candidateFound = true;
      return true;
    }
  }
  return false;
}

// The rule's own class stands in when no alternative names the people; of several for the same
// people the last one wins.
std::string CGameObjectPlacement::RuleClass(const TGameObjRecord& rule, i32 people) const {
  std::string cls = rule.cls;
  for (const TRaceAlternative& a : rule.raceAlternatives) {
    if (a.people == people) cls = a.cls;
  }
  return cls;
}

// The people whose stronghold is nearest decides the class or the layout, so one rule can give
// different objects in different places. A failed import returns before the influence is stamped
// or the point recorded.
bool CGameObjectPlacement::PlaceRuleAt(TGameObjRecord& rule, i32 x, i32 y, CVXMapObj*& made,
                                       const TObjectAttributes* extra) {
  made = nullptr;
  const i32 people = NearestRace(sites.strongholdsByPeople, x, y);
  if (rule.maxgroup >= 2) {
    // Groups are made of single objects, so a rule for a settlement or without a class can't form
    // one.
    if (!rule.name.empty() || rule.cls.empty()) return false;
    return PlaceGroup(rule, x, y);
  }
  std::string cls;
  i32 layout = -1;
  if (rule.name.empty()) {
    cls = RuleClass(rule, people);
  } else {
    const std::string prefix = std::string(kRulePeoples[people & 3]) + rule.name;
    // The layout is picked with a draw, so it happens once here and the index is passed on.
    layout = layouts.PickLayout(prefix.c_str(), random);
    if (layout < 0) return false;
  }
  TLayoutImport import;
  const i32 player = rule.rescue ? RULE_RESCUE_PLAYER : RULE_PLAYER;
  TVXSettlementRecord independent;
  const bool adjusted =
      layout >= 0 && IndependentSettlement(layouts.GetLayouts()[static_cast<size_t>(layout)], villagePop, independent);
  // Ground is pulled towards what a land object stands on; a water object's
  // pull would lift the sea floor to the water level under it and leave it
  // on an islet.
  if (layouts.ImportMapObjects(map, rule.water ? nullptr : layer, minHeight, layout, x, y, player,
                               cls.empty() ? nullptr : cls.c_str(), import, adjusted ? &independent : nullptr,
                               extra)) {
    return false;
  }
  if (rule.name.empty()) {
    influence.StampInfluence(x, y, rule.inf, rule.fade);
  } else {
    // A settlement stamps its influence at each imported position, not just at its centre.
    for (const TPoint& p : import.positions) influence.StampInfluence(p.x, p.y, rule.inf, rule.fade);
  }
  made = import.object;
  rule.placed.push_back({x, y});
  return true;
}

bool CGameObjectPlacement::PlaceGroup(TGameObjRecord& rule, i32 x, i32 y) {
  // The group keeps to the kind of ground it starts on: zero cells for a water rule, other cells
  // for a land rule. Later members are held to the same kind.
  const bool start = influence.IsZeroCell(x, y) != 0;
  if (start != rule.water) return false;
  // The upper end is exclusive: mingroup 3 and maxgroup 6 draw 0..2 and give 3 to 5 members.
  const i32 n = rule.mingroup + random.Range(0, rule.maxgroup - rule.mingroup - 1);
  std::vector<TPoint> members{{x, y}};
  (void)CreateRuleObject(rule, x, y, NearestRace(sites.strongholdsByPeople, x, y));
  if (n <= 1) return true;
  const i32 W = static_cast<i32>(map.GetWidth()), H = static_cast<i32>(map.GetHeight());
  const u32 spacing = static_cast<u32>(std::max(rule.groupdist, 0));
  // The tries are bounded, so a crowded spot ends with a smaller group, which still counts as
  // placed.
  for (i32 t = 0; t < RULE_TRIES * n && static_cast<i32>(members.size()) < n; ++t) {
    const i32 angle = random.Range(0, RANDOM_MAP_ANGLES - 1);
    const TPoint m = members[static_cast<size_t>(random.Range(0, static_cast<i32>(members.size()) - 1))];
    // The step from a random member is a fifth longer than the spacing, so cutting to whole units
    // doesn't bring the new one too near its parent: a spacing of 100 steps 120. Other members can
    // still be too close, hence the test below.
    const double reach = rule.groupdist * 1.2;
    const TPoint p{m.x + static_cast<i32>(reach * AngleCos(angle)), m.y + static_cast<i32>(reach * AngleSin(angle))};
    if (p.x < 0 || p.y < 0 || p.x >= W || p.y >= H) continue;
    if ((influence.IsZeroCell(p.x, p.y) != 0) != start) continue;
    bool clear = true;
    for (const TPoint& q : members) {
      if (RuleDistance(p, q) < spacing) clear = false;
    }
    if (!clear) continue;
    members.push_back(p);
    (void)CreateRuleObject(rule, p.x, p.y, NearestRace(sites.strongholdsByPeople, p.x, p.y));
  }
  // The whole group counts as one point in later distance tests.
  rule.placed.push_back({x, y});
  return true;
}

// Returns null when the object can't be made. PlaceGroup ignores that, so the member's point still
// keeps the others at a distance.
CVXMapObj* CGameObjectPlacement::CreateRuleObject(const TGameObjRecord& rule, i32 x, i32 y, i32 people) {
  const std::string cls = RuleClass(rule, people);
  CVXMapObj* object = nullptr;
  const TObjectAttributes attributes = RuleObjectAttributes(cls);
  if (MakeMapObject(cls, x, y, RULE_PLAYER, -1, object, attributes.empty() ? nullptr : &attributes) || !object) {
    return nullptr;
  }
  if ((object->dwFlags & MAPOBJ_UNIT) && object->Cell) {
    g_RandomMapObjects->OnUnitAdded(*object);
    // Gives a unit a random facing, each part from -15 to 15. dy is drawn before dx, and swapping
    // the two would turn the units differently for the same draws.
    const i32 dy = random.Range(0, 30) - 15;
    const i32 dx = random.Range(0, 30) - 15;
    object->SetDirection(dx, dy);
  }
  return object;
}

// A player's gain falls with the distance from the stronghold and is scaled by the map's width.
// With width 4096 and weight 10, a distance of 1024 adds 40 and one of 2048 adds 20. The target is
// a parameter so that trial copies can be filled as well as the real shares.
void CGameObjectPlacement::AddBenefit(float (&out)[RANDOM_MAP_SLOTS], i32 x, i32 y, i32 weight) const {
  const float width = static_cast<float>(map.GetWidth());
  for (u32 i = 0; i < RANDOM_MAP_SLOTS; ++i) {
    if (sites.slots[i].slot < 0 || out[i] < 0.0f) continue;
    // A stronghold's own point counts as one unit away.
    const u32 d = std::max<u32>(RuleDistance(sites.slots[i].stronghold, {x, y}), 1);
    out[i] += static_cast<float>(weight) * (width / static_cast<float>(d));
  }
}

// Tries each candidate on a copy of the shares and keeps the one that leaves them most even, the
// first on ties. The winner's shares become the current ones, so the next fair choice builds on
// this one. An empty list returns 0, which is no valid index, so the caller tests for it first.
size_t CGameObjectPlacement::ChooseFairCandidate(const std::vector<TPoint>& candidates, i32 weight) {
  size_t best = 0;
  float bestSpread = 0.0f;
  float bestShares[RANDOM_MAP_SLOTS] = {};
  for (size_t i = 0; i < candidates.size(); ++i) {
    float trial[RANDOM_MAP_SLOTS];
    std::copy(std::begin(shares), std::end(shares), std::begin(trial));
    AddBenefit(trial, candidates[i].x, candidates[i].y, weight);
    const float spread = BenefitSpread(trial);
    if (i == 0 || spread < bestSpread) {
      best = i;
      bestSpread = spread;
      std::copy(std::begin(trial), std::end(trial), std::begin(bestShares));
    }
  }
  if (!candidates.empty()) std::copy(std::begin(bestShares), std::end(bestShares), std::begin(shares));
  return best;
}
