// Items held by script objects: the inventory operations and their scripts,
// dropping into holders, holders (respawn, emptying, transfer), the item
// functions of "Obj" and "ItemHolder", the saved inventory, the map objects
// file's slots and the units' item bonuses.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CVXClassRegistry.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/TScriptBlock.h"
#include "engine/world/WorldServices.h"
#include "game/objects/CVXItemHolder.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/ItemSeams.h"
#include "tests/game/objects/ScriptObjFixture.h"
#include "tests/support/SeamScopes.h"

// The test stand-in of the item object: the objects hold items only as
// pointers and reach them through g_Items, so this folder's tests bring
// their own (the real one lives with the buildings, not linked here).
class CVXItem : public CHandleObject {
  // Gives the class the identity that ObjectCast and the class registry use; SetUp registers the
  // factory under its CLASS_ID.
  ZV_CLASS(CVXItem, CHandleObject)

 public:
  // Used by the registered factory when a saved item is loaded. It takes no handle and leaves the
  // type empty, which Persist then fills in.
  CVXItem() = default;
  explicit CVXItem(std::string id) : type(std::move(id)) { (void)HandleAllocSync(&handle, this); }
  void Persist(CVXPersistStream& stream) override {
    // The same method serves saving and loading, so the base part and the type must stay in this
    // order for both directions to agree.
    CHandleObject::Persist(stream);
    stream.PersistString(type, "str");
  }
  std::string type;
  // Set through IVXItems::SetOwner and null while no object holds the item. It is not saved, so
  // whoever loads an inventory has to set it again.
  CVXScriptObj* owner = nullptr;
};

namespace scriptobj_test {
namespace {

// One item script start the fake saw.
struct THeldStart {
  std::string type;
  EItemScript kind;
  // The holder at the moment of the start, or HANDLE_NONE if the item had none. The tests use it
  // to see that the item still had its owner when the script began.
  THandle carrier;
  // The first handle argument of the start, such as a victim or a dead unit; the second argument
  // is not recorded.
  THandle first;
  bool operator==(const THeldStart&) const = default;
};

struct THeldType {
  bool important = false;
  // Bits are made with HeldBit. A type without a bit answers false to HasScript for that kind.
  u32 scripts = 0;  // bit per EItemScript
  TVXItemBonus bonus;
};

// The enumerator's number is the shift count, so it has to stay below 32 to fit the mask.
constexpr u32 HeldBit(EItemScript kind) { return 1u << static_cast<i32>(kind); }

// Items as the objects see them: types with scripts, importance and bonuses;
// every script start is recorded (remove scripts may act at once).
class HeldFakeItems : public IVXItems {
 public:
  HeldFakeItems() {
    types["Sword"] = {
        false, HeldBit(EItemScript::EQUIP) | HeldBit(EItemScript::REMOVE) | HeldBit(EItemScript::KILL), {}};
    types["Draught"] = {false, HeldBit(EItemScript::DIE), {}};
    types["Token"] = {true, HeldBit(EItemScript::DIE), {}};
    types["Relic"] = {true, 0, {}};
    types["Stone"] = {};
    // The bonus is filled by position. The bonus test expects 10 on health, 3 on both ends of the
    // attack, another 2 on its upper end, 4 and 5 on the two defences and 1 on the level.
    types["Charm"] = {false, 0, {10, 2, 3, 4, 5, 1, 0}};
    types["Banner"] = {false, HeldBit(EItemScript::ATTACHED_DIE), {}};
  }
  CVXItem* CreateByName(const std::string& typeId) override {
    // An unknown type gives null instead of an item, which is how the script functions and the map
    // file's slots meet a name that does not exist.
    if (!types.count(typeId)) return nullptr;
    ++created;
    return new CVXItem(typeId);
  }
  void Destroy(CVXItem* item) override {
    if (!item) return;
    // An item that is still held is first taken out of its owner's inventory, so no slot keeps a
    // pointer to deleted memory. Passing false keeps RemoveItem from destroying the item itself,
    // since this call deletes it.
    if (CVXScriptObj* owner = item->owner) (void)owner->RemoveItem(owner->GetItemIndex(item), false);
    // The type is noted before the delete, as the string goes with the item.
    destroyed.push_back(item->type);
    delete item;
  }
  THandle Handle(const CVXItem& item) override { return item.handle; }
  CVXScriptObj* Owner(const CVXItem& item) override { return item.owner; }
  void SetOwner(CVXItem& item, CVXScriptObj* owner) override { item.owner = owner; }
  std::string TypeId(const CVXItem& item) override { return item.type; }
  // The count check comes first because operator[] would add an entry for an unknown type, and
  // later lookups would then take it for a known one.
  bool IsImportant(const CVXItem& item) override { return types.count(item.type) && types[item.type].important; }
  bool Bonus(const CVXItem& item, TVXItemBonus& out) override {
    if (!types.count(item.type)) return false;
    out = types[item.type].bonus;
    return true;
  }
  bool HasScript(const CVXItem& item, EItemScript kind) override {
    return types.count(item.type) && (types[item.type].scripts & HeldBit(kind)) != 0;
  }
  TErrorId Start(CVXItem& item, EItemScript kind, THandle first, THandle) override {
    // The start is recorded before the callback runs, because the callback may remove and destroy
    // the item. After that neither its type nor its owner could be read.
    starts.push_back({item.type, kind, item.owner ? item.owner->handle : HANDLE_NONE, first});
    if (kind == EItemScript::REMOVE && onRemove) onRemove(item);
    return nullptr;
  }
  CVXPersistent* AsPersistent(CVXItem* item) override { return item; }
  CVXItem* FromPersistent(CVXPersistent* object) override { return ObjectCast<CVXItem>(object); }
  CVXItem* FromHandle(THandle handle) override { return ObjectCast<CVXItem>(HandleGet(handle)); }

  // The starts of one kind, as "type" texts in order.
  std::vector<std::string> Started(EItemScript kind) const {
    std::vector<std::string> out;
    for (const THeldStart& s : starts) {
      if (s.kind == kind) out.push_back(s.type);
    }
    return out;
  }

  std::map<std::string, THeldType> types;
  std::vector<THeldStart> starts;
  std::vector<std::string> destroyed;
  i32 created = 0;
  // Plays the part of a remove script's body. While it is empty, a remove script is only recorded.
  std::function<void(CVXItem&)> onRemove;
};

// Put behind g_WorldMode by a scope to make the objects believe they are in the editor, where most
// item scripts and the respawn do not run.
class HeldEditorMode : public IVXWorldMode {
 public:
  bool IsEditor() override { return true; }
};

// The interface messages of items, by object handle.
class HeldNotices : public IVXItemNotices {
 public:
  void Send(u32 message, CVXScriptObj& object, CVXItem& item) override {
    // The handle and the type are copied, so the entries can still be compared after the object or
    // the item is gone.
    sent.push_back({message, object.handle, item.type});
  }
  struct TSent {
    u32 message;
    THandle object;
    std::string type;
    bool operator==(const TSent&) const = default;
  };
  std::vector<TSent> sent;
};

class HeldItemsTest : public ScriptObjTest {
 public:
  void SetUp() override {
    ScriptObjTest::SetUp();
    (void)g_ClassRegistry->RegisterByName(CVXItem::CLASS_ID, [] { return static_cast<CVXPersistent*>(new CVXItem); });
  }
  void TearDown() override {
    // Dropped holders are found by searching the map, so this comes before the base teardown. It
    // also comes before DestroyObjects, so that those holders are in the list it works through.
    AdoptHolders();
    DestroyObjects();
    ScriptObjTest::TearDown();
  }

  // An object holding new items of the types, in order.
  CVXScriptObj* Holding(const char* className, const std::vector<std::string>& types, TPoint pos = {1000, 1000}) {
    CVXScriptObj* object = Make(className, 2, pos);
    // InsertItem stores the item without running its equip script, so preparing an inventory
    // leaves no recorded starts. The list must fit the class; a porter has room for three.
    for (const std::string& type : types) EXPECT_TRUE(object->InsertItem(items.impl.CreateByName(type))) << type;
    return object;
  }
  static std::vector<std::string> Types(const CVXScriptObj& object) {
    std::vector<std::string> out;
    for (i32 i = 0; i < object.GetItemCount(); ++i) out.push_back(object.GetItem(i)->type);
    return out;
  }
  // The item holders on the map the fixture did not make itself (dropped
  // ones), taken into its list so that they go with the test.
  std::vector<CVXItemHolder*> AdoptHolders() {
    std::vector<CVXItemHolder*> found;
    TMapObjList objects;
    // The search covers the whole map with every flag bit set. A holder without a position on the
    // map is not found by it.
    map->FindObjectsInRect(objects, map->GetBounds(), ~0u, nullptr, nullptr, -1);
    for (CVXMapObj* object : objects) {
      auto* holder = ObjectCast<CVXItemHolder>(object);
      if (!holder) continue;
      // Every holder found is returned, also one already in the fixture's list. A test that wants
      // only newly dropped holders has to destroy the earlier ones first.
      found.push_back(holder);
      const bool known = std::any_of(made.begin(), made.end(), [&](const auto& m) { return m.second == holder; });
      if (!known) made.emplace_back(holder->handle, holder);
    }
    return found;
  }
  // Installs the fake behind g_Items for the life of the fixture, so objects created and destroyed
  // in the tests reach items only through it.
  TServiceScope<IVXItems, HeldFakeItems> items{g_Items};
};

// ---------------------------------------------------------------- inventory

TEST_F(HeldItemsTest, InventoryOperationsTable) {
  struct Case {
    const char* what;
    std::vector<std::string> start;
    std::function<i32(CVXScriptObj&, HeldFakeItems&)> op;
    // What op returned, for removals the number of items left. The finding case packs two answers
    // into one number: -1 for "relic" times 10 plus position 1 for "Relic" makes -9.
    i32 answer;
    std::vector<std::string> after;
    std::vector<std::string> destroyed;
  };
  const Case cases[] = {
      {"removing the first moves the last into its place",
       {"Sword", "Stone", "Relic"},
       [](CVXScriptObj& o, HeldFakeItems&) { return o.RemoveItem(0, true); },
       2,
       {"Relic", "Stone"},
       {"Sword"}},
      {"removing without destroying keeps the item alive",
       {"Stone", "Relic"},
       [](CVXScriptObj& o, HeldFakeItems& f) {
         CVXItem* item = o.GetItem(1);
         // Without destroying, the item passes to the caller. Its owner is read before Destroy
         // frees it, and an owner that was not cleared turns the answer into -1.
         const i32 count = o.RemoveItem(1, false);
         const bool loose = item->owner == nullptr;
         f.Destroy(item);
         return loose ? count : -1;
       },
       1,
       {"Stone"},
       {"Relic"}},
      {"a position past the end changes nothing and answers the count",
       {"Stone", "Relic"},
       [](CVXScriptObj& o, HeldFakeItems&) { return o.RemoveItem(2, true); },
       2,
       {"Stone", "Relic"},
       {}},
      {"a negative position changes nothing",
       {"Stone"},
       [](CVXScriptObj& o, HeldFakeItems&) { return o.RemoveItem(-1, true); },
       1,
       {"Stone"},
       {}},
      {"a full inventory refuses another item",
       {"Stone", "Stone", "Relic"},
       [](CVXScriptObj& o, HeldFakeItems& f) {
         CVXItem* extra = f.CreateByName("Sword");
         // The porter already holds its three items. A refused item still belongs to the caller,
         // which has to destroy it, and that is why "Sword" appears among the destroyed.
         const bool stored = o.AddItem(extra);
         if (!stored) f.Destroy(extra);
         return stored ? 1 : 0;
       },
       0,
       {"Stone", "Stone", "Relic"},
       {"Sword"}},
      {"finding compares the type exactly",
       {"Stone", "Relic"},
       [](CVXScriptObj& o, HeldFakeItems&) { return o.FindItem("relic") * 10 + o.FindItem("Relic"); },
       -9,
       {"Stone", "Relic"},
       {}},
      {"replacing puts the new item at the same place",
       {"Stone", "Sword", "Relic"},
       [](CVXScriptObj& o, HeldFakeItems& f) { return o.ReplaceItem(1, f.CreateByName("Charm")) ? 1 : 0; },
       1,
       {"Stone", "Charm", "Relic"},
       {"Sword"}},
      {"replacing past the end refuses",
       {"Stone"},
       [](CVXScriptObj& o, HeldFakeItems& f) {
         CVXItem* extra = f.CreateByName("Charm");
         // With one item held, position 1 equals the count and is already past the end. As with
         // AddItem, a refused item stays with the caller.
         const bool replaced = o.ReplaceItem(1, extra);
         if (!replaced) f.Destroy(extra);
         return replaced ? 1 : 0;
       },
       0,
       {"Stone"},
       {"Charm"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    items.impl.destroyed.clear();
    CVXScriptObj* porter = Holding("Porter", c.start);
    EXPECT_EQ(c.op(*porter, items.impl), c.answer);
    EXPECT_EQ(Types(*porter), c.after);
    EXPECT_EQ(items.impl.destroyed, c.destroyed);
    // Every held item must point back at its holder, whatever the operation did with the slots.
    for (i32 i = 0; i < porter->GetItemCount(); ++i) EXPECT_EQ(porter->GetItem(i)->owner, porter);
  }
}

TEST_F(HeldItemsTest, EquipAndRemoveScriptsInTheGameAndInTheEditor) {
  struct Case {
    const char* what;
    bool editor;
    std::vector<EItemScript> kinds;  // the script starts seen, in order
  };
  const Case cases[] = {
      {"in the game: equip on adding, remove on removal, both on replacing",
       false,
       {EItemScript::EQUIP, EItemScript::REMOVE, EItemScript::REMOVE, EItemScript::EQUIP}},
      {"in the editor only replacing runs scripts", true, {EItemScript::REMOVE, EItemScript::EQUIP}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The scope is made only for the editor case and ends with the iteration, so the cases after
    // it would run in the game's mode again.
    std::unique_ptr<TServiceScope<IVXWorldMode, HeldEditorMode>> editor;
    if (c.editor) editor = std::make_unique<TServiceScope<IVXWorldMode, HeldEditorMode>>(g_WorldMode);
    items.impl.starts.clear();
    CVXScriptObj* porter = Make("Porter", 1);
    // Inserting never runs a script.
    ASSERT_TRUE(porter->InsertItem(items.impl.CreateByName("Sword")));
    // In the game this add gives EQUIP, the removal below gives REMOVE, and the replacement gives
    // REMOVE for the old item and EQUIP for the new one: four starts. In the editor only the last
    // two are left.
    ASSERT_TRUE(porter->AddItem(items.impl.CreateByName("Sword")));
    (void)porter->RemoveItem(0, true);
    ASSERT_TRUE(porter->ReplaceItem(0, items.impl.CreateByName("Sword")));
    std::vector<EItemScript> kinds;
    for (const THeldStart& s : items.impl.starts) {
      kinds.push_back(s.kind);
      // The carrier shows the order around each start: the owner is set before equip runs and is
      // cleared only after remove has started.
      EXPECT_EQ(s.carrier, porter->handle);
    }
    EXPECT_EQ(kinds, c.kinds);
  }
}

TEST_F(HeldItemsTest, RemoveScriptThatRemovesItsOwnItem) {
  CVXScriptObj* porter = Holding("Porter", {"Sword", "Stone", "Relic"});
  i32 nested = 0;
  // The callback holds a reference to the local counter and stays set after the test body ends.
  // The items left by then, Relic and Stone, have no remove script that could call it.
  items.impl.onRemove = [&](CVXItem& item) {
    // The script takes its own item away (by type, as a script would).
    ++nested;
    // The item is still held while its remove script runs, so the owner can be used here and the
    // search by type finds it.
    CVXScriptObj* owner = item.owner;
    (void)owner->RemoveItem(owner->FindItem("Sword"), true);
  };
  // The inner call finishes the removal, and the outer one must notice that its item is gone. It
  // neither removes what has moved into slot 0 nor destroys the sword again, and it answers the 2
  // items left.
  EXPECT_EQ(porter->RemoveItem(0, true), 2);
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(Types(*porter), (std::vector<std::string>{"Relic", "Stone"}));
  EXPECT_EQ(items.impl.destroyed, std::vector<std::string>{"Sword"});
  EXPECT_EQ(items.impl.Started(EItemScript::REMOVE), std::vector<std::string>{"Sword"});
}

// ---------------------------------------------------------------- dropping

TEST_F(HeldItemsTest, DeathDropsImportantItemsTogetherAndDeletesTheRest) {
  struct Case {
    const char* what;
    TPoint pos;
    std::vector<std::string> held;
    std::vector<std::string> dropped;  // in the one new holder; empty: no holder
    std::vector<std::string> deleted;
  };
  const Case cases[] = {
      {"important ones go to one holder at the place of death",
       {600, 700},
       {"Token", "Stone", "Relic"},
       {"Token", "Relic"},
       {"Stone"}},
      {"nothing important: no holder", {600, 700}, {"Stone", "Draught"}, {}, {"Stone", "Draught"}},
      {"off the map every item is deleted", g_NoPoint, {"Token", "Relic"}, {}, {"Token", "Relic"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every holder on the map is counted later, so the ones from earlier cases have to go first.
    // The records are cleared after that, because destroying objects can itself add to them.
    AdoptHolders();
    DestroyObjects();
    items.impl.destroyed.clear();
    items.impl.starts.clear();
    Marks().clear();
    CVXScriptObj* porter = Holding("Porter", c.held, c.pos);
    const THandle h = porter->handle;
    porter->Die();
    // The class's death event, then the die scripts in inventory order, then the drop.
    EXPECT_EQ(MarksOf(h), std::vector<i32>{99});
    // The expected starts are worked out from the type table. For Token, Stone and Relic only
    // Token has a die script, so the list is just Token, although Relic is important too.
    std::vector<std::string> dieScripts;
    for (const std::string& type : c.held) {
      if (items.impl.types[type].scripts & HeldBit(EItemScript::DIE)) dieScripts.push_back(type);
    }
    EXPECT_EQ(items.impl.Started(EItemScript::DIE), dieScripts);
    EXPECT_EQ(porter->GetItemCount(), 0);
    EXPECT_EQ(items.impl.destroyed, c.deleted);
    const std::vector<CVXItemHolder*> holders = AdoptHolders();
    if (c.dropped.empty()) {
      EXPECT_TRUE(holders.empty());
      continue;
    }
    // Token and Relic share a single holder; one holder for each item would fail here.
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0]->GetScriptClass()->name, "DefItemHolder");
    EXPECT_EQ(holders[0]->Pos, c.pos);
    // The holder takes over the dead porter's player, which Holding set to 2.
    EXPECT_EQ(holders[0]->GetPlayerIndex(), 2);
    EXPECT_EQ(Types(*holders[0]), c.dropped);
  }
}

TEST_F(HeldItemsTest, DropItemMakesAHolderWhereAsked) {
  CVXScriptObj* porter = Holding("Porter", {"Stone", "Relic"}, {400, 500});
  // There is no position 5, so nothing is dropped and no holder is made.
  EXPECT_FALSE(porter->DropItem(5, g_NoPoint));
  // With g_NoPoint the item falls where the porter stands, at (400, 500). Relic then moves into
  // slot 0, which is why the next drop uses position 0 again.
  EXPECT_TRUE(porter->DropItem(0, g_NoPoint));
  EXPECT_TRUE(porter->DropItem(0, {800, 900}));
  EXPECT_EQ(porter->GetItemCount(), 0);
  std::vector<CVXItemHolder*> holders = AdoptHolders();
  ASSERT_EQ(holders.size(), 2u);
  // The order in which the map search returns holders is not relied on, so they are sorted by x:
  // 400 comes before 800.
  std::sort(holders.begin(), holders.end(), [](auto* a, auto* b) { return a->Pos.x < b->Pos.x; });
  EXPECT_EQ(holders[0]->Pos, (TPoint{400, 500}));
  EXPECT_EQ(Types(*holders[0]), std::vector<std::string>{"Stone"});
  EXPECT_EQ(holders[1]->Pos, (TPoint{800, 900}));
  EXPECT_EQ(Types(*holders[1]), std::vector<std::string>{"Relic"});
  EXPECT_EQ(holders[1]->GetItem(0)->owner, holders[1]);
}

TEST_F(HeldItemsTest, KillAndAttachedDieScriptsReachTheirItems) {
  // A unit in a hero's army dies: its own die scripts, then the hero's
  // attached-die scripts with the dead unit.
  items.impl.types["Banner"].scripts |= HeldBit(EItemScript::ATTACHED_KILL);
  // The hero holds two banners, so each attached event must start two scripts: they run once for
  // every item, not once for every type.
  auto* hero = ObjectCast<CVXUnit>(Holding("HeroBase", {"Banner", "Banner"}));
  auto* member = ObjectCast<CVXUnit>(Holding("Porter", {"Draught", "Sword"}));
  ASSERT_TRUE(hero && member);
  // This link is what lets the member's kill and death reach the items of the hero.
  ASSERT_TRUE(member->AttachHero(hero));
  // A kill by the member: its kill scripts with the victim, then the hero's
  // attached-kill scripts with the member.
  CVXScriptObj* victim = Make("Soldier", 3);
  // The event is raised directly on the killer, so the victim does not die and adds no starts of
  // its own.
  member->OnKill(victim);
  EXPECT_EQ(items.impl.starts,
            (std::vector<THeldStart>{{"Sword", EItemScript::KILL, member->handle, victim->handle},
                                     {"Banner", EItemScript::ATTACHED_KILL, hero->handle, member->handle},
                                     {"Banner", EItemScript::ATTACHED_KILL, hero->handle, member->handle}}));
  // Cleared so that the comparison after the death holds only what the death caused.
  items.impl.starts.clear();
  member->Die();
  EXPECT_EQ(items.impl.starts,
            (std::vector<THeldStart>{{"Draught", EItemScript::DIE, member->handle, HANDLE_NONE},
                                     {"Banner", EItemScript::ATTACHED_DIE, hero->handle, member->handle},
                                     {"Banner", EItemScript::ATTACHED_DIE, hero->handle, member->handle},
                                     // then the drop takes the sword out: its remove script
                                     {"Sword", EItemScript::REMOVE, member->handle, HANDLE_NONE}}));
}

TEST_F(HeldItemsTest, GameStartEquipsTheItemsOfObjectsOnTheMapButNotTemplates) {
  CVXScriptObj* standing = Holding("Porter", {"Sword", "Stone", "Sword"}, {300, 300});
  CVXScriptObj* pattern = Holding("Porter", {"Sword"}, {600, 600});
  pattern->AddFlags(SCRIPTOBJ_TEMPLATE);
  (void)Holding("Porter", {"Sword"}, g_NoPoint);
  // Only starts made by the next call may count. Of the three porters just the one on the map that
  // is no template qualifies, and its two swords give two starts while the stone gives none.
  items.impl.starts.clear();
  StartItemEquipScriptsOnMap();
  EXPECT_EQ(items.impl.starts, (std::vector<THeldStart>{{"Sword", EItemScript::EQUIP, standing->handle, HANDLE_NONE},
                                                        {"Sword", EItemScript::EQUIP, standing->handle, HANDLE_NONE}}));
}

// ---------------------------------------------------------------- holders

TEST_F(HeldItemsTest, RespawnMakesOneItemWithinItsTime) {
  auto* chest = ObjectCast<CVXItemHolder>(Make("RespawnChest", 1));
  ASSERT_NE(chest, nullptr);
  ASSERT_TRUE(chest->AddItem(items.impl.CreateByName("Draught")));
  // The chest already holds a Draught. After 12000, more than twice the respawn time, there is
  // still just one, so the respawn waits while its item is present.
  RunTo(Now() + 12000);
  EXPECT_EQ(Types(*chest), std::vector<std::string>{"Draught"});
  // Taken: a new one comes within 5000.
  const u32 taken = Now();
  (void)chest->RemoveItem(0, true);
  // The time is counted from the removal, and the item must be there at the latest when 5000 have
  // passed.
  RunTo(taken + 5000);
  EXPECT_EQ(Types(*chest), std::vector<std::string>{"Draught"});
  // Another type held does not stop it; a full chest does.
  (void)chest->RemoveItem(0, true);
  ASSERT_TRUE(chest->AddItem(items.impl.CreateByName("Stone")));
  RunTo(Now() + 5000);
  // A respawned item goes to the end of the inventory, behind the Stone that was put in meanwhile.
  EXPECT_EQ(Types(*chest), (std::vector<std::string>{"Stone", "Draught"}));
  (void)chest->RemoveItem(1, true);
  ASSERT_TRUE(chest->AddItem(items.impl.CreateByName("Stone")));
  // The chest has room for two and holds two stones. Even twice the respawn time brings no Draught
  // and pushes nothing out.
  RunTo(Now() + 10000);
  EXPECT_EQ(Types(*chest), (std::vector<std::string>{"Stone", "Stone"}));
  // In the editor no respawn thread starts.
  TServiceScope<IVXWorldMode, HeldEditorMode> editor(g_WorldMode);
  auto* still = ObjectCast<CVXItemHolder>(Make("RespawnChest", 1));
  // Twice the respawn time passes for a chest made in the editor, and it stays empty.
  RunTo(Now() + 10000);
  EXPECT_EQ(still->GetItemCount(), 0);
}

TEST_F(HeldItemsTest, EmptiedHoldersGoOnlyWhenTheyMay) {
  struct Case {
    const char* what;
    bool editor;
    const char* script;  // run with o = a porter, p = the chest
    bool dies;
  };
  const Case cases[] = {
      {"RemoveAll", false, "ItemHolder h; h = p.AsItemHolder(); h.RemoveAll(); return 1;", true},
      {"opened by a porter", false, "ItemHolder h; h = p.AsItemHolder(); if (o.OpenItemHolder(h)) return 1; return 0;",
       true},
      {"a single removal of the last item", false,
       "ItemHolder h; h = p.AsItemHolder(); h.RemoveItem(\"Stone\"); h.RemoveItem(\"Relic\"); return 1;", true},
      {"one of two taken: stays", false, "ItemHolder h; h = p.AsItemHolder(); h.RemoveItem(\"Stone\"); return 1;",
       false},
      {"in the editor it stays", true, "ItemHolder h; h = p.AsItemHolder(); h.RemoveAll(); return 1;", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TServiceScope<IVXWorldMode, HeldEditorMode>> editor;
    if (c.editor) editor = std::make_unique<TServiceScope<IVXWorldMode, HeldEditorMode>>(g_WorldMode);
    // The porter starts empty with room for three, so opening the chest can take both items and
    // leave it empty.
    CVXScriptObj* porter = Make("Porter", 1);
    CVXScriptObj* chest = Holding("EmptyingChest", {"Stone", "Relic"});
    EXPECT_EQ(RunObjsIntScript(c.script, {porter->handle, chest->handle}), 1);
    // A chest dies only once its last item is gone and only in the game; with Relic still inside,
    // or in the editor, it has to live.
    EXPECT_EQ(chest->IsDead(), c.dies);
  }
}

TEST_F(HeldItemsTest, TransferMovesTheLastItemsFirstWhileTheTakerHasRoom) {
  HeldNotices* notices = nullptr;
  TServiceScope<IVXItemNotices, HeldNotices> scope(g_ItemNotices);
  notices = &scope.impl;
  auto* chest = ObjectCast<CVXItemHolder>(Holding("EmptyingChest", {"Stone", "Relic", "Sword", "Charm", "Token"}));
  CVXScriptObj* porter = Holding("Porter", {"Draught"});
  // The flag has to be set before the transfer, since the messages to the interface depend on it.
  porter->AddFlags(MAPOBJ_SELECTED);
  // The porter has room for three and holds one, so two items move. Taken from the end of the
  // chest these are Token, then Charm, and the order of the messages below follows that.
  EXPECT_EQ(chest->TransferItemsTo(*porter), 2);
  EXPECT_EQ(Types(*porter), (std::vector<std::string>{"Draught", "Token", "Charm"}));
  EXPECT_EQ(Types(*chest), (std::vector<std::string>{"Stone", "Relic", "Sword"}));
  // Three items remain, so this kind of chest, which dies when emptied, must still be alive.
  EXPECT_FALSE(chest->IsDead());
  // Only the selected taker's gains are told to the interface.
  EXPECT_EQ(notices->sent, (std::vector<HeldNotices::TSent>{{UIMSG_ITEM_ADDED, porter->handle, "Token"},
                                                            {UIMSG_ITEM_ADDED, porter->handle, "Charm"}}));
  // A full taker takes nothing.
  EXPECT_EQ(chest->TransferItemsTo(*porter), 0);
  EXPECT_EQ(chest->GetItemCount(), 3);
}

// ---------------------------------------------------------------- script functions

TEST_F(HeldItemsTest, ObjAndHolderFunctionsTable) {
  struct Case {
    const char* what;
    // Script positions count from 1, while GetItem and RemoveItem in C++ count from 0;
    // o.GetItem(1) is therefore the Stone.
    const char* text;  // o: a porter holding Stone, Sword; p: a holder holding Relic
    // Some cases pack several answers into one number. An index of 1 times 10 plus 0 for an item
    // held elsewhere gives 10. For invalid objects the index is -1 and the rest are 0, so 0 + 0 -
    // 100 + 0 gives -100.
    i32 answer;
    std::vector<std::string> porter;
    std::vector<std::string> holder;
  };
  const Case cases[] = {
      {"GetItemIndex: 1 for the first, 0 for an item held elsewhere",
       "ItemHolder h; h = p.AsItemHolder(); return o.GetItemIndex(o.GetItem(1)) * 10 + o.GetItemIndex(p.GetItem(1));",
       10,
       {"Stone", "Sword"},
       {"Relic"}},
      {"RemoveItem at position 0 does nothing",
       "o.RemoveItem(0); o.RemoveItem(3); return o.item_count();",
       2,
       {"Stone", "Sword"},
       {"Relic"}},
      {"RemoveItem at position 1", "o.RemoveItem(1); return o.item_count();", 1, {"Sword"}, {"Relic"}},
      {"RemoveItem by type", "o.RemoveItem(\"Sword\"); return o.item_count();", 1, {"Stone"}, {"Relic"}},
      {"AddItem of an unknown type",
       "if (o.AddItem(\"Nothing\")) return 1; return 0;",
       0,
       {"Stone", "Sword"},
       {"Relic"}},
      {"AddItem into a full inventory",
       "o.AddItem(\"Stone\"); if (o.AddItem(\"Stone\")) return 1; return 0;",
       0,
       {"Stone", "Sword", "Stone"},
       {"Relic"}},
      {"RemoveItemsOfType counts",
       "o.AddItem(\"Stone\"); return o.RemoveItemsOfType(\"Stone\");",
       2,
       {"Sword"},
       {"Relic"}},
      {"ExchangeItem",
       "if (o.ExchangeItem(o.FindItem(\"Stone\"), \"Charm\")) return 1; return 0;",
       1,
       {"Charm", "Sword"},
       {"Relic"}},
      {"ExchangeItem of an item not held",
       "if (o.ExchangeItem(p.GetItem(1), \"Charm\")) return 1; return 0;",
       0,
       {"Stone", "Sword"},
       {"Relic"}},
      {"PutItem into the holder",
       "ItemHolder h; h = p.AsItemHolder(); if (o.PutItem(o.GetItem(1), h)) return h.count(); return 0;",
       2,
       {"Sword"},
       {"Relic", "Stone"}},
      {"GiveItem to a full taker gives it back",
       "o.AddItem(\"Stone\"); if (p.GiveItem(p.GetItem(1), o)) return 1; return o.item_count();",
       3,
       {"Stone", "Sword", "Stone"},
       {"Relic"}},
      {"GiveItem", "if (o.GiveItem(o.GetItem(2), p)) return 1; return 0;", 1, {"Stone"}, {"Relic", "Sword"}},
      {"OpenItemHolder",
       "ItemHolder h; h = p.AsItemHolder(); if (o.OpenItemHolder(h)) return 1; return 0;",
       1,
       {"Stone", "Sword", "Relic"},
       {}},
      {"DropItem answers false and drops",
       "if (o.DropItem(o.GetItem(1), Point(300, 300))) return 1; return o.item_count();",
       1,
       {"Sword"},
       {"Relic"}},
      {"holder functions",
       "ItemHolder h; h = p.AsItemHolder(); h.AddItem(\"Stone\"); if (h.HasItem(\"stone\")) return -1;"
       " if (!h.HasItem(\"Stone\")) return -2; return h.count();",
       2,
       {"Stone", "Sword"},
       {"Relic", "Stone"}},
      {"a full holder's AddItem still answers true",
       "ItemHolder h; h = p.AsItemHolder(); if (h.AddItem(\"Stone\")) return 1; return 0;",
       1,
       {"Stone", "Sword"},
       {"Relic", "Stone"}},
      {"invalid objects answer the defaults",
       "Obj n; Item i; ItemHolder h; return n.item_count() + n.max_items() + n.GetItemIndex(i) * 100 + h.count();",
       -100,
       {"Stone", "Sword"},
       {"Relic"}},
      {"max_items", "return o.max_items();", 3, {"Stone", "Sword"}, {"Relic"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CVXScriptObj* porter = Holding("Porter", {"Stone", "Sword"});
    // The full holder: a chest with room for two that holds two.
    const bool full =
        c.holder.size() == 2 && c.holder[1] == "Stone" && std::string(c.what).find("full") != std::string::npos;
    // The choice depends on the case's own text: the word "full" in its description together with
    // an expected Relic and Stone. Rewording such a description would change which holder is made.
    CVXScriptObj* holder = full ? Holding("RespawnChest", {"Relic", "Stone"}) : Holding("DefItemHolder", {"Relic"});
    // The order of the handles decides the names in the script: the porter becomes o and the
    // holder p.
    EXPECT_EQ(RunObjsIntScript(c.text, {porter->handle, holder->handle}), c.answer);
    EXPECT_EQ(Types(*porter), c.porter);
    EXPECT_EQ(Types(*holder), c.holder);
    // The DropItem case leaves a new holder on the map, so it is taken into the list before
    // everything is destroyed for the next case.
    AdoptHolders();
    DestroyObjects();
  }
}

// ---------------------------------------------------------------- saved and written

TEST_F(HeldItemsTest, SavedInventoryComesBackInOrderWithItsOwner) {
  // Only the handles are kept, because the objects are looked up anew after loading and pointers
  // from before cannot be relied on.
  const THandle porter = Holding("Porter", {"Relic", "Stone", "Sword"})->handle;
  const THandle chest = Holding("DefItemHolder", {"Token"})->handle;
  const Bytes bytes = SaveObjects();
  // A null error id means that the load succeeded.
  ASSERT_EQ(LoadObjects(bytes), nullptr);
  auto* loaded = ObjectCast<CVXScriptObj>(HandleGet(porter));
  auto* loadedChest = ObjectCast<CVXItemHolder>(HandleGet(chest));
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(loadedChest, nullptr);
  EXPECT_EQ(Types(*loaded), (std::vector<std::string>{"Relic", "Stone", "Sword"}));
  EXPECT_EQ(Types(*loadedChest), std::vector<std::string>{"Token"});
  // The owner is not part of what the item saves, so this shows that loading the inventory links
  // each item to its holder again.
  for (i32 i = 0; i < loaded->GetItemCount(); ++i) EXPECT_EQ(loaded->GetItem(i)->owner, loaded);
  // Saved again, the same bytes.
  EXPECT_EQ(SaveObjects(), bytes);
}

TEST_F(HeldItemsTest, MapFileSlotsAreReadAndWritten) {
  CVXScriptObj* porter = Make("Porter", 0);
  // Stone, Relic and Sword fill the three places, as the unknown type uses none. The Stone of
  // slot4 is created but finds no room, so it is destroyed instead of being left without an owner.
  ASSERT_EQ(ScriptObjReadAttributes(*porter,
                                    "player=\"2\" slot0=\"Stone\" SLOT1=\"Nothing\" slot2=\"Relic\" "
                                    "slot3=\"Sword\" slot4=\"Stone\""),
            nullptr);
  // An unknown type adds nothing; past the class's three, nothing is kept.
  EXPECT_EQ(Types(*porter), (std::vector<std::string>{"Stone", "Relic", "Sword"}));
  EXPECT_EQ(items.impl.destroyed, std::vector<std::string>{"Stone"});
  // Reading from the map file runs no equip script, although the Sword has one.
  EXPECT_TRUE(items.impl.starts.empty());
  // Slots are written by their place in the inventory and not by the number they were read from:
  // Relic came from slot2 and is written as slot1, so no gap remains.
  const std::string written = ScriptObjWriteAttributes(*porter);
  EXPECT_NE(
      written.find("\r\n\tinventorysize=\"3\"\r\n\tslot0=\"Stone\"\r\n\tslot1=\"Relic\"\r\n\tslot2=\"Sword\"\r\n"),
      std::string::npos)
      << written;
}

// ---------------------------------------------------------------- bonuses

TEST_F(HeldItemsTest, ItemBonusesCountOncePerType) {
  auto* porter = ObjectCast<CVXUnit>(Make("Porter", 0));
  ASSERT_NE(porter, nullptr);
  // The attributes are worked out once without items, so the differences measured below come from
  // the items alone.
  porter->RecalcAttributes();
  const i32 maxhealth = porter->maxhealth;
  const i32 minattack = porter->minattack;
  const i32 maxattack = porter->maxattack;
  const i32 slash = porter->defensemelee;
  const i32 pierce = porter->defenserange;
  const i32 level = porter->level;
  // Two Charms are added with a Stone between them. Each add has to bring the attributes up to
  // date by itself, as no recalculation is asked for afterwards.
  ASSERT_TRUE(porter->AddItem(items.impl.CreateByName("Charm")));
  ASSERT_TRUE(porter->AddItem(items.impl.CreateByName("Stone")));
  ASSERT_TRUE(porter->AddItem(items.impl.CreateByName("Charm")));
  // The second Charm adds nothing: health rises by 10 and not by 20.
  EXPECT_EQ(porter->maxhealth, maxhealth + 10);
  EXPECT_EQ(porter->minattack, minattack + 3);
  // The upper end of the attack gets the 3 that the lower end gets, and the extra 2 on top, 5 in
  // all.
  EXPECT_EQ(porter->maxattack, maxattack + 3 + 2);
  EXPECT_EQ(porter->defensemelee, slash + 4);
  EXPECT_EQ(porter->defenserange, pierce + 5);
  EXPECT_EQ(porter->level, level + 1);
  // Gone with the items.
  while (porter->GetItemCount() > 0) (void)porter->RemoveItem(0, true);
  EXPECT_EQ(porter->maxhealth, maxhealth);
  EXPECT_EQ(porter->maxattack, maxattack);
  EXPECT_EQ(porter->level, level);
}

}  // namespace
}  // namespace scriptobj_test
