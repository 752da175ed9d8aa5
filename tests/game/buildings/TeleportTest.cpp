// Teleports: pairing, traversal seen through see flags, the script
// functions, the map objects file's "destination_set", saves, the zoom map's
// pairs and the editor's mark.

#include <algorithm>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/render/TVXDrawEffects.h"
#include "engine/render/ZoomMapServices.h"
#include "engine/world/CVXMap.h"
#include "engine/world/MapFiles.h"
#include "engine/world/WorldServices.h"
#include "game/services/CVXPlayer.h"
#include "tests/game/buildings/SmallKindsFixture.h"
#include "zovm/file/CBufFile.h"

namespace kinds_test {
namespace {

using scriptobj_test::RunObjsIntScript;

// Runs body with "Teleport t" the first object as a teleport; "Teleport d",
// "point q" declared, the second object is p.
i32 RunTeleport(const std::string& body, THandle teleport, THandle other = HANDLE_NONE) {
  // The start of each script is fixed, so a body can use t, d, q and p at once and has to return a
  // number itself. When the first object is no teleport, t is simply not valid.
  return RunObjsIntScript("Teleport t; Teleport d; point q; t = o.AsTeleport(); " + body, {teleport, other});
}

// Counts matches that do not overlap: "aa" is found twice in "aaaa". The part must not be empty,
// because the search would then never move forward.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Links a with b and then b with c. Each link writes both of its ends, but the second does not
// touch a, so a still leads to b while b leads to c.
TEST_F(KindsTest, LinkingPairsBothWaysAndARelinkLeavesTheFirstPointingOn) {
  CVXTeleport* a = MakeAs<CVXTeleport>("Teleport");
  CVXTeleport* b = MakeAs<CVXTeleport>("Teleport");
  CVXTeleport* c = MakeAs<CVXTeleport>("Teleport");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->GetDestination(), HANDLE_NONE);
  a->LinkTo(*b);
  EXPECT_EQ(a->GetDestination(), b->handle);
  EXPECT_EQ(b->GetDestination(), a->handle);
  b->LinkTo(*c);
  EXPECT_EQ(a->GetDestination(), b->handle);
  EXPECT_EQ(b->GetDestination(), c->handle);
  EXPECT_EQ(c->GetDestination(), b->handle);
  // The lookup follows only a's own handle and does not ask whether b leads back.
  EXPECT_EQ(a->GetDestinationTeleport(), b);
  // A teleport that goes leaves its partner unpaired; one that no longer
  // leads to it keeps its own pair.
  const THandle bh = b->handle;
  delete b;
  EXPECT_FALSE(Alive(b, bh));
  EXPECT_EQ(c->GetDestination(), HANDLE_NONE);
  // At its end b's partner was c, so only c was unpaired and a keeps a handle that leads nowhere.
  // Code that needs the object should use GetDestinationTeleport, which looks the handle up and
  // gives null here.
  EXPECT_EQ(a->GetDestination(), bh);
  EXPECT_EQ(a->GetDestinationTeleport(), nullptr);
}

// Scripts number players from 1 and the class counts from 0, so the script's Traverse(3) marks
// player index 2. Who has seen the traversal is then a matter of comparing the mark with the
// asking player's see flags.
TEST_F(KindsTest, TraversalIsSeenByEveryPlayerSharingTheTraversersSeeFlags) {
  CVXTeleport* cave = MakeAs<CVXTeleport>("Teleport");
  ASSERT_NE(cave, nullptr);
  // Player index 5 sees what player index 2 sees; index 4 only its own.
  players->players[5].seeflags = (1u << 5) | (1u << 2);
  struct TCase {
    const char* what;
    i32 index;
    bool traversed;
  };
  // Index 5 has the see flags 0x24, which share bit 2 with the mark 0x04, so the answer is yes.
  // Index 4 sees only its own bit 0x10. Index 3 would be right only if the script's number were
  // taken as an index. The indexes -1 and 16 lie outside the 16 players and answer false.
  const TCase cases[] = {
      {"the traverser (player 3 is index 2)", 2, true},
      {"a player sharing its see flags", 5, true},
      {"another player", 4, false},
      {"the player numbered 3 as an index", 3, false},
      {"an index below the players", -1, false},
      {"an index beyond the players", 16, false},
  };
  for (const TCase& c : cases) EXPECT_FALSE(cave->WasTraversedBy(c.index)) << c.what << ", before";
  EXPECT_EQ(RunTeleport("t.Traverse(3); return 1;", cave->handle), 1);
  for (const TCase& c : cases) EXPECT_EQ(cave->WasTraversedBy(c.index), c.traversed) << c.what;
  // Only the traverser's own bit is stored. The sharing player 5 is not written down but worked
  // out from the see flags when asked.
  EXPECT_EQ(cave->traversed, 1u << 2);
  // Numbers outside 1..16 and no teleport change nothing.
  EXPECT_EQ(RunTeleport("t.Traverse(0); t.Traverse(17); t.Traverse(-3); return 1;", cave->handle), 1);
  // The number 4 is valid here, but there is no teleport to mark; the script still runs to its
  // end.
  EXPECT_EQ(RunTeleport("t.Traverse(4); return 1;", HANDLE_NONE), 1);
  EXPECT_EQ(cave->traversed, 1u << 2);
  // The highest valid number, 16, goes to bit 15 and joins bit 2: traversals add up and do not
  // replace each other.
  EXPECT_EQ(RunTeleport("t.Traverse(16); return 1;", cave->handle), 1);
  EXPECT_EQ(cave->traversed, (1u << 2) | (1u << 15));
}

// Runs each function on a paired teleport, a lone one, an object that is no teleport and no object
// at all, since scripts can call them on any of these and must get a default and not an error.
TEST_F(KindsTest, TeleportFunctionsAnswerForTeleportsAndDefaultsForOthers) {
  CVXTeleport* a = MakeAs<CVXTeleport>("Teleport");
  CVXTeleport* b = MakeAs<CVXTeleport>("Portal");
  CVXTeleport* lone = MakeAs<CVXTeleport>("Teleport");
  CVXScriptObj* block = Make("Block");
  ASSERT_TRUE(a && b && lone && block);
  a->LinkTo(*b);
  struct TCase {
    const char* body;
    THandle self;
    THandle other;
    i32 expected;
  };
  // Both coordinates are packed in one number: the class's exit vector (120, -40) gives 120 *
  // 10000 - 40 = 1199960. With no teleport the vector is (-1, -1), which gives -10001.
  const TCase cases[] = {
      {"if (t.IsValid()) return 1; return 0;", a->handle, HANDLE_NONE, 1},
      {"if (t.IsValid()) return 1; return 0;", block->handle, HANDLE_NONE, 0},
      {"d = t.destination(); if (d == p) return 1; return 0;", a->handle, b->handle, 1},
      {"d = t.destination(); if (d == p) return 1; return 0;", b->handle, a->handle, 1},
      {"d = t.destination(); if (d.IsValid()) return 1; return 0;", lone->handle, HANDLE_NONE, 0},
      {"d = t.destination(); if (d.IsValid()) return 1; return 0;", HANDLE_NONE, HANDLE_NONE, 0},
      {"q = t.exit_vector(); return q.x * 10000 + q.y;", a->handle, HANDLE_NONE, 120 * 10000 - 40},
      // A class without an exit vector keeps the class reader's marker.
      {"q = t.exit_vector(); return q.x;", b->handle, HANDLE_NONE, CLASS_INT_UNSET},
      {"q = t.exit_vector(); return q.x * 10000 + q.y;", HANDLE_NONE, HANDLE_NONE, -10000 - 1},
  };
  for (const TCase& c : cases) EXPECT_EQ(RunTeleport(c.body, c.self, c.other), c.expected) << c.body;
}

// Two settlements holding one teleport each; the second teleport's
// attribute varies. Settlement 2 holds a plain building.
TEST_F(KindsTest, MapObjectsFilePairsByDestinationSetOrLogsAMissingOne) {
  struct TCase {
    const char* what;
    const char* second;  // the second teleport's destination attribute
    bool paired;
    size_t lines;  // "Incorrect teleport dest" lines
  };
  // When the first teleport is read, settlement 1 does not exist yet, so that attribute alone
  // pairs nothing and logs nothing. The pair is made when the second one names settlement 0. A
  // missing attribute and -1 are logged once each, while slots 7 and 2 lead to no teleport and
  // stay silent.
  const TCase cases[] = {
      {"the first names a slot not read yet, the second pairs them", " destination_set=\"0\"", true, 0},
      {"no destination_set", "", false, 1},
      {"destination_set -1", " destination_set=\"-1\"", false, 1},
      {"a slot without settlement", " destination_set=\"7\"", false, 0},
      {"a settlement whose first building is no teleport", " destination_set=\"2\"", false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the second teleport's attribute changes from row to row; the first one names settlement
    // 1 each time.
    std::string text =
        "<mapobject>"
        "<settlement id=\"0\" player=\"1\" classoffirstbuilding=\"Teleport\">"
        "<scriptobj class=\"Teleport\" num=\"0\" x=\"300\" y=\"300\" destination_set=\"1\"/></settlement>"
        "<settlement id=\"1\" player=\"1\" classoffirstbuilding=\"Teleport\">"
        "<scriptobj class=\"Teleport\" num=\"1\" x=\"900\" y=\"900\"" +
        std::string(c.second) +
        "/></settlement>"
        "<settlement id=\"2\" player=\"1\" classoffirstbuilding=\"Block\">"
        "<scriptobj class=\"Block\" num=\"2\" x=\"1500\" y=\"900\"/></settlement>"
        "</mapobject>";
    (void)TakeLog();
    MapObjectsXmlHandler reader(*map);
    CBufFile file(text.data(), static_cast<u32>(text.size()));
    ASSERT_EQ(reader.LoadMapObjectsXml(file), nullptr);
    const auto& read = reader.GetReadObjects();
    ASSERT_EQ(read.size(), 3u);
    // The objects are found by their num from the file: 0 and 1 are the teleports, 2 is the block.
    auto* first = ObjectCast<CVXTeleport>(read.at(0));
    auto* second = ObjectCast<CVXTeleport>(read.at(1));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(Count(TakeLog(), "Incorrect teleport dest"), c.lines);
    EXPECT_EQ(first->GetDestinationTeleport(), c.paired ? second : nullptr);
    EXPECT_EQ(second->GetDestinationTeleport(), c.paired ? first : nullptr);
    // A paired teleport writes its destination's settlement id first.
    const std::string written = scriptobj_test::ScriptObjWriteAttributes(*first);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the attribute. The 1 is the id of the settlement that holds the second
    // teleport.
    EXPECT_EQ(written.rfind("\r\n\tdestination_set=\"1\"", 0) == 0, c.paired) << written;
    // An unpaired teleport leaves the attribute out altogether and does not write -1.
    EXPECT_EQ(Count(written, "destination_set"), c.paired ? 1u : 0u);
    // Each row reads settlements with the same ids 0 to 2, so the map has to be empty of them
    // again before the next row.
    map->GetSettlements().clear();
  }
}

// Separates what a save holds from what the class supplies: the pair and the traversal mark come
// back from the save, the exit vector from the class.
TEST_F(KindsTest, TeleportSavesItsPairAndTraversalAndTakesTheExitVectorFromItsClass) {
  CVXTeleport* a = MakeAs<CVXTeleport>("Teleport", 1, {500, 500});
  CVXTeleport* b = MakeAs<CVXTeleport>("Teleport", 1, {1500, 500});
  ASSERT_TRUE(a && b);
  a->LinkTo(*b);
  // Called directly, the method takes an index counted from 0, so this marks player index 3,
  // unlike the script's Traverse(3), which marks index 2.
  a->Traverse(3);
  a->exitVector = {7, 7};  // not saved: the class's comes back
  // The load makes new objects under the same handles, so from there on a and b are looked up
  // again and the old pointers are not used.
  const THandle ha = a->handle, hb = b->handle;
  Bytes first;
  const Bytes second = SaveLoadSave(first);
  EXPECT_EQ(second, first);
  auto* la = ObjectCast<CVXTeleport>(HandleGet(ha));
  auto* lb = ObjectCast<CVXTeleport>(HandleGet(hb));
  ASSERT_TRUE(la && lb);
  EXPECT_EQ(la->GetDestinationTeleport(), lb);
  EXPECT_EQ(lb->GetDestinationTeleport(), la);
  EXPECT_TRUE(la->WasTraversedBy(3));
  // The mark belongs to the one teleport that was entered and is not copied to its partner.
  EXPECT_FALSE(lb->WasTraversedBy(3));
  EXPECT_EQ(la->GetExitVector(), (TPoint{120, -40}));
  // Stands last because writing the seed stops the object's script threads.
  WriteSeed(*la, "teleportsave", "paired.sav");
}

// The zoom map knows teleports only by the ids of their settlements, so each building gets a
// settlement of its own and the questions are put with those ids.
TEST_F(KindsTest, ZoomMapFindsTeleportPairsAndWhoMayUseThem) {
  CVXTeleport* a = MakeAs<CVXTeleport>("Teleport", 1, {500, 500});
  CVXTeleport* b = MakeAs<CVXTeleport>("Teleport", 1, {1500, 500});
  CVXTeleport* lone = MakeAs<CVXTeleport>("Teleport", 1, {500, 1500});
  CVXScriptObj* block = Make("Keep", 1, {1500, 1500});
  ASSERT_TRUE(a && b && lone && block);
  const i32 sa = MakeTown(1, 0, 0, 0, {a})->id;
  const i32 sb = MakeTown(1, 0, 0, 0, {b})->id;
  const i32 sl = MakeTown(1, 0, 0, 0, {lone})->id;
  const i32 sk = MakeTown(1, 0, 0, 0, {ObjectCast<CVXBuilding>(block)})->id;
  a->LinkTo(*b);
  // Only b is marked, and only for player index 0, so the checks below can tell the teleport and
  // the player apart.
  b->Traverse(0);
  IVXZoomMapWorld& world = *g_ZoomMapWorld;
  EXPECT_EQ(world.TeleportDestination(static_cast<u32>(sa)), sb);
  EXPECT_EQ(world.TeleportDestination(static_cast<u32>(sb)), sa);
  // The answer is -1 in three different cases: a teleport without a partner, a settlement without
  // a teleport, and an id that no settlement has.
  EXPECT_EQ(world.TeleportDestination(static_cast<u32>(sl)), -1);
  EXPECT_EQ(world.TeleportDestination(static_cast<u32>(sk)), -1);
  EXPECT_EQ(world.TeleportDestination(999), -1);
  EXPECT_TRUE(world.TeleportUsable(static_cast<u32>(sb), 0));
  EXPECT_FALSE(world.TeleportUsable(static_cast<u32>(sb), 1));
  // The pair does not share its use: player 0 went through b, so a stays unusable for the same
  // player.
  EXPECT_FALSE(world.TeleportUsable(static_cast<u32>(sa), 0));
  EXPECT_FALSE(world.TeleportUsable(static_cast<u32>(sk), 0));
}

// The editor's object-placing tool with a selected object.
struct TPlaceTool : IVXEditorPlaceTool {
  const CVXMapObj* SelectedPlacingObject() override { return selected; }
  const CVXMapObj* selected = nullptr;
};

// The mark needs both conditions at once: the world is in editor mode, and the tool's selected
// object is this very teleport.
TEST_F(KindsTest, EditorBrightensTheTeleportSelectedInItsPlacingTool) {
  CVXTeleport* a = MakeAs<CVXTeleport>("Teleport");
  CVXTeleport* b = MakeAs<CVXTeleport>("Teleport");
  ASSERT_TRUE(a && b);
  TServiceScope<IVXEditorPlaceTool, TPlaceTool> tool(g_EditorPlaceTool);
  TServiceScope<IVXWorldMode, TEditorMode> mode(g_WorldMode);
  // Made for a, so a's update below writes its effects here. It is kept for all rows and deleted
  // at the end, while a still exists.
  auto* visible = new CVXVisibleObj(*a);
  // Updates first and then searches the effects, so each call shows the result of the current mode
  // and selection.
  const auto brightened = [&] {
    a->UpdateVisibleAnim();
    const TVXDrawEffects& effects = visible->effects;
    for (i32 i = 0; i < effects.count; ++i) {
      // Kind and parameter are compared at the same index, so a brightening of another strength
      // does not count as the editor's mark.
      if (effects.Kind(i) == EFFECT_BRIGHTEN && effects.params[i] == TELEPORT_EDITOR_BRIGHTEN) return true;
    }
    return false;
  };
  struct TCase {
    const char* what;
    bool editor;
    const CVXMapObj* selected;
    bool lit;
  };
  // The lit row comes first on purpose of order: the later rows use the same visible object, so
  // they also show that an update takes the earlier brightening away again.
  const TCase cases[] = {
      {"selected in the editor", true, a, true},
      {"another object selected", true, b, false},
      {"no placing tool", true, nullptr, false},
      {"selected, but in the game", false, a, false},
  };
  for (const TCase& c : cases) {
    mode.impl.editor = c.editor;
    tool.impl.selected = c.selected;
    EXPECT_EQ(brightened(), c.lit) << c.what;
  }
  delete visible;
}

}  // namespace
}  // namespace kinds_test
