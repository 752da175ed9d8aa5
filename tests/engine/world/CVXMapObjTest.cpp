/*
 * Tests a map object's own behaviour: reading and writing its XML attributes, running animations
 * against the game timers, and deciding whether a player can see it. It ends with the script
 * function that reports the map size. The animation tests hang the fixture's entity on a class
 * before creating an object of it, then start an animation and look at position and state, moving
 * the clock with AdvanceTo where time matters. The visibility test replaces three global services
 * with fakes.
 */
#include "engine/world/CVXMapObj.h"

#include <cstring>

#include "engine/world/CVXExploration.h"
#include "engine/world/MapFiles.h"
#include "tests/engine/world/WorldFixture.h"

namespace world_test {
namespace {

class CVXMapObjTest : public WorldTest {
 public:
  // An entity with a transition 0 -> 1 (slot 1) and a move 1 -> 1 (slot 2).
  TVXEntityDesc& MakeEntity(CVXScriptClass& c) {
    entity.directions = 8;
    entity.anims[1] = {true, 0, 1, 50, 0};
    entity.anims[2] = {true, 1, 1, 200, 100};
    entity.anims[3] = {true, 0, 0, 100, 0};
    c.entity = &entity;
    return entity;
  }
  TVXEntityDesc entity;
};

// Reads one element's attributes into an object.
struct TMapObjXmlHandler : CXmlHandler {
  CVXMapObj* object = nullptr;
  TErrorId result = nullptr;
  // A refused attribute shows up here and not in the value Parse returns, so the tests check both.
  void OnStartElement(CXmlReader&, TXmlElement& e) override { result = object->ReadXml(e); }
  void OnEndElement(CXmlReader&, TXmlElement&) override {}
  TErrorId Parse(CVXMapObj* target, std::string text) {
    object = target;
    CBufFile file(text.data(), static_cast<u32>(text.size()));
    CXmlReader reader(this, GetDefaultPtrPool(), false);
    return reader.Parse(file, 64);
  }
};

TEST_F(CVXMapObjTest, ReadsAttributesInAnyCaseAndOrder) {
  MakeMap(4096);
  struct Case {
    const char* text;
    TPoint pos;
    u32 flags;
    i32 dirX, dirY;
  };
  // Flags are read as hexadecimal or decimal, so 0x10 and 16 agree. A direction of (0, 0) or none
  // at all becomes (0, 1), and a missing position leaves g_NoPoint.
  const Case cases[] = {
      {"<scriptobj X=\"5\" Y=\"6\" FLAGS=\"0x10\" DIR.X=\"0\" dir.y=\"0\"/>", {5, 6}, 0x10, 0, 1},
      {"<scriptobj flags=\"16\" y=\"7\" x=\"8\" other=\"1\" dir.x=\"-3\" dir.y=\"2\"/>", {8, 7}, 0x10, -3, 2},
      {"<scriptobj/>", g_NoPoint, MAPOBJ_CONSTRUCTED, 0, 1},
      // Hidden objects lose their unit and hero bits outside the editor.
      {"<scriptobj x=\"1\" y=\"1\" flags=\"0x09400000\"/>", {1, 1}, 0x08000000, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TMapObjXmlHandler handler;
    ASSERT_EQ(handler.Parse(NewObject("Tree"), c.text), nullptr);
    EXPECT_EQ(handler.result, nullptr);
    EXPECT_EQ(handler.object->Pos, c.pos);
    EXPECT_EQ(handler.object->dwFlags, c.flags);
    u8 buffer[256] = {};
    CBufFile out(buffer, sizeof buffer);
    ASSERT_EQ(handler.object->WriteXml(out), nullptr);
    const std::string written(reinterpret_cast<char*>(buffer), out.GetPosition());
    EXPECT_NE(written.find("dir.x=\"" + std::to_string(c.dirX) + "\"\r\n\tdir.y=\"" + std::to_string(c.dirY) + "\""),
              std::string::npos)
        << written;
    delete handler.object;
  }
}

TEST_F(CVXMapObjTest, WritesFlagsWithoutTheSelectionBit) {
  MakeMap(4096);
  CVXMapObj* o = NewObject("Tree", MAPOBJ_SELECTED | 0x4);
  // WriteXml does not check the position: (-1, 7) lies off the map and is written as it stands.
  o->SetPosition({-1, 7}, true, true);
  u8 buffer[256] = {};
  CBufFile out(buffer, sizeof buffer);
  ASSERT_EQ(o->WriteXml(out), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), out.GetPosition()),
            "\r\n\tx=\"-1\"\r\n\ty=\"7\"\r\n\tflags=\"0x80000004\"\r\n\tdir.x=\"0\"\r\n\tdir.y=\"1\"");
  delete o;
}

TEST_F(CVXMapObjTest, AnimationRunsThroughTransitionMoveAndEnd) {
  MakeMap(4096);
  CVXScriptClass& c = AddClass("Walker", 1);
  MakeEntity(c);
  CVXMapObj* o = NewObject("Walker");
  o->SetPosition({0, 0}, true, true);
  u32 times[4];
  o->GetAnimTimes(times);
  // 0xFFFFFFFF stands for no time while nothing has been started.
  for (u32 t : times) EXPECT_EQ(t, 0xFFFFFFFFu);
  // From state 0 the move (start state 1) needs the transition in slot 1.
  const u32 left = o->StartAnim(2, {100, 0}, {100, 0}, 0, 0);
  // The start lies one tick ahead, then come 50 ticks of transition and 200 of move. The times
  // below are absolute: 1 for the start, 1 + 50 = 51 for the move, 51 + 100 = 151 inside it and 51
  // + 200 = 251 for the end.
  EXPECT_EQ(left, 1u + 50u + 200u);
  o->GetAnimTimes(times);
  EXPECT_EQ(times[0], 1u);
  EXPECT_EQ(times[1], 51u);
  EXPECT_EQ(times[2], 151u);
  EXPECT_EQ(times[3], 251u);
  EXPECT_FALSE(o->IsAnimDone());
  timers->AdvanceTo(1);
  EXPECT_EQ(o->GetRunningAnim(), 1);
  timers->AdvanceTo(51);
  EXPECT_EQ(o->GetRunningAnim(), 2);
  // Pos is already the target when the move begins, while GetCurrentPos interpolates: at 151, 100
  // of the 200 ticks have passed, which gives x = 50.
  EXPECT_EQ(o->Pos, (TPoint{100, 0}));
  timers->AdvanceTo(151);
  EXPECT_EQ(o->GetCurrentPos(), (TPoint{50, 0}));
  timers->AdvanceTo(251);
  EXPECT_EQ(o->GetAnim(), 1);
  EXPECT_TRUE(o->IsAnimDone());
  // East is direction 2 of 8; the frame adds half a turn.
  EXPECT_EQ(o->GetDirectionFrame(), 6u);
  delete o;
}

TEST_F(CVXMapObjTest, ImmediateAnimationJumpsAndSetDirectionKeepsAFacing) {
  MakeMap(4096);
  CVXScriptClass& c = AddClass("Walker", 0);
  MakeEntity(c);
  CVXMapObj* o = NewObject("Walker");
  o->SetPosition({10, 10}, true, true);
  (void)o->StartAnim(3, {20, 30}, g_NoPoint, 0xFFFFFFFF, 0);
  EXPECT_EQ(o->Pos, (TPoint{20, 30}));
  EXPECT_TRUE(o->IsAnimDone());
  // A zero vector names no direction, so the object is left facing (0, 1): direction 4 of 8 plus
  // half a turn of 4 wraps round to 0.
  o->SetDirection(0, 0);
  EXPECT_EQ(o->GetDirectionFrame(), 0u);  // (0, 1) points south on the map: frame 0
  o->StopAnim();
  EXPECT_EQ(o->GetAnim(), 0);
  delete o;
}

TEST_F(CVXMapObjTest, OutsidePositionsAreRefused) {
  MakeMap(4096);
  TMapObjXmlHandler handler;
  // The map spans 0 to 4095, so 4096 is the first x outside. A refused object must not be entered
  // in a cell.
  for (const char* text : {"<o x=\"4096\" y=\"0\"/>", "<o x=\"-2\" y=\"0\"/>", "<o x=\"0\" y=\"99999\"/>"}) {
    ASSERT_EQ(handler.Parse(NewObject("Tree"), text), nullptr);
    EXPECT_EQ(handler.result, ERR_INVALIDFORMAT) << text;
    EXPECT_EQ(handler.object->Cell, nullptr);
    delete handler.object;
  }
}

}  // namespace
}  // namespace world_test

#include "engine/world/MapScriptFunctions.h"
#include "tests/support/SeamScopes.h"

namespace world_test {
namespace {

TEST_F(CVXMapObjTest, VisibilityFollowsTheFogOrTheExploration) {
  // Player p owns bit p; an object sees 300 units past its own radius.
  struct TOwnBitPlayers final : IVXWorldPlayers {
    u32 OwnMask(i32 player) override { return 1u << player; }
  };
  struct TNearSeers final : IVXWorldObjects {
    bool ObjectSeesPoint(CVXMapObj& o, TPoint p) override {
      const i64 dx = o.GetPos().x - p.x, dy = o.GetPos().y - p.y;
      // Squares are compared: 200 * 200 = 40000 is within 90000, 400 * 400 = 160000 is not.
      return dx * dx + dy * dy <= 300 * 300;
    }
  };
  struct TFogSwitch final : IVXWorldVisibles {
    bool IsFogShown() override { return fog; }
    bool fog = false;
  };
  const TServiceScope<IVXWorldPlayers, TOwnBitPlayers> players(g_WorldPlayers);
  const TServiceScope<IVXWorldObjects, TNearSeers> seers(g_WorldObjects);
  TServiceScope<IVXWorldVisibles, TFogSwitch> fogSwitch(g_WorldVisibles);
  struct Case {
    const char* name;
    bool fog;
    TPoint seer;  // an object of player 1
    bool explored;
    bool want;
  };
  // The second and fourth cases set the two sources against each other: under fog exploration does
  // not help, and without fog a near object does not.
  const Case cases[] = {
      {"fog, seen by a near object", true, {2200, 2000}, false, true},
      {"fog, the object too far to see", true, {2400, 2000}, true, false},
      {"no fog, explored", false, {4000, 4000}, true, true},
      {"no fog, unexplored", false, {2200, 2000}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fogSwitch.impl.fog = c.fog;
    CVXMap& m = MakeMap(4096);
    CVXMapObj* target = NewObject("House");
    target->SetPosition({2000, 2000}, true, true);
    NewObject("Unit", 1u << 1)->SetPosition(c.seer, true, true);
    if (c.explored) m.GetExploration().ExploreCircleExact(2000, 2000, 200, 1u << 1);
    EXPECT_EQ(target->IsVisibleToPlayer(1), c.want);
    // Another player's object never makes it visible under the fog.
    if (c.fog) {
      EXPECT_FALSE(target->IsVisibleToPlayer(2));
    }
    // Off the map the target is hidden from player 1 even in the cases that have just shown it.
    target->SetPosition(g_NoPoint, true, true);
    EXPECT_FALSE(target->IsVisibleToPlayer(1));
    delete target;
  }
}

TEST_F(CVXMapObjTest, GetMapSizeAnswersTheBounds) {
  u8 buffer[64] = {};
  TScriptStack stack;
  stack.sp = stack.base = buffer;
  stack.end = buffer + sizeof buffer;
  // With no map the handler still pushes two values, both 0, so a script can pop them as usual.
  EXPECT_EQ(GetMapSizeHandler(stack, nullptr), SCRIPT_CONTINUE);
  EXPECT_EQ(stack.Pop<i32>(), 0);
  EXPECT_EQ(stack.Pop<i32>(), 0);
  MakeMap(8192);
  EXPECT_EQ(GetMapSizeHandler(stack, nullptr), SCRIPT_CONTINUE);
  EXPECT_EQ(stack.Pop<i32>(), 8192);
  EXPECT_EQ(stack.Pop<i32>(), 8192);
}

}  // namespace
}  // namespace world_test
