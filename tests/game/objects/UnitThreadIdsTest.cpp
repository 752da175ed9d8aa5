// The thread table of a loaded plain unit, hero, ghost and druid: the
// unit's own ids load, any other id refuses the load.

#include <string>
#include <vector>

#include "game/objects/CVXFlyingUnit.h"
#include "game/objects/CVXGhost.h"
#include "game/objects/CVXHero.h"
#include "tests/game/objects/UnitKindsFixture.h"

using namespace scriptobj_test;
using namespace unitkinds_test;

namespace {

class UnitThreadIdsTest : public UnitKindsTest {};

// A saved thread table holds one record per id the unit owns: its script
// slots, the animation, the rescue scan, the food search, the damage-magic
// reset and its kind's own. Any other id would take the room of one of
// them, and the first of those the unit then armed (its next animation, at
// the latest) would find the table full.
TEST_F(UnitThreadIdsTest, ASavedThreadTableHoldsOnlyTheUnitsOwnIds) {
  const struct {
    const char* className;
    std::vector<u32> kindIds;
    const char* seedFolder;  // of the fuzz target that loads the kind
    TPoint pos;              // off the map where that target has none
  } kinds[] = {
      {"Footman", {}, "scriptobjcmds", g_NoPoint},
      {"HeroBase", {HERO_ARMY_EXP_THREAD_ID, HERO_SLOW_THREAD_ID}, "herosave", {1000, 1000}},
      {"UkGhost", {GHOST_THREAD_ID}, "ghostsave", {1000, 1000}},
      {"UkDruid", {}, "druidsave", {1000, 1000}},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.className);
    DestroyObjects();
    CVXUnit* unit = MakeAs(kind.className, 0, kind.pos);
    ASSERT_NE(unit, nullptr);
    std::vector<u32> own = {ANIM_THREAD_ID, RESCUE_THREAD_ID, UNIT_FOOD_THREAD_ID, UNIT_DAMAGE_MAGIC_THREAD_ID};
    own.insert(own.end(), kind.kindIds.begin(), kind.kindIds.end());
    EXPECT_EQ(unit->GetThreadCount(), static_cast<u32>(unit->GetMaxScripts()) + own.size());
    for (u32 id : own) ASSERT_NE(unit->SetThreadDelay(id, 100000), nullptr) << id;
    const THandle handle = unit->handle;
    ASSERT_EQ(LoadObjects(SaveObjects()), nullptr);
    auto* loaded = ObjectCast<CVXUnit>(HandleGet(handle));
    ASSERT_NE(loaded, nullptr);
    for (u32 id : own) EXPECT_NE(loaded->FindThread(id), nullptr) << id;

    // Each case starts from this world: a refused load leaves none behind.
    const Bytes clean = SaveObjects();
    const u32 firstFreeSlot = SCRIPT_THREAD_ID_BASE + static_cast<u32>(loaded->GetMaxScripts());
    const struct {
      const char* what;
      u32 firstId;
      bool fill;  // only foreign ids, up to the table's end; else one beside the own ones
    } cases[] = {
        {"foreign ids filling the table", 900, true},
        {"one foreign id beside the own ones", 900, false},
        {"an id of another kind", FLYING_HEIGHT_THREAD_ID, false},
        {"a script slot beyond the saved count", firstFreeSlot, false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      ASSERT_EQ(LoadObjects(clean), nullptr);
      auto* victim = ObjectCast<CVXUnit>(HandleGet(handle));
      ASSERT_NE(victim, nullptr);
      for (i32 slot = 0; slot < victim->GetMaxScripts(); ++slot) (void)victim->KillThread(slot, 0, 0);
      if (c.fill) (void)victim->CVXThreadable::KillAllThreads();
      u32 id = c.firstId;
      do {
        ASSERT_NE(victim->SetThreadDelay(id++, 100000), nullptr);
      } while (c.fill && victim->GetThreadTableCount() < victim->GetThreadCount());
      if (c.fill) {
        WriteCorpusSeed(kind.seedFolder, "foreign_thread_ids.sav",
                        PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(victim, "obj"); }));
      }
      EXPECT_EQ(LoadObjects(SaveObjects()), ERR_INVALIDFORMAT);
    }
  }
}

}  // namespace
