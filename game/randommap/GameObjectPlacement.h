#pragma once

#include <string>
#include <vector>

#include "engine/world/Geometry.h"
#include "game/randommap/CVXSettlementLayouts.h"
#include "game/randommap/PlacementScript.h"
#include "game/randommap/VillageSites.h"
#include "zovm/base/SeamServices.h"

class CInfluenceMap;
class CRandom;
class CVXMap;
class CVXMapObj;
class CVXPerlinMap;

// Player numbers of what the rules place: independent objects, and those a
// rule marks for rescue.
inline constexpr i32 RULE_PLAYER = 15;
inline constexpr i32 RULE_RESCUE_PLAYER = 16;
// The population an independent town starts with.
inline constexpr i32 INDEPENDENT_TOWN_POP = 5;
inline constexpr i32 INDEPENDENT_VILLAGE_MIN_POP = 10;

// The settlement record an independent settlement of a layout starts from:
// a town ("BaseTownhall" first building) with half the layout's maximum
// population and INDEPENDENT_TOWN_POP living there, a village ("BaseVillage")
// filled to `villagePercent` of its maximum, at least
// INDEPENDENT_VILLAGE_MIN_POP; false (the layout's own figures) for other
// layouts, a layout without a maximum or a negative share for villages.
bool IndependentSettlement(const TSettlementLayout& layout, i32 villagePercent, TVXSettlementRecord& out);

// Tries of one candidate search, of a teleport pair's distance and of a fair choice.
inline constexpr i32 RULE_TRIES = 100;
// A rule stops for the rest of its run after this many attempts in a row
// whose searches found no candidate: the places it allows only grow fewer.
inline constexpr i32 RULE_MAX_FAILED_SEARCHES = 16;
// Wolves start at the experience of this entry of the threshold table, which
// the map objects file's "Level" attribute names.
inline constexpr i32 WOLF_EXPERIENCE_ENTRY = 11;

// The attributes a group member of a class reads as it is made: wolves
// their experience.
TObjectAttributes RuleObjectAttributes(const std::string& cls);

// What the placement asks of the game objects above the world: the AI's
// accounting of new units and buildings' housing. Registered by the game.
// (Teleport pairs link as the map objects file
// links them: the second end reads the first end's settlement as its
// "destination_set".)
class IRandomMapObjects {
 public:
  virtual ~IRandomMapObjects() = default;
  // A unit placed on the map joins its player's AI accounting.
  virtual void OnUnitAdded(CVXMapObj& unit) { (void)unit; }
  // A building's "house_pop_bonus" joins its settlement's maximum population.
  virtual void AddHousePopulation(CVXMapObj& building) { (void)building; }
};
extern TService<IRandomMapObjects> g_RandomMapObjects;

// The rule a phase tries at step k of `total`: the rule whose next attempt
// lies nearest its even share of the phase, |(attempts + 1) * 1024 / count -
// k * 1024 / total| (integer divisions), among the rules with attempts below
// their count; the first on ties. -1 when no rule has attempts left.
i32 PickPhaseRule(const std::vector<i32>& counts, const std::vector<i32>& attempts, i64 k, i64 total);

// The coefficient of variation of the shares that are not negative
// (population standard deviation over the mean); 0 without any or with a
// mean of 0.
float BenefitSpread(const float (&shares)[RANDOM_MAP_SLOTS]);

// The run of one block's game object rules over a generated map: each rule's
// minimum spread evenly over a first phase and the rest up to its maximum
// over a second, a fair choice among many candidates tried for a quarter of
// the first phase's objects and half of the second's, teleports placed in
// linked pairs, animals in groups, and a report of what each rule placed.
// Every draw comes from the generator given, in a fixed order.
class CGameObjectPlacement {
 public:
  CGameObjectPlacement(CVXMap& map, CVXSettlementLayouts& layouts, CInfluenceMap& influence,
                       const TVillageSites& sites, CRandom& random);

  // "TeleportMinDist": a teleport pair's least distance in percent of the
  // map's width. Without it (negative) teleport rules place nothing.
  void SetTeleportMinDist(i32 percent) { teleportMinDist = percent; }
  // "IndependentVillagePop": the share (percent) of its maximum population an
  // independent village starts with (at least 10); negative: as its layout.
  void SetIndependentVillagePop(i32 percent) { villagePop = percent; }
  // Runs the rules; imports take the layer (may be null) and keep the ground
  // above minHeight.
  void Run(std::vector<TGameObjRecord>& rules, CVXPerlinMap* layer, float minHeight);

  // One object (a pair for teleports) of a rule; true when placed.
  bool PlaceRuleObject(TGameObjRecord& rule, bool fair);
  // A random position the rule allows: inside the margins, where the
  // influence is low enough (moved downhill) or, for water rules, on a zero
  // cell, and the rule's minimum distance from its earlier positions.
  bool FindCandidate(const TGameObjRecord& rule, TPoint& out);
  // Places the rule's class (or a layout of its name, or a group) at a point;
  // `made` the last object created.
  bool PlaceRuleAt(TGameObjRecord& rule, i32 x, i32 y, CVXMapObj*& made, const TObjectAttributes* extra = nullptr);
  bool PlaceGroup(TGameObjRecord& rule, i32 x, i32 y);
  // One member of a group for player number 15; null when it cannot be made.
  CVXMapObj* CreateRuleObject(const TGameObjRecord& rule, i32 x, i32 y, i32 people);
  // Every used slot's share grows by weight times the map width over the
  // distance from its stronghold (at least 1).
  void AddBenefit(float (&shares)[RANDOM_MAP_SLOTS], i32 x, i32 y, i32 weight) const;
  // The candidate whose shares spread least (the first on ties); its shares
  // become the current ones.
  size_t ChooseFairCandidate(const std::vector<TPoint>& candidates, i32 weight);

  const float (&GetShares() const)[RANDOM_MAP_SLOTS] { return shares; }
  // Attempts and objects placed per rule of the last run.
  // (A rule stopped after RULE_MAX_FAILED_SEARCHES empty searches shows
  // fewer attempts than its count.)
  const std::vector<i32>& GetAttempts() const { return attempts; }
  const std::vector<i32>& GetPlaced() const { return placed; }
  // "Game Objects placed:" and a line per rule: its class or "Settlement"
  // and its name, placed, minimum and maximum.
  const std::string& GetReport() const { return report; }

 private:
  // The class of a rule at a point, after the race alternatives of the
  // people living nearest.
  std::string RuleClass(const TGameObjRecord& rule, i32 people) const;
  void RunPhase(std::vector<TGameObjRecord>& rules, bool second, i64 from, i64 total);
  void DeleteObject(CVXMapObj* object);

  CVXMap& map;
  CVXSettlementLayouts& layouts;
  CInfluenceMap& influence;
  const TVillageSites& sites;
  CRandom& random;
  CVXPerlinMap* layer = nullptr;
  float minHeight = 0.0f;
  i32 teleportMinDist = -1;
  i32 villagePop = -1;
  float shares[RANDOM_MAP_SLOTS] = {};
  std::vector<i32> attempts;
  std::vector<i32> placed;
  // Per rule, the attempts in a row whose searches found nothing.
  std::vector<i32> failedSearches;
  bool candidateFound = false;
  std::string report;
};
