// The area script functions over the sample map's own analysis, with a
// computer player for player 1: the cases of areas 7 and (-1, 5), exploring,
// settlements named, a stronghold's gate and an occupied outpost as the way
// in, a teleport leading into an explored area; and every function with
// the ids scripts may hand it (players 0, -1, 17, area 0, ids past the
// count) answering its default, changing no view and leaving the stack as
// deep as its result.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/ai/AIScriptTypes.h"
#include "game/ai/AreaAnalysis.h"
#include "game/ai/AreaNatives.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/GameAIServices.h"
#include "game/ai/SiegeSpots.h"
#include "game/buildings/CVXBuildingKinds.h"
#include "game/buildings/CVXGate.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXTeleport.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameAI.h"
#include "game/objects/CVXScriptObj.h"
#include "game/queries/ObjectScriptTypes.h"
#include "tests/harness/GameHarness.h"

namespace {

// One argument of a call.
struct TAreaArg {
  // The kind decides which of the fields below holds the value, and which script type the argument
  // may match in CAreaCaller::Fits.
  enum class EKind : u8 { INT, BOOL, POINT, TEXT, REF } kind = EKind::INT;
  // An INT or BOOL argument uses a alone, a BOOL as 0 or 1; a POINT uses a for x and b for y.
  i32 a = 0, b = 0;
  std::string text;
  TScriptObjRef ref{};
  static TAreaArg Int(i32 v) { return {EKind::INT, v, 0, {}, {}}; }
  static TAreaArg Bool(bool v) { return {EKind::BOOL, v ? 1 : 0, 0, {}, {}}; }
  static TAreaArg Point(i32 x, i32 y) { return {EKind::POINT, x, y, {}, {}}; }
  static TAreaArg Text(const char* t) { return {EKind::TEXT, 0, 0, t, {}}; }
  static TAreaArg Ref(THandle h) { return {EKind::REF, 0, 0, {}, {h, 0}}; }
};

// Calls a native of the game's script machine as the interpreter does: its
// arguments pushed over a marker, its answer in text form ("none", "7",
// "true", "(x,y)", "object"), or the fault of a stack left otherwise.
class CAreaCaller {
 public:
  // The script memory borrows the caller's own buffer, which is sized once and never grown, so the
  // pointer stays good for every call. The handle lets the stack name this memory.
  CAreaCaller() {
    memory.bytes = buffer.data();
    memory.size = static_cast<u32>(buffer.size());
    HandleAllocAsync(&memory.handle, &memory);
  }
  // The handle goes first: the destructor's body runs before the buffer and the memory object are
  // destroyed.
  ~CAreaCaller() { HandleFree(memory.handle); }

  // Picks the overload that fits the arguments, runs its handler on a fresh stack and checks three
  // things before reading the answer: the handler's return code, the stack's depth and the marker
  // below the arguments. A failed check comes back as text, so the test that compares answers
  // shows what went wrong.
  std::string Call(const char* name, const std::vector<TAreaArg>& args) {
    const TScriptFuncDesc* desc = Find(name, args);
    if (!desc) return "no such native";
    TScriptStack s;
    s.base = s.sp = buffer.data();
    s.end = buffer.data() + buffer.size();
    s.stackHandle = memory.handle;
    s.Push<u32>(0xC0FFEE11u);
    // The depth after the marker and before the arguments. A native must take all its arguments
    // and leave its result alone, so the stack has to end at this point plus the result's size.
    u8* const start = s.sp;
    for (const TAreaArg& arg : args) {
      switch (arg.kind) {
        case TAreaArg::EKind::INT:
          s.Push<i32>(arg.a);
          break;
        case TAreaArg::EKind::BOOL:
          s.PushBool(arg.a != 0);
          break;
        case TAreaArg::EKind::POINT:
          s.PushPoint({arg.a, arg.b});
          break;
        case TAreaArg::EKind::TEXT:
          s.PushStr(ScriptStrNew(arg.text.c_str()));
          break;
        case TAreaArg::EKind::REF:
          s.PushRef(arg.ref);
          break;
      }
    }
    const i32 r = g_ScriptVM.GetHandler(desc->slot)(s, nullptr);
    // Only SCRIPT_CONTINUE counts as a finished call; other codes are reported as they are, and no
    // result is read.
    if (r != SCRIPT_CONTINUE) return "answered " + std::to_string(r);
    const u32 size = g_ScriptVM.GetTables().SizeOf(desc->resultType);
    // The difference is taken in signed arithmetic, so a native that pops too much shows a
    // negative number. One that leaves an i32 argument behind besides its result reads "stack
    // moved by 4".
    if (s.sp != start + size) return "stack moved by " + std::to_string((s.sp - start) - static_cast<i64>(size));
    u32 below = 0;
    // The marker is the four bytes just under the start. A native that popped too far and pushed
    // again could end at the right depth and still have overwritten it.
    std::memcpy(&below, start - 4, 4);
    if (below != 0xC0FFEE11u) return "the value below the call changed";
    switch (ScriptTypeId(desc->resultType)) {
      case SCRIPT_TYPE_VOID:
        return "none";
      case SCRIPT_TYPE_BOOL:
        return s.Pop<u8>() ? "true" : "false";
      case SCRIPT_TYPE_POINT: {
        const TScriptPoint p = s.PopPoint();
        return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
      }
      case SCRIPT_TYPE_INT:
      // Areas travel on the stack as plain i32 ids, so they print like integers.
      case SCRIPT_TYPE_GAIKA:
        return std::to_string(s.Pop<i32>());
      default:
        // Every result type not named above is read as an object reference, so a native answering
        // text would need a case of its own here.
        return s.PopRef().handle == HANDLE_NONE ? "none" : "object";
    }
  }

 private:
  static bool Fits(TScriptType type, const TAreaArg& arg) {
    const u16 id = ScriptTypeId(type);
    switch (arg.kind) {
      case TAreaArg::EKind::INT:
        // An INT also fits an area parameter, which is how the tests hand arbitrary numbers to the
        // GAIKA:: functions.
        return id == SCRIPT_TYPE_INT || id == SCRIPT_TYPE_GAIKA;
      case TAreaArg::EKind::BOOL:
        return id == SCRIPT_TYPE_BOOL;
      case TAreaArg::EKind::POINT:
        return id == SCRIPT_TYPE_POINT;
      case TAreaArg::EKind::TEXT:
        return id == SCRIPT_TYPE_STR;
      case TAreaArg::EKind::REF:
        // Any object class from SCRIPT_TYPE_OBJ up is accepted without checking the handle's real
        // class. Areas and squads are left out by name; an area is passed as an INT instead.
        return id >= SCRIPT_TYPE_OBJ && id != SCRIPT_TYPE_GAIKA && id != SCRIPT_TYPE_SQUAD;
    }
    return false;
  }
  // Several natives share a name, so the argument list chooses: GetGAIKA is called with an id, a
  // point, two coordinates or an object. The first fitting entry in table order wins.
  static const TScriptFuncDesc* Find(const char* name, const std::vector<TAreaArg>& args) {
    const std::vector<u32>* found = g_ScriptVM.GetTables().FunctionsNamed(name);
    if (!found) return nullptr;
    for (u32 index : *found) {
      const TScriptFuncDesc& desc = g_ScriptVM.GetTables().functions[index];
      // The count is compared first, and the loop stops at the first misfit, so args is never read
      // past its end.
      bool fits = desc.argCount == args.size();
      for (u16 i = 0; fits && i < desc.argCount; ++i) fits = Fits(desc.argTypes[i], args[i]);
      if (fits) return &desc;
    }
    return nullptr;
  }

  std::vector<u8> buffer = std::vector<u8>(4096);
  CScriptMemory memory;
};

using AreaArg = TAreaArg;

class AreaNativesHarnessTest : public ::testing::Test {
 protected:
  // The order matters: the analysis needs the started game's map, and the player's AI needs the
  // finished analysis, because it is made for that number of areas.
  void SetUp() override {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    TVXAnalysisMap description = DescribeMapForAI(*harness.Map());
    areas.BuildAreas(description);
    g_GlobalAI = &areas;
    count = static_cast<i32>(areas.GetGAIKACount());
    // The tests name areas 3, 5 and 7 outright, so the sample map has to yield more than that.
    ASSERT_GT(count, 8);
    // Player index 0 here is the player scripts call 1, which is why the tests pass 1 for the
    // player that has an AI.
    ai = std::make_unique<CVXAI>(&harness.Game().GetTimers().syncManager, 0, static_cast<u16>(count));
    SetPlayerAI(0, ai.get());
  }
  void TearDown() override {
    // The player's entry is cleared before the AI is destroyed, so it never points at a dead
    // object.
    SetPlayerAI(0, nullptr);
    ai.reset();
    g_GlobalAI = nullptr;
  }

  // The area the analysis gave a settlement.
  i32 AreaOf(const CVXSettlement& settlement) const { return areas.GetSettlementGAIKA(settlement.id); }
  // What the player's views hold, to see that a call changed none.
  std::vector<i64> Views() const {
    // Four words for each view in their current order, so a view that only changed its rank shows
    // up as well as one whose contents changed.
    std::vector<i64> words;
    for (const LAIKA& l : ai->LAIKAs) words.insert(words.end(), {l.GAIKA, l.flags, l.strat, l.priority});
    return words;
  }

  // The program's AI services, as the running program has them.
  TServiceRegistration<IVXGameAI> aiServices{g_GameAI, GameAIServices()};
  // Declared after the service registration, so the game is built after it and destroyed before
  // it.
  CGameHarness harness;
  CVXGlobalAI areas;
  // Holds a pointer to the game's sync manager, so it has to be gone before the harness; TearDown
  // resets it while the game still lives.
  std::unique_ptr<CVXAI> ai;
  i32 count = 0;
  CAreaCaller call;
};

TEST_F(AreaNativesHarnessTest, AreasByIdPointAndName) {
  struct TCase {
    const char* what;
    const char* name;
    std::vector<TAreaArg> args;
    std::string want;
  };
  // Area 0 is the answer for a place off the map. LAIKA takes a player and a position and gives
  // the area ranked there; with no priority set yet, position 3 still holds area 3.
  const TCase cases[] = {
      {"GetGAIKA of 7", "GetGAIKA", {AreaArg::Int(7)}, "7"},
      {"its ID", "GAIKA::ID", {AreaArg::Int(7)}, "7"},
      {"the point (-1, 5)", "GetGAIKA", {AreaArg::Point(-1, 5)}, "0"},
      {"x -1, y 5", "GetGAIKA", {AreaArg::Int(-1), AreaArg::Int(5)}, "0"},
      {"the count", "GAIKACount", {}, std::to_string(count)},
      {"LAIKA 3 of player 1", "LAIKA", {AreaArg::Int(1), AreaArg::Int(3)}, "3"},
      {"the player of no AI script", "AIGetPlayer", {}, "0"},
  };
  for (const TCase& c : cases) EXPECT_EQ(call.Call(c.name, c.args), c.want) << c.what;
  // A point gives the area of its cell, a settlement's hall its own area.
  CVXSettlement* town = harness.Settlement("Dunocorum");
  ASSERT_NE(town, nullptr);
  const TPoint hall = town->GetCenterPos();
  EXPECT_EQ(call.Call("GetGAIKA", {AreaArg::Point(hall.x, hall.y)}), std::to_string(AreaOf(*town)));
  // The same area is reached by three routes here: by the hall's position, by the hall as an
  // object, and by the settlement's entry in the analysis.
  EXPECT_EQ(call.Call("GetGAIKA", {AreaArg::Ref(town->GetCentralBuilding()->handle)}), std::to_string(AreaOf(*town)));
  EXPECT_EQ(call.Call("GAIKA::Type", {AreaArg::Int(AreaOf(*town))}), "1");
  EXPECT_EQ(call.Call("GAIKA::settlement", {AreaArg::Int(AreaOf(*town))}), "object");
}

TEST_F(AreaNativesHarnessTest, APrioritySetMovesTheViewAmongTheRanked) {
  EXPECT_EQ(call.Call("GAIKA::Prioritized", {AreaArg::Int(5), AreaArg::Int(1)}), "false");
  // The arguments are area, player, priority. Area 5 had no rank before, so 900 has to lift it
  // over every other view.
  EXPECT_EQ(call.Call("GAIKA::SetPriority", {AreaArg::Int(5), AreaArg::Int(1), AreaArg::Int(900)}), "none");
  EXPECT_EQ(call.Call("GAIKA::GetPriority", {AreaArg::Int(5), AreaArg::Int(1)}), "900");
  EXPECT_EQ(call.Call("GAIKA::Prioritized", {AreaArg::Int(5), AreaArg::Int(1)}), "true");
  // Highest first, from position 1.
  EXPECT_EQ(call.Call("GAIKA::GetLAIKA", {AreaArg::Int(5), AreaArg::Int(1)}), "1");
  // The lookup the other way round: GetLAIKA turned area 5 into position 1, and LAIKA turns
  // position 1 back into area 5.
  EXPECT_EQ(call.Call("LAIKA", {AreaArg::Int(1), AreaArg::Int(1)}), "5");
  EXPECT_EQ(call.Call("GAIKA::GetPriority", {AreaArg::Int(5), AreaArg::Int(2)}), "0") << "player 2 has no AI";
}

TEST_F(AreaNativesHarnessTest, ExploringAndTheFlagsByNameTakeTheSettlementsOwnArea) {
  const i32 g = 5;
  EXPECT_EQ(call.Call("GAIKA::Explore", {AreaArg::Int(g), AreaArg::Int(1), AreaArg::Bool(true)}), "none");
  EXPECT_EQ(call.Call("GAIKA::Explored", {AreaArg::Int(g), AreaArg::Int(1)}), "true");
  EXPECT_EQ(call.Call("GAIKA::Explore", {AreaArg::Int(g), AreaArg::Int(1), AreaArg::Bool(false)}), "none");
  // Clearing the flag does not always make an area unexplored: IsExplored may still say yes when
  // exploration is off. The view itself is asked, and the native has to agree with it.
  const bool explorationApplies = !ai->LAIKAs[ai->PositionOf(g)].IsExplored();
  EXPECT_EQ(call.Call("GAIKA::Explored", {AreaArg::Int(g), AreaArg::Int(1)}), explorationApplies ? "false" : "true");

  const std::vector<i64> before = Views();
  EXPECT_EQ(call.Call("SetNoAttack", {AreaArg::Text("Unknown"), AreaArg::Int(1), AreaArg::Bool(true)}), "none");
  // A name that matches no settlement must leave all views as they were, not fall back to some
  // area.
  EXPECT_EQ(Views(), before);
  // A settlement late in the list: its own area, whatever its index.
  CVXSettlement* village = harness.Settlement("Brivodurum");
  ASSERT_NE(village, nullptr);
  const i32 own = AreaOf(*village);
  ASSERT_NE(own, 0);
  EXPECT_EQ(call.Call("SetNoAttack", {AreaArg::Text("Brivodurum"), AreaArg::Int(1), AreaArg::Bool(true)}), "none");
  EXPECT_EQ(call.Call("SetNoRecruit", {AreaArg::Text("Brivodurum"), AreaArg::Int(1), AreaArg::Bool(true)}), "none");
  EXPECT_EQ(call.Call("GAIKA::NoAttack", {AreaArg::Int(own), AreaArg::Int(1)}), "true");
  EXPECT_EQ(call.Call("GAIKA::NoRecruit", {AreaArg::Int(own), AreaArg::Int(1)}), "true");
  // Counting over all the views catches a flag set on the wrong area or on more than one, which
  // the two checks by area id above would miss.
  i32 flagged = 0;
  for (const LAIKA& l : ai->LAIKAs) flagged += (l.flags & LAIKA_NO_ATTACK) ? 1 : 0;
  EXPECT_EQ(flagged, 1);
  // A name differing in length is another name.
  EXPECT_EQ(call.Call("SetNoAttack", {AreaArg::Text("Brivoduru"), AreaArg::Int(1), AreaArg::Bool(false)}), "none");
  // The shortened name came with false, so a match by prefix would have cleared the flag that is
  // still expected here.
  EXPECT_EQ(call.Call("GAIKA::NoAttack", {AreaArg::Int(own), AreaArg::Int(1)}), "true");
}

TEST_F(AreaNativesHarnessTest, AStrongholdIsEnteredBeyondItsNearestGate) {
  const CVXGate* gate = nullptr;
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    // Keeps the last gate found that belongs to a settlement; any such gate serves.
    if (auto* g = ObjectCast<CVXGate>(object); g && g->GetSettlement()) gate = g;
  }
  ASSERT_NE(gate, nullptr);
  CVXSettlement* town = gate->GetSettlement();
  ASSERT_TRUE(town->GetCentralBuilding()->GetScriptClass()->IsKindOfName("BaseTownhall"));
  const TPoint s = town->GetCenterPos();
  // The unit stands 300 from the gate so that this gate is the nearest one to it.
  CVXScriptObj* unit = harness.Make("GaulAxeman", 0, {gate->GetPos().x, gate->GetPos().y + 300});
  ASSERT_NE(unit, nullptr);
  // The expected point lies on the line from the hall through the gate, 450 beyond the gate, so
  // the unit ends up past it.
  const TPoint want = PointAwayFrom(gate->GetPos(), s, 450);
  ASSERT_TRUE(want.IsInRect(harness.Map()->GetBounds()));
  EXPECT_EQ(call.Call("GAIKA::GetDestPoint", {AreaArg::Int(AreaOf(*town)), AreaArg::Ref(unit->handle)}),
            "(" + std::to_string(want.x) + "," + std::to_string(want.y) + ")");
  // The gate 100 from the hall: 550 from the hall through it.
  EXPECT_EQ(PointAwayFrom({s.x + 100, s.y}, s, 450), (TPoint{s.x + 550, s.y}));
  // No unit: no point.
  EXPECT_EQ(call.Call("GAIKA::GetDestPoint", {AreaArg::Int(AreaOf(*town)), AreaArg::Ref(HANDLE_NONE)}), "(0,0)");
  // An area of no settlement: its centre.
  for (i32 g = 1; g < count; ++g) {
    // A settlement below 0 marks an area that has none. Checking the first such area is enough,
    // hence the break at the end.
    if (areas.GetGAIKA(static_cast<u16>(g)).settlement >= 0) continue;
    const TPoint c = areas.GetGAIKA(static_cast<u16>(g)).ptm;
    EXPECT_EQ(call.Call("GAIKA::GetDestPoint", {AreaArg::Int(g), AreaArg::Ref(unit->handle)}),
              "(" + std::to_string(c.x) + "," + std::to_string(c.y) + ")");
    break;
  }
}

TEST_F(AreaNativesHarnessTest, AnOccupiedForeignOutpostIsApproachedFromTheUnitsSide) {
  CVXSettlement* post = nullptr;
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    // Outposts of player index 15 are passed over, so the one kept belongs to some other player.
    if (auto* o = ObjectCast<CVXOutpost>(object); o && o->GetSettlement() && o->GetPlayerIndex() != 15) {
      post = o->GetSettlement();
    }
  }
  ASSERT_NE(post, nullptr);
  const TPoint s = post->GetCenterPos();
  // Any index but the owner's will do: 1 if the owner is 0, otherwise 0. A unit of the owner would
  // not make the outpost foreign.
  const i32 stranger = post->GetPlayerIndex() == 0 ? 1 : 0;
  CVXScriptObj* unit = harness.Make("GaulAxeman", stranger, {s.x + 900, s.y});
  ASSERT_NE(unit, nullptr);
  CVXHolder* holder = post->GetHolder();
  ASSERT_NE(holder, nullptr);
  const i32 inside = holder->units;
  // An empty outpost is approached at its centre, which is checked first. Raising the count to 1
  // then makes it occupied without putting a real unit inside.
  if (inside == 0 && holder->unitList.handles.empty()) {
    EXPECT_EQ(call.Call("GAIKA::GetDestPoint", {AreaArg::Int(AreaOf(*post)), AreaArg::Ref(unit->handle)}),
              "(" + std::to_string(s.x) + "," + std::to_string(s.y) + ")");
    holder->units = 1;
  }
  // PointAwayFrom moves away from its second point, so the unit's position is mirrored through the
  // centre. The unit 900 to the east mirrors to 900 west, and 1300 away from that is 1300 east of
  // the centre.
  const TPoint want = PointAwayFrom(s, {2 * s.x - unit->GetPos().x, 2 * s.y - unit->GetPos().y}, 1300);
  ASSERT_TRUE(want.IsInRect(harness.Map()->GetBounds()));
  EXPECT_EQ(want.x - s.x, 1300) << "straight towards the unit, east of the outpost";
  EXPECT_EQ(call.Call("GAIKA::GetDestPoint", {AreaArg::Int(AreaOf(*post)), AreaArg::Ref(unit->handle)}),
            "(" + std::to_string(want.x) + "," + std::to_string(want.y) + ")");
  // The real count goes back, since the unit added above was never in the holder's list.
  holder->units = inside;
}

TEST_F(AreaNativesHarnessTest, ATeleportLeadsIntoAnExploredArea) {
  const CVXTeleport* ring = nullptr;
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    auto* t = ObjectCast<CVXTeleport>(object);
    // Both ends need a settlement, because the rings' places are taken from their settlements'
    // centres.
    if (t && t->GetSettlement() && t->GetDestinationTeleport() && t->GetDestinationTeleport()->GetSettlement()) {
      ring = t;
    }
  }
  ASSERT_NE(ring, nullptr);
  // The areas the rings stand in (a ring's settlement gets no area of its own).
  const TPoint from = ring->GetSettlement()->GetCenterPos();
  const TPoint to = ring->GetDestinationTeleport()->GetSettlement()->GetCenterPos();
  const i32 here = areas.GetGAIKAAt(from.x, from.y);
  const i32 there = areas.GetGAIKAAt(to.x, to.y);
  ASSERT_NE(here, 0);
  ASSERT_NE(there, 0);
  const std::vector<u16>& around = areas.GetGAIKA(static_cast<u16>(here)).adj;
  // If the two areas touched, exploring one would open the other as a neighbour, and the test
  // would say nothing about the teleport.
  ASSERT_EQ(std::count(around.begin(), around.end(), there), 0) << "the rings' areas touch";
  for (LAIKA& l : ai->LAIKAs) l.flags = static_cast<u16>(l.flags & ~LAIKA_EXPLORED);
  if (ai->LAIKAs[ai->PositionOf(static_cast<u16>(there))].IsExplored()) GTEST_SKIP() << "exploration is off";
  EXPECT_EQ(call.Call("GAIKA::CanExplore", {AreaArg::Int(here), AreaArg::Int(1)}), "false");
  // The views are kept in rank order, not by area id, so PositionOf has to find the area's place
  // first. With this one flag set, the teleport is the only way in that changed since the call
  // above.
  ai->LAIKAs[ai->PositionOf(static_cast<u16>(there))].flags |= LAIKA_EXPLORED;
  EXPECT_EQ(call.Call("GAIKA::CanExplore", {AreaArg::Int(here), AreaArg::Int(1)}), "true");
  // A neighbour explored opens an area too.
  const std::vector<u16>& next = areas.GetGAIKA(static_cast<u16>(there)).adj;
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(call.Call("GAIKA::CanExplore", {AreaArg::Int(next.front()), AreaArg::Int(1)}), "true");
}

TEST_F(AreaNativesHarnessTest, IdsFromScriptsGiveTheDefaultAndChangeNothing) {
  // Players outside 1..16 with a good area, and the areas a view cannot
  // name with a good player.
  std::vector<std::pair<i32, i32>> bad;  // (area, player)
  // INT_MIN cannot be lowered by one within an i32, so a native has to check the range before
  // turning a script's player into an index.
  for (const i32 player : {0, -1, 17, INT_MIN}) bad.push_back({3, player});
  // Valid areas for a view run from 1 to count - 1, so both ends are tried one step outside, along
  // with far values.
  for (const i32 area : {0, -1, count, count + 1, INT_MAX}) bad.push_back({area, 1});
  struct TRow {
    const char* name;
    std::string want;
    int extra;  // 0 none, 1 int, 2 bool
  };
  const TRow rows[] = {
      {"GAIKA::GetPriority", "0", 0},    {"GAIKA::CalcPriority", "0", 0},  {"GAIKA::SetPriority", "none", 1},
      {"GAIKA::Prioritized", "false", 0}, {"GAIKA::Explored", "false", 0}, {"GAIKA::Explore", "none", 2},
      {"GAIKA::Revealed", "false", 0},   {"GAIKA::LastSeen", "0", 0},      {"GAIKA::NoAttack", "false", 0},
      {"GAIKA::SetNoAttack", "none", 2}, {"GAIKA::NoRecruit", "false", 0}, {"GAIKA::SetNoRecruit", "none", 2},
      {"GAIKA::GetStrat", "0", 0},       {"GAIKA::StratRunning", "0", 0},  {"GAIKA::RunStrat", "none", 1},
  };
  // The setters below are called with false, so a stray write to any view would clear one of these
  // flags and show in the comparison. The readers would likewise answer true if they looked at
  // some view instead of giving their default.
  for (LAIKA& l : ai->LAIKAs) l.flags |= LAIKA_EXPLORED | LAIKA_NO_ATTACK;
  const std::vector<i64> before = Views();
  // Nine bad pairs against fifteen functions make 135 calls, and the views are compared once after
  // all of them.
  for (const auto& [area, player] : bad) {
    for (const TRow& row : rows) {
      std::vector<TAreaArg> args = {AreaArg::Int(area), AreaArg::Int(player)};
      if (row.extra == 1) args.push_back(AreaArg::Int(2));
      if (row.extra == 2) args.push_back(AreaArg::Bool(false));
      EXPECT_EQ(call.Call(row.name, args), row.want) << row.name << " area " << area << " player " << player;
    }
  }
  EXPECT_EQ(Views(), before);
  // The area readers and LAIKA with ids past the tables.
  for (const i32 area : {-1, count, count + 1, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(area);
    EXPECT_EQ(call.Call("GAIKA::Empty", {AreaArg::Int(area)}), "true");
    EXPECT_EQ(call.Call("GAIKA::Type", {AreaArg::Int(area)}), "0");
    EXPECT_EQ(call.Call("GAIKA::Center", {AreaArg::Int(area)}), "(0,0)");
    EXPECT_EQ(call.Call("GetGaikaCenter", {AreaArg::Int(area)}), "(0,0)");
    EXPECT_EQ(call.Call("GAIKA::settlement", {AreaArg::Int(area)}), "none");
    EXPECT_EQ(call.Call("GAIKA::CanExplore", {AreaArg::Int(area), AreaArg::Int(1)}), "false");
    EXPECT_EQ(call.Call("GAIKA::GetLAIKA", {AreaArg::Int(area), AreaArg::Int(1)}), "0");
    // Here the number stands for a position in the player's ranking, not an area id; the same
    // limits apply.
    EXPECT_EQ(call.Call("LAIKA", {AreaArg::Int(1), AreaArg::Int(area)}), "0");
  }
  for (const i32 player : {0, -1, 17}) EXPECT_EQ(call.Call("LAIKA", {AreaArg::Int(player), AreaArg::Int(1)}), "0");
  // The name is good and only the player is bad, so the settlement is found and the call must
  // still stop at the player.
  EXPECT_EQ(call.Call("SetNoAttack", {AreaArg::Text("Dunocorum"), AreaArg::Int(17), AreaArg::Bool(false)}), "none");
  EXPECT_EQ(Views(), before);
  // Without the analysis every reader answers its default.
  g_GlobalAI = nullptr;
  // The same call gave the full count while the analysis was set, so the natives must look at the
  // global pointer on each call.
  EXPECT_EQ(call.Call("GAIKACount", {}), "0");
  EXPECT_EQ(call.Call("GetGAIKA", {AreaArg::Point(100, 100)}), "0");
  EXPECT_EQ(call.Call("GAIKA::Center", {AreaArg::Int(3)}), "(0,0)");
  EXPECT_EQ(call.Call("GAIKA::Empty", {AreaArg::Int(3)}), "true");
}

}  // namespace
