// Items: the items file (reader, byte-exact writer, translation table, the
// safe "file://" paths), item types of the standard and the custom file, the
// item object with its scripts (starters, firing, ending, persistence) and the
// item script functions.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/world/WorldLoadState.h"
#include "game/buildings/CVXItem.h"
#include "game/buildings/CVXItemsReader.h"
#include "game/commands/CVXCmdBase.h"
#include "game/queries/ObjectScriptTypes.h"
#include "tests/game/buildings/BldgFixture.h"
#include "tests/game/buildings/ItemSeedTypes.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FailingFileService.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/CUIList.h"

namespace {

using scriptobj_test::Marks;
using scriptobj_test::MarksOf;

// One item element in the writer's layout, with the given id, scripts and
// bonus values; what the writer gives back for it.
std::string ItemTestElement(const std::string& id, const std::vector<std::string>& scripts = {},
                            const std::string& important = "no", i32 health = 0) {
  // The layout must match the writer byte for byte, with tabs, CR LF and attribute order included,
  // because the round trip test compares whole texts.
  std::string out = "\t\t<item\r\n\t\t\tid=\"" + id + "\"\r\n\t\t\timage=\"\"\r\n\t\t\tsound=\"\"\r\n";
  // The description uses the file's own escapes: \' stands for a double quote, and \l, \a and \g
  // for <, & and >. It therefore reads as A "thing" <&>.
  out += "\t\t\tlevel=\"2\"\r\n\t\t\tdescription=\"A \\'thing\\' \\l\\a\\g\"\r\n\t\t\tusecount=\"-3\"\r\n";
  for (i32 kind = 0; kind < ITEM_SCRIPT_KINDS; ++kind) {
    // The writer puts out an attribute for each script kind, so kinds beyond the given list appear
    // here with empty text and are not left out.
    const std::string text = static_cast<size_t>(kind) < scripts.size() ? scripts[static_cast<size_t>(kind)] : "";
    out += "\t\t\t" + std::string(g_ItemScriptAttributes[kind]) + "=\"" + text + "\"\r\n";
  }
  out += "\t\t\timportant=\"" + important + "\"\r\n\t\t\tcursed=\"1\">\r\n\t\t\t<bonus\r\n";
  out += "\t\t\t\thealth=\"" + std::to_string(health) +
         "\"\r\n\t\t\t\tattack=\"1\"\r\n\t\t\t\tmaxattack=\"2\"\r\n\t\t\t\tdefense_slash=\"3\"\r\n";
  out += "\t\t\t\tdefense_pierce=\"4\"\r\n\t\t\t\tlevel=\"5\"\r\n\t\t\t\texperience=\"6\"/>\r\n\t\t</item>\r\n";
  return out;
}

std::string ItemTestFile(const std::string& elements) { return "\t<items>\r\n" + elements + "\t</items>\r\n"; }

// Written in binary mode so that line ends reach the disk unchanged. A bare file name has no
// parent folder, and then there is nothing to create.
void ItemTestWrite(const std::string& path, const std::string& text) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder);
  std::ofstream(path, std::ios::binary) << text;
}

// A global because the sink is a plain function with a null context; the fixture's reports member
// is a reference to it.
std::string g_ItemTestReports;
void ItemTestReportSink(const char* text, void*) { g_ItemTestReports += std::string(text) + "\n"; }

class ItemTest : public bldg_test::BldgTest {
 public:
  // The list is shared with the fuzz target's VM. A saved script runs only on a VM with the same
  // functions in the same order, so a function added here alone would make the seeds unreadable
  // there.
  std::vector<TScriptRegistrar> MoreNatives() const override {
    return std::vector<TScriptRegistrar>(std::begin(ITEM_SEED_MORE_NATIVES), std::end(ITEM_SEED_MORE_NATIVES));
  }
  void SetUp() override {
    BldgTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it is checked here
    // before anything is built on a half-made fixture.
    if (HasFatalFailure()) return;
    g_ItemTestReports.clear();
    previousSink = SetScriptReportSink(&ItemTestReportSink, nullptr, &previousContext);
    // Both type tables are globals and outlive a test, so they are emptied before and after each
    // one.
    g_ItemTypes.Reset();
    g_CustomItemTypes.Reset();
  }
  void TearDown() override {
    // Goes through the handle because a script may have destroyed the item already; the lookup
    // then gives null, and deleting null does nothing. Items go before the type tables are reset,
    // since GetType points into those tables.
    for (THandle h : items) delete CVXItem::FromHandle(h);
    items.clear();
    g_CustomItemTypes.Reset();
    g_ItemTypes.Reset();
    // One test sets an older save version, which would otherwise change how later tests load.
    g_SavedGameVersion = SAVED_GAME_VERSION;
    (void)SetScriptReportSink(previousSink, previousContext);
    BldgTest::TearDown();
  }

  // New timers and an empty handle table, as a load into a fresh game has.
  void FreshTimersAndHandles() {
    // The global is cleared before the old timers die and set again once the new ones exist, so it
    // never names freed timers. Tests delete their items before calling this, because the reset
    // handle table no longer knows them.
    g_GameTimers = nullptr;
    timers.reset();
    HandleTableReset();
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
  }
  // Loads the standard types from text; the log's complaints are answered.
  std::string LoadStandard(const std::string& text) {
    (void)TakeLog();
    // The path passed along names the source: it decides which script files the text may refer to.
    // The log was emptied just before, so the returned text holds this load's complaints alone.
    EXPECT_EQ(g_ItemTypes.LoadText(text, ITEMS_STANDARD_PATH), nullptr);
    return TakeLog();
  }
  // A carrier whose own scripts have had their start: the marks from here on
  // are the items'.
  CVXScriptObj* MakeCarrier(i32 player = 0) {
    CVXScriptObj* object = Make("Soldier", player);
    // Ten units of game time let the soldier's start script make its own mark, which is then
    // cleared. The clearing hits the marks of all objects, so carriers are made before the action
    // under test.
    RunTo(Now() + 10);
    Marks().clear();
    return object;
  }
  // A new item of the id, remembered for the teardown.
  CVXItem* MakeItem(const std::string& id, CVXScriptObj* owner = nullptr) {
    // An unknown id gives null. The expectation records the failure and the early return below
    // keeps the test from using the null item.
    CVXItem* item = CVXItem::CreateByName(id);
    EXPECT_NE(item, nullptr) << id;
    if (!item) return nullptr;
    // The handle is kept, not the pointer, because item scripts can destroy the item before the
    // teardown.
    items.push_back(item->handle);
    item->SetOwner(owner);
    return item;
  }

  // Handles of the items the teardown has to delete. A test that deletes an item itself clears
  // this list first, and one that loads an item adds its new handle.
  std::vector<THandle> items;
  std::string& reports = g_ItemTestReports;
  TScriptTextSink previousSink = nullptr;
  void* previousContext = nullptr;
};

// ------------------------------------------------------------ the items file

TEST_F(ItemTest, ReadThenWriteGivesTheSameBytes) {
  const std::string text =
      ItemTestFile(ItemTestElement("Draught", {"Mark(owner, 1);"}, "yes", 10) + ItemTestElement("Empty"));
  (void)LoadStandard(text);
  ASSERT_EQ(g_ItemTypes.GetTypeCount(), 2);
  // Holds only because the input already has the writer's layout and escapes; the looser texts of
  // the other tests would not come back unchanged.
  EXPECT_EQ(g_ItemTypes.Serialise(), text);
  const TVXItemType* draught = g_ItemTypes.FindType("Draught");
  ASSERT_NE(draught, nullptr);
  EXPECT_EQ(draught->description, "A \"thing\" <&>");
  EXPECT_EQ(draught->usecount, -3);
  EXPECT_EQ(draught->bonus.defensePierce, 4);
  // Indices count from 1, while GetItemType counts from 0: the first type has index 1 and the
  // second, last one has 2.
  EXPECT_EQ(draught->index, 1);
  EXPECT_TRUE(draught->HasCompiled(0));
  EXPECT_EQ(g_ItemTypes.GetLastIndex(), 2);
}

TEST_F(ItemTest, ShippedItemsFileReadsAndCompiles) {
  // The shipped file with its scripts and pictures beside it: it reads
  // without complaints and every script compiles with the game's functions.
  const std::string data = SourceDir() + "/content/packs/data/data";
  // Script links in the items file are relative to the working directory and begin with "data/",
  // so the folder has to be copied there before the text is loaded.
  std::filesystem::copy(data + "/items", "data/items", std::filesystem::copy_options::recursive);
  std::ifstream in(data + "/items.xml", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string log = LoadStandard(text);
  EXPECT_EQ(log, "");
  ASSERT_GE(g_ItemTypes.GetTypeCount(), 3);
  for (i32 i = 0; i < g_ItemTypes.GetTypeCount(); ++i) {
    const TVXItemType* type = g_ItemTypes.GetItemType(i);
    for (i32 kind = 0; kind < ITEM_SCRIPT_KINDS; ++kind) {
      // Compiled and non-empty must agree for each kind: a script with text has to compile, and a
      // kind without text must not count as compiled.
      EXPECT_EQ(type->HasCompiled(kind), !type->scripts[kind].empty()) << type->id << " kind " << kind;
    }
    EXPECT_NE(type->picture, nullptr) << type->id;
  }
  ASSERT_NE(g_ItemTypes.FindType("ChieftainSeal"), nullptr);
  EXPECT_EQ(g_ItemTypes.FindType("ChieftainSeal")->important, 1);
  // Read from a file, a script is written back whole.
  EXPECT_NE(g_ItemTypes.Serialise().find("ItemUsed(1);"), std::string::npos);
  // A linked script is kept as its text once read, so writing the types gives the script itself
  // and the link to its file is gone.
  EXPECT_EQ(g_ItemTypes.Serialise().find("file://"), std::string::npos);
}

TEST_F(ItemTest, ImportantSpellings) {
  // Only spellings of "yes" count. "1" and "true" do not, and the blank in "yes " is not trimmed
  // away.
  const struct {
    const char* text;
    i32 important;
  } cases[] = {{"yes", 1}, {"Yes", 1}, {"YES", 1}, {"1", 0}, {"true", 0}, {"", 0}, {"yes ", 0}};
  for (const auto& c : cases) {
    (void)LoadStandard("<items><item id=\"A\" important=\"" + std::string(c.text) + "\"/></items>");
    ASSERT_NE(g_ItemTypes.FindType("A"), nullptr);
    EXPECT_EQ(g_ItemTypes.FindType("A")->important, c.important) << c.text;
  }
}

TEST_F(ItemTest, OddTagsAsTheReaderTakesThem) {
  // A capital ITEM tag opens a type, but its end tag closes none, so B counts as nested and is
  // dropped. In the nested row the inner end tag closes A: health 3 was read while A was open, and
  // the later 9 finds no open item. In the last row the leading blank is skipped and reading stops
  // at the first letter, giving -12.
  const struct {
    const char* name;
    const char* text;
    std::vector<std::string> ids;  // types read, in order
    const char* logged;            // a complaint the log must hold ("" none)
    i32 firstHealth;
  } cases[] = {
      {"capital bonus read, never closed",
       "<items><item id=\"A\"><BONUS health=\"7\"></BONUS></item></items>",
       {"A"},
       "bonus tag not closed!",
       7},
      {"capital item opens a type its end tag does not close",
       "<items><ITEM id=\"A\"></ITEM><item id=\"B\"/></items>",
       {"A"},
       "Nested Item tags not allowed!!!",
       0},
      {"nested item ignored with its attributes; the outer closes at its end",
       "<items><item id=\"A\"><item id=\"B\"><bonus health=\"3\"/></item><bonus health=\"9\"/></item></items>",
       {"A"},
       "Nested Item tags not allowed!!!",
       3},
      {"stray end tag closes nothing",
       "<items><item id=\"A\"><x></x></item></items>",
       {"A"},
       "Unrecognized tag in Items reader: <x>",
       0},
      {"bonus outside an item",
       "<items><bonus health=\"3\"/><item id=\"A\"/></items>",
       {"A"},
       "bonus tags can occur only inside Item tags!",
       0},
      {"nested bonus",
       "<items><item id=\"A\"><bonus health=\"1\"><bonus health=\"2\"/></bonus></item></items>",
       {"A"},
       "nested bonus tags not allowed!",
       1},
      {"numbers as StrToInt reads them",
       "<items><item id=\"A\"><bonus health=\" -12abc\"/></item></items>",
       {"A"},
       "",
       -12},
  };
  for (const auto& c : cases) {
    const std::string log = LoadStandard(c.text);
    std::vector<std::string> ids;
    for (i32 i = 0; i < g_ItemTypes.GetTypeCount(); ++i) ids.push_back(g_ItemTypes.GetItemType(i)->id);
    EXPECT_EQ(ids, c.ids) << c.name;
    // An empty expected text means that the row names no complaint; the log is then not checked at
    // all.
    if (*c.logged) {
      EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << "\n" << log;
    }
    if (!ids.empty()) {
      EXPECT_EQ(g_ItemTypes.GetItemType(0)->bonus.health, c.firstHealth) << c.name;
    }
  }
}

TEST_F(ItemTest, StrayItemEndTagDoesNotCloseAType) {
  // The nested element's end closed the outer type; the outer end tag finds
  // no open type: it is ignored, and the next item reads normally.
  const std::string log = LoadStandard("<items><item id=\"A\"><item id=\"B\"></item></item><item id=\"C\"/></items>");
  ASSERT_EQ(g_ItemTypes.GetTypeCount(), 2);
  EXPECT_EQ(g_ItemTypes.GetItemType(0)->id, "A");
  EXPECT_EQ(g_ItemTypes.GetItemType(1)->id, "C");
  // The ignored B used up no index, so C follows A directly with 2.
  EXPECT_EQ(g_ItemTypes.GetItemType(1)->index, 2);
  EXPECT_NE(log.find("without an open item"), std::string::npos) << log;
}

TEST_F(ItemTest, ScriptFilesAreConfinedAndMissingOnesLogged) {
  // The first three files really exist, so every refusal except that of missing.vs comes from the
  // path's form or place and not from an absent file.
  ItemTestWrite("data/items/ok.vs", "Mark(owner, 4);");
  ItemTestWrite("CurrentGame/scen.vs", "Mark(owner, 5);");
  ItemTestWrite("outside.vs", "Mark(owner, 6);");
  // The standard file may link only to paths below "data/", spelled exactly: other case, dot
  // parts, doubled or leading slashes and backslashes are refused. The custom file may also link
  // below "CurrentGame/", so the same path is refused for one source and read for the other.
  const struct {
    const char* path;
    bool custom;  // read from the scenario's custom file
    bool read;
  } cases[] = {
      {"data/items/ok.vs", false, true},
      {"DATA/items/ok.vs", false, false},
      {"data/items/../items/ok.vs", false, false},
      {"data/./items/ok.vs", false, false},
      {"data//items/ok.vs", false, false},
      {"/data/items/ok.vs", false, false},
      {"outside.vs", false, false},
      {"data\\items\\ok.vs", false, false},
      {"CurrentGame/scen.vs", false, false},
      {"CurrentGame/scen.vs", true, true},
      {"data/items/ok.vs", true, true},
      {"data/items/missing.vs", false, false},
  };
  for (const auto& c : cases) {
    // A reader of its own per row keeps the global tables out of it and starts each row without
    // types.
    CVXItemsReader reader;
    const std::string text = "<items><item id=\"A\" use_script=\"file://" + std::string(c.path) +
                             "\" equip_script=\"Mark(owner, 7);\"/></items>";
    (void)TakeLog();
    ASSERT_EQ(reader.LoadText(text, c.custom ? ITEMS_CUSTOM_PATH : ITEMS_STANDARD_PATH), nullptr);
    const std::string log = TakeLog();
    const TVXItemType* type = reader.FindType("A");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->HasCompiled(0), c.read) << c.path;
    // A refused link leaves the script text empty, so the type behaves as if it had no script of
    // this kind. It does not keep the link as its text.
    EXPECT_EQ(type->scripts[0].empty(), !c.read) << c.path;
    // The other kinds compile either way.
    EXPECT_TRUE(type->HasCompiled(7)) << c.path;
    if (!c.read) {
      EXPECT_NE(log.find("(ITEM SCRIPTS) ERROR LOADING FILE: "), std::string::npos) << c.path;
    }
    reader.Reset();
  }
}

TEST_F(ItemTest, ScriptThatDoesNotCompileIsLoggedAndNeverStarts) {
  // A first load compiles the use script; a reload whose text is broken
  // keeps the old block under the name, but the item runs neither.
  (void)LoadStandard("<items><item id=\"A\" use_script=\"Mark(owner, 1);\"/></items>");
  // The second load gives the same block name, "itemscript [0][A]", with broken text. The type's
  // own compiled flag then has to stop the item, since a block of that name still exists from the
  // first load.
  const std::string log = LoadStandard("<items><item id=\"A\" use_script=\"this is not a script\"/></items>");
  const TVXItemType* type = g_ItemTypes.FindType("A");
  ASSERT_NE(type, nullptr);
  EXPECT_FALSE(type->HasCompiled(0));
  EXPECT_NE(log.find("Compilation failed for script itemscript [0][A]"), std::string::npos) << log;
  CVXItem* item = MakeItem("A");
  ASSERT_NE(item, nullptr);
  Marks().clear();
  // The answer differs from that for a type without a script: here there is text that did not
  // compile, so it is ERR_NOTFOUND; without text the starters answer ERR_UNKNOWN.
  EXPECT_EQ(item->Use(), ERR_NOTFOUND);
  RunTo(Now() + 10);
  EXPECT_TRUE(Marks().empty());
}

TEST_F(ItemTest, WriterReplacesTheFileOnlyWhenComplete) {
  (void)LoadStandard(ItemTestFile(ItemTestElement("A") + ItemTestElement("B")));
  TempDir root;
  // Serves the files below the temporary folder and lets writing fail once its budget is used up,
  // which stands for a disk that fills while the file is written.
  CFailingFileService* service = CFailingFileService::Register(root.Path());
  ASSERT_NE(service, nullptr);
  const std::string target = root.Path() + "/itemsCustom.xml";
  ItemTestWrite(target, "old");
  const std::string path = root.Path() + "/itemsCustom.xml";
  // Each budget is too small for the two elements: 0 fails at once, the others after part of the
  // text. In each case the old file must survive whole, so the new text cannot go straight into
  // the target.
  for (u64 budget : {u64{0}, u64{10}, u64{600}}) {
    service->SetBudget(budget);
    EXPECT_NE(g_ItemTypes.Write(path.c_str()), nullptr) << budget;
    // Read with a standard stream, past the failing service, to see what is really on the disk.
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "old") << budget;
  }
  service->SetBudget(CFailingFileService::UNLIMITED);
  ASSERT_EQ(g_ItemTypes.Write(path.c_str()), nullptr);
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
            g_ItemTypes.Serialise());
}

TEST_F(ItemTest, TranslationTableHasIdAndDescriptionOfEachType) {
  (void)LoadStandard("<items><item id=\"A&lt;\" description=\"First\"/><item id=\"B\"/></items>");
  // Each type gives two entries, id first and then description, and an empty description gets one
  // too. The id is read from XML as A< and written with the file's escape as A\l; the results stay
  // empty for a translator to fill.
  EXPECT_EQ(g_ItemTypes.SerialiseTranslationTable(),
            "\t<translationtable>\r\n"
            "\t\t<translationtableentry\r\n\t\t\ttext=\"A\\l\"\r\n\t\t\tresult=\"\"/>\r\n"
            "\t\t<translationtableentry\r\n\t\t\ttext=\"First\"\r\n\t\t\tresult=\"\"/>\r\n"
            "\t\t<translationtableentry\r\n\t\t\ttext=\"B\"\r\n\t\t\tresult=\"\"/>\r\n"
            "\t\t<translationtableentry\r\n\t\t\ttext=\"\"\r\n\t\t\tresult=\"\"/>\r\n"
            "\t</translationtable>\r\n");
}

TEST_F(ItemTest, CustomTypesOverrideStandardOnes) {
  (void)LoadStandard("<items><item id=\"Sword\" level=\"1\"/><item id=\"Shield\"/></items>");
  ASSERT_EQ(g_CustomItemTypes.LoadText("<items><item id=\"Sword\" level=\"9\"/><item id=\"Horn\"/></items>",
                                       ITEMS_CUSTOM_PATH),
            nullptr);
  // Before the marking every custom type counts as new: both swords are listed.
  EXPECT_EQ(ItemTypeListTexts(), (std::vector<std::string>{"<None>", "Sword", "Shield", "Sword", "Horn"}));
  // Compares the custom ids with the standard ones: Sword exists in both and is no longer new,
  // Horn stays new. The list depends on this, so it has to run after both tables are loaded.
  g_CustomItemTypes.MarkNewTypes(g_ItemTypes);
  // The standard Sword has dropped out and the custom one stands in the custom part after Shield,
  // so an overridden type changes its place in the list.
  EXPECT_EQ(ItemTypeListTexts(), (std::vector<std::string>{"<None>", "Shield", "Sword", "Horn"}));
  EXPECT_EQ(g_CustomItemTypes.FindType("Sword")->isNew, 0);
  EXPECT_EQ(g_CustomItemTypes.FindType("Horn")->isNew, 1);
  CVXItem* sword = MakeItem("Sword");
  ASSERT_NE(sword, nullptr);
  // Level 9 comes from the custom file: creating an item by name prefers the custom type over the
  // standard one with level 1.
  EXPECT_EQ(sword->GetType()->level, 9);
  EXPECT_EQ(GetItemTypeListPosition(sword), 2);
  EXPECT_EQ(GetItemTypeAtListPosition(2), "Sword");
  // Position 0 is the "<None>" row and 4 is one past the end; both answer an empty id, so a caller
  // cannot tell them apart by the answer.
  EXPECT_EQ(GetItemTypeAtListPosition(0), "");
  EXPECT_EQ(GetItemTypeAtListPosition(4), "");
  EXPECT_EQ(CVXItem::CreateByName("sword"), nullptr);  // ids compare exactly
}

// The editor's item list holds its own copies of the texts and selects the
// item's type; filling it again replaces the entries.
TEST_F(ItemTest, TheEditorListShowsTheCombinedTypesAndSelectsTheItemsType) {
  (void)LoadStandard("<items><item id=\"Sword\"/><item id=\"Shield\"/></items>");
  ASSERT_EQ(g_CustomItemTypes.LoadText("<items><item id=\"Horn\"/></items>", ITEMS_CUSTOM_PATH), nullptr);
  g_CustomItemTypes.MarkNewTypes(g_ItemTypes);
  const TWinRect where{0, 0, 99, 99};
  CUISList list(nullptr, &where, LS_ROWS | LS_SINGLE, 4, 0, 0, 96, 18);
  ASSERT_EQ(list.AddItem("stale", nullptr, 0, 0, -1, 0), nullptr);  // a caller's own entry goes first
  list.SetFreeItem(nullptr);
  CVXItem* horn = MakeItem("Horn");
  ASSERT_NE(horn, nullptr);
  FillItemTypeList(list, horn);
  std::vector<std::string> shown;
  for (i32 i = 0; i < list.GetCount(); ++i) shown.emplace_back(list.GetItem(i)->text);
  EXPECT_EQ(shown, (std::vector<std::string>{"<None>", "Sword", "Shield", "Horn"}));
  // Rows 0 to 2 are "<None>", Sword and Shield, so the custom Horn is row 3.
  EXPECT_EQ(list.GetFirstSelected(), 3);
  FillItemTypeList(list, nullptr);
  // Still four rows: the second fill replaced the entries and did not append to them. Without an
  // item the "<None>" row is selected.
  EXPECT_EQ(list.GetCount(), 4);
  EXPECT_EQ(list.GetFirstSelected(), 0);
}

// ------------------------------------------------------------ item scripts

// A type with every kind marking the carrier (kind k marks 10 + k and the
// object arguments after it); the use script runs on for a while.
constexpr char ITEM_TEST_ALL_KINDS[] =
    "<items><item id=\"All\" usecount=\"2\""
    " use_script=\"Mark(owner, 10); Sleep(1000); Mark(owner, 100);\""
    " location_script=\"Mark(owner, 11); Mark(owner, target.x()); Mark(owner, target.y());\""
    " object_script=\"Mark(owner, 12); Mark(target, 12);\""
    " kill_script=\"Mark(owner, 13); Mark(victim, 13);\""
    " die_script=\"Mark(owner, 14);\""
    " attachedkill_script=\"Mark(owner, 15); Mark(attached, 15); Mark(victim, 15);\""
    " attacheddie_script=\"Mark(owner, 16); Mark(attached, 16);\""
    " equip_script=\"Mark(owner, 17);\""
    " remove_script=\"Mark(owner, 18);\"/></items>";

TEST_F(ItemTest, EachKindRunsWithItsArguments) {
  (void)LoadStandard(ITEM_TEST_ALL_KINDS);
  CVXScriptObj* carrier = MakeCarrier();
  CVXScriptObj* other = MakeCarrier();
  CVXScriptObj* third = MakeCarrier();
  ASSERT_TRUE(carrier && other && third);
  CVXItem* item = MakeItem("All", carrier);
  ASSERT_NE(item, nullptr);
  RunTo(Now() + 10);
  // Clears what the carriers and the new item did while settling, so the marks below come from the
  // calls under test.
  Marks().clear();

  // The die and remove scripts run inside the call; the others at the next
  // slice of their thread.
  EXPECT_EQ(item->OnDie(), nullptr);
  EXPECT_EQ(item->OnRemove(), nullptr);
  // Both marks are there without any time having passed, which shows that these two scripts ran
  // inside their calls.
  EXPECT_EQ(MarksOf(carrier->handle), (std::vector<i32>{14, 18}));
  EXPECT_EQ(item->UseAt(300, 400), nullptr);
  EXPECT_EQ(item->UseOn(other->handle), nullptr);
  EXPECT_EQ(item->OnKill(other->handle), nullptr);
  EXPECT_EQ(item->OnAttachedKill(other->handle, third->handle), nullptr);
  EXPECT_EQ(item->OnAttachedDie(other->handle), nullptr);
  EXPECT_EQ(item->OnEquip(), nullptr);
  // Six more scripts have been started, yet the count is still 2, because a threaded script does
  // nothing before time moves on.
  EXPECT_EQ(MarksOf(carrier->handle).size(), 2u);
  RunTo(Now() + 50);
  std::vector<i32> seen = MarksOf(carrier->handle);
  // Sorted so that the carrier's check does not depend on the order in which the threads get their
  // slices.
  std::sort(seen.begin(), seen.end());
  // The use script was never started, so 10 is missing; 300 and 400 are the coordinates that UseAt
  // handed to the location script as its target.
  EXPECT_EQ(seen, (std::vector<i32>{11, 12, 13, 14, 15, 16, 17, 18, 300, 400}));
  // The same object takes a different part in each script: target for 12, victim for 13 and
  // attached carrier for 15 and 16. The third object is the victim of the attached kill, so it
  // gets 15 alone.
  EXPECT_EQ(MarksOf(other->handle), (std::vector<i32>{12, 13, 15, 16}));
  EXPECT_EQ(MarksOf(third->handle), (std::vector<i32>{15}));
  // Each finished script has gone and freed its kind.
  for (i32 kind = 0; kind < ITEM_SCRIPT_KINDS; ++kind) EXPECT_EQ(item->GetRunningScript(kind), HANDLE_NONE) << kind;
  EXPECT_EQ(CVXItemScript::FirstLive(), nullptr);
}

TEST_F(ItemTest, StartersRefuseWithoutTypeScriptOrWhileRunning) {
  (void)LoadStandard(ITEM_TEST_ALL_KINDS);
  ASSERT_EQ(g_CustomItemTypes.LoadText("<items><item id=\"Bare\"/></items>", ITEMS_CUSTOM_PATH), nullptr);
  CVXScriptObj* carrier = MakeCarrier();
  CVXItem* item = MakeItem("All", carrier);
  CVXItem* bare = MakeItem("Bare", carrier);
  ASSERT_TRUE(item && bare);
  // An item made directly without a type. It must refuse as calmly as the typed one whose type has
  // no scripts, since the starters cannot count on a type being there.
  CVXItem untyped(nullptr, true);
  Marks().clear();
  EXPECT_EQ(item->Use(), nullptr);
  const THandle running = item->GetRunningScript(0);
  EXPECT_NE(running, HANDLE_NONE);
  // Used again before its use script ended: refused, nothing started.
  EXPECT_EQ(item->Use(), ERR_UNKNOWN);
  // The refused second use must not have replaced the handle of the script that is still running.
  EXPECT_EQ(item->GetRunningScript(0), running);
  EXPECT_EQ(bare->Use(), ERR_UNKNOWN);
  EXPECT_EQ(bare->OnDie(), ERR_UNKNOWN);
  EXPECT_EQ(untyped.Use(), ERR_UNKNOWN);
  EXPECT_FALSE(untyped.HasScript(0));
  // The script sleeps for 1000 after its first mark, so at 500 only 10 is there and the kind is
  // still taken.
  RunTo(Now() + 500);
  EXPECT_EQ(MarksOf(carrier->handle), (std::vector<i32>{10}));
  // After the end the kind may run again.
  RunTo(Now() + 1000);
  EXPECT_EQ(item->GetRunningScript(0), HANDLE_NONE);
  EXPECT_EQ(item->Use(), nullptr);
}

TEST_F(ItemTest, ItemWithoutOwnerStillRunsItsScript) {
  (void)LoadStandard(ITEM_TEST_ALL_KINDS);
  CVXItem* item = MakeItem("All");
  ASSERT_NE(item, nullptr);
  (void)TakeLog();
  Marks().clear();
  // A missing owner is logged but does not stop the start. The script gets an empty object as
  // owner, so its mark is filed under HANDLE_NONE.
  EXPECT_EQ(item->OnEquip(), nullptr);
  EXPECT_NE(TakeLog().find("Using Item without owner"), std::string::npos);
  RunTo(Now() + 10);
  EXPECT_EQ(MarksOf(HANDLE_NONE), (std::vector<i32>{17}));
}

TEST_F(ItemTest, KillScriptsEndsTheRunningScriptsAndDestroyingTheItemToo) {
  (void)LoadStandard(ITEM_TEST_ALL_KINDS);
  CVXScriptObj* carrier = MakeCarrier();
  CVXItem* item = MakeItem("All", carrier);
  ASSERT_NE(item, nullptr);
  Marks().clear();
  ASSERT_EQ(item->Use(), nullptr);
  RunTo(Now() + 10);
  item->KillScripts();
  EXPECT_EQ(item->GetRunningScript(0), HANDLE_NONE);
  EXPECT_EQ(CVXItemScript::FirstLive(), nullptr);
  ASSERT_EQ(item->Use(), nullptr);
  RunTo(Now() + 10);
  const THandle script = item->GetRunningScript(0);
  // The test deletes the item itself, so its handle is taken from the teardown's list first.
  items.clear();
  delete item;
  // The running script is an object with its own handle; the destroyed item must have freed it, or
  // it would wake later for an item that is gone.
  EXPECT_EQ(HandleGet(script), nullptr);
  RunTo(Now() + 2000);
  // Neither script reached its second mark (the carrier's own marks aside).
  std::vector<i32> seen = MarksOf(carrier->handle);
  // The soldier's own script marks 1, which is taken out before comparing.
  std::erase(seen, 1);
  // Two uses, each ended before its sleep was over: 10 twice and never 100.
  EXPECT_EQ(seen, (std::vector<i32>{10, 10}));
}

// ------------------------------------------------------------ the item functions

TEST_F(ItemTest, UseCountFunctions) {
  // ItemUsed subtracts and destroys the item once nothing is left: 3 - 1 = 2 stays, 1 - 1 = 0
  // goes, and even ItemUsed(0) at 0 destroys. SetUseCount only stores the number, so an item set
  // to 0 lives on.
  const struct {
    const char* name;
    i32 start;
    const char* script;
    bool alive;
    i32 count;
  } cases[] = {
      {"ItemUsed(1) at 1 destroys", 1, "ItemUsed(1);", false, 0},
      {"ItemUsed(1) at 3 leaves 2", 3, "ItemUsed(1);", true, 2},
      {"ItemUsed(0) at 0 destroys", 0, "ItemUsed(0);", false, 0},
      {"SetUseCount(0) keeps it", 5, "SetUseCount(0);", true, 0},
      {"GetUseCount seen by the script", 4, "Mark(owner, GetUseCount()); SetUseCount(GetUseCount() + 3);", true, 7},
      {"Item::SetUseCount on GetThis", 4, "GetThis().SetUseCount(9); Mark(owner, GetThis().use_count());", true, 9},
      {"a script that destroys its item runs on", 1, "ItemUsed(5); Sleep(100); Mark(owner, 77);", false, 0},
  };
  for (const auto& c : cases) {
    (void)LoadStandard("<items><item id=\"U\" usecount=\"" + std::to_string(c.start) + "\" use_script=\"" + c.script +
                       "\"/></items>");
    CVXScriptObj* carrier = MakeCarrier();
    CVXItem* item = MakeItem("U", carrier);
    ASSERT_NE(item, nullptr);
    // Taken while the item surely exists; after the script has run, the pointer may name a
    // destroyed item and serves for comparison only.
    const THandle h = item->handle;
    Marks().clear();
    ASSERT_EQ(item->Use(), nullptr) << c.name;
    // Long enough for the row that sleeps 100 after destroying its item: its mark 77 shows that
    // the script outlived the item.
    RunTo(Now() + 300);
    EXPECT_EQ(CVXItem::FromHandle(h) == item, c.alive) << c.name;
    if (c.alive) {
      EXPECT_EQ(item->GetUseCount(), c.count) << c.name;
    }
    if (std::string(c.script).find("77") != std::string::npos) {
      EXPECT_EQ(MarksOf(carrier->handle), (std::vector<i32>{77})) << c.name;
    }
    EXPECT_EQ(CVXItemScript::FirstLive(), nullptr) << c.name;
  }
}

TEST_F(ItemTest, UsedUpItemLeavesItsCarrier) {
  // Carried: the item's last use takes it out of the inventory (its remove
  // script runs once, at once), destroys it, and the use script goes on.
  (void)LoadStandard(
      "<items><item id=\"Last\" usecount=\"1\" use_script=\"ItemUsed(1); Mark(owner, 3); Sleep(50); Mark(owner, 4);\""
      " remove_script=\"Mark(owner, 9);\"/><item id=\"Other\"/></items>");
  CVXScriptObj* carrier = MakeCarrier();
  ASSERT_NE(carrier, nullptr);
  CVXItem* other = MakeItem("Other");
  CVXItem* last = MakeItem("Last");
  ASSERT_TRUE(other && last);
  // AddItem puts the items into the inventory, which the removal below needs; the other tests just
  // pass an owner to MakeItem.
  ASSERT_TRUE(carrier->AddItem(other));
  ASSERT_TRUE(carrier->AddItem(last));
  const THandle h = last->handle;
  Marks().clear();
  ASSERT_EQ(last->Use(), nullptr);
  RunTo(Now() + 10);
  EXPECT_EQ(CVXItem::FromHandle(h), nullptr);
  ASSERT_EQ(carrier->GetItemCount(), 1);
  // The untouched item has to remain, so the removal went by the item itself and not merely by
  // shortening the list.
  EXPECT_EQ(carrier->GetItem(0), other);
  RunTo(Now() + 100);
  // The 9 comes before the 3 because the remove script runs inside the ItemUsed call, before the
  // use script gets to its next statement. The 4 after the sleep shows that the use script goes on
  // without its item.
  EXPECT_EQ(MarksOf(carrier->handle), (std::vector<i32>{9, 3, 4}));
  EXPECT_EQ(CVXItemScript::FirstLive(), nullptr);
}

TEST_F(ItemTest, ItemFunctionsOutsideItemScripts) {
  // The functions about the running item script's own item, called by a
  // unit's script: each reports and answers its default.
  const struct {
    const char* script;
    i32 result;
    const char* report;
  } cases[] = {
      {"return GetUseCount();", 0, "Function GetUseCount called in object that is not item"},
      {"ItemUsed(1); return 1;", 1, "Function item used called in object that is not item"},
      {"SetUseCount(3); return 2;", 2, "Function SetUseCount called in object that is not item"},
      {"Item i; i = GetThis(); if (i.IsValid()) return 5; return 3;", 3,
       "Function GetThis(item) called in object that is not item"},
      {"Item i; return i.use_count();", -1, "'Item::GetUseCount' called for an uninitialized"},
      {"Item i; i.Use(); return 4;", 4, "'Item::Use' called for an uninitialized"},
  };
  CVXScriptObj* unit = MakeCarrier();
  ASSERT_NE(unit, nullptr);
  // The first four rows ask for the running script's item and have none; the last two call a
  // method on an Item variable that was never set. A failed script function reports and lets the
  // script continue, so each script still reaches its return.
  for (const auto& c : cases) {
    reports.clear();
    EXPECT_EQ(scriptobj_test::RunObjIntScript(c.script, unit->handle), c.result) << c.script;
    EXPECT_NE(reports.find(c.report), std::string::npos) << c.script << "\n" << reports;
  }
}

TEST_F(ItemTest, UseFunctionsStartTheirKinds) {
  (void)LoadStandard(ITEM_TEST_ALL_KINDS);
  CVXScriptObj* carrier = MakeCarrier();
  CVXScriptObj* target = MakeCarrier();
  CVXItem* item = MakeItem("All", carrier);
  ASSERT_TRUE(carrier && target && item);
  // A script cannot be given an Item directly, so the handle is written into its text and
  // ItemTestOf turns it into a reference.
  const std::string ref = "Item i; i = ItemTestOf(" + std::to_string(item->handle) + "); ";
  const struct {
    std::string script;
    const char* report;  // "" none
  } cases[] = {
      // The point outside the map goes to the nearest point of its bounds.
      {ref + "i.Use(Point(5000, -20)); return 0;", ""},
      {ref + "i.Use(o); return 0;", ""},
      {ref + "i.Use(); return 0;", ""},
      // The use script still runs: the second use fails.
      {ref + "i.Use(); return 0;", "Item::Use failed"},
      {"Item i; Obj nobody; i = ItemTestOf(" + std::to_string(item->handle) + "); i.Use(nobody); return 0;",
       "Invalid target for Item::Use"},
      {ref + "Mark(o, StrCmp(i.name(), \"All\")); return 0;", ""},
      {"Item i; Mark(o, StrCmp(i.name(), \"\") + 40); return 0;", "'Item::name' called for an uninitialized"},
  };
  Marks().clear();
  // The rows run at one game time, so the use script of the third row is still running when the
  // fourth tries again and is refused.
  for (const auto& c : cases) {
    reports.clear();
    EXPECT_EQ(scriptobj_test::RunObjIntScript(c.script, target->handle), 0) << c.script;
    if (*c.report) {
      EXPECT_NE(reports.find(c.report), std::string::npos) << c.script << "\n" << reports;
    } else {
      EXPECT_EQ(reports, "") << c.script;
    }
  }
  RunTo(Now() + 50);
  // The point (5000, -20) was moved to (2047, 0), the nearest point inside the map, before the
  // location script saw it: hence 11, 2047, 0. Then come the object script's 12 and a single 10,
  // since the second use was refused.
  EXPECT_EQ(MarksOf(carrier->handle), (std::vector<i32>{11, 2047, 0, 12, 10}));
  // The two calling scripts mark at once: 0 for the equal names and 0 + 40 for the invalid item's
  // name. The 12 follows when the object script's thread gets its slice.
  EXPECT_EQ(MarksOf(target->handle), (std::vector<i32>{0, 40, 12}));
}

TEST_F(ItemTest, GetThisInsideAndOutsideItemScripts) {
  (void)LoadStandard(
      "<items><item id=\"Self\" equip_script=\"Item i; i = GetThis(); Mark(owner, i.use_count());\""
      " remove_script=\"Item i; i = GetThis(); if (i.IsValid()) Mark(owner, 1); else Mark(owner, 2);\""
      " usecount=\"6\"/></items>");
  CVXScriptObj* carrier = MakeCarrier();
  CVXItem* item = MakeItem("Self", carrier);
  ASSERT_NE(item, nullptr);
  Marks().clear();
  reports.clear();
  ASSERT_EQ(item->OnEquip(), nullptr);
  RunTo(Now() + 10);
  // A remove script runs at once, inside whoever triggered it: not an item script.
  ASSERT_EQ(item->OnRemove(), nullptr);
  // The 6 is the use count read through GetThis in the threaded equip script. The 2 is the remove
  // script's branch for an invalid item: it has no thread of its own, so GetThis finds no item to
  // answer with.
  EXPECT_EQ(MarksOf(carrier->handle), (std::vector<i32>{6, 2}));
  EXPECT_NE(reports.find("Function GetThis(item) called in object that is not item"), std::string::npos) << reports;
}

// ------------------------------------------------------------ persistence

TEST_F(ItemTest, SavedItemWithRunningScriptGoesOnAfterLoad) {
  (void)LoadStandard(ITEM_TEST_ALL_KINDS);
  CVXItem* item = MakeItem("All");
  ASSERT_NE(item, nullptr);
  Marks().clear();
  ASSERT_EQ(item->Use(), nullptr);
  RunTo(Now() + 200);
  ASSERT_EQ(MarksOf(HANDLE_NONE), (std::vector<i32>{10}));
  const THandle itemHandle = item->handle;
  const THandle scriptHandle = item->GetRunningScript(0);
  // The handle table and the timers go into the save ahead of the item, and loading reads them in
  // the same order. The sleeping script needs both: its handle, and the timer that is to wake it.
  const Bytes saved = PersistSave([&](CVXPersistStream& s) {
    HandleTablePersist(s);
    timers->Persist(s);
    (void)s.PersistObject(item, "item");
  });
  // The run without the save.
  RunTo(Now() + 2000);
  // Kept to show what an unbroken run gives, 10 and then 100; the loaded run must supply just the
  // part after the save.
  const std::vector<i32> straight = MarksOf(HANDLE_NONE);
  EXPECT_EQ(straight, (std::vector<i32>{10, 100}));
  items.clear();
  // Deleted before the handle table is reset, while the item's and its script's handles can still
  // be freed properly.
  delete item;
  // The same from the save.
  FreshTimersAndHandles();
  CVXPersistent* loaded = nullptr;
  {
    CLoadingSavedGameScope loading;
    ASSERT_EQ(PersistLoad(saved,
                          [&](CVXPersistStream& s) {
                            HandleTablePersist(s);
                            timers->Persist(s);
                            loaded = s.PersistObject(nullptr, "item");
                          }),
              nullptr);
  }
  auto* back = ObjectCast<CVXItem>(loaded);
  ASSERT_NE(back, nullptr);
  items.push_back(back->handle);
  // The handles must come back unchanged, because the item knows its running script by handle
  // alone.
  EXPECT_EQ(back->handle, itemHandle);
  EXPECT_EQ(back->GetRunningScript(0), scriptHandle);
  EXPECT_EQ(back->GetType(), g_ItemTypes.FindType("All"));
  // The loaded script has to be in the list of live scripts again, not merely reachable through
  // its handle.
  EXPECT_EQ(CVXItemScript::FirstLive(), ObjectCast<CVXItemScript>(HandleGet(scriptHandle)));
  Marks().clear();
  RunTo(Now() + 2000);
  // The script woke from its sleep and went on: a restart from the beginning would have marked 10
  // again.
  EXPECT_EQ(MarksOf(HANDLE_NONE), (std::vector<i32>{100}));
  EXPECT_EQ(back->GetRunningScript(0), HANDLE_NONE);
}

TEST_F(ItemTest, ItemWithEveryThreadedKindRunningSavesAndLoadsToTheSameBytes) {
  (void)LoadStandard(ITEM_SEED_TYPES);
  CVXItem* item = MakeItem("Fuzzy");
  CVXItem* plain = MakeItem("Plain");
  ASSERT_TRUE(item && plain);
  // The later times are counted from here, and the loaded timers carry on from the saved time, so
  // the same base serves after the load as well.
  const u32 t0 = Now();
  // Starts the seven kinds that run on threads; die and remove run inside their calls and can
  // never be found asleep in a save. The plain item's handle serves as target, victim and attached
  // object, since these scripts do not use their arguments.
  for (TErrorId err :
       {item->Use(), item->UseAt(5, 6), item->UseOn(plain->handle), item->OnKill(plain->handle),
        item->OnAttachedKill(plain->handle, plain->handle), item->OnAttachedDie(plain->handle), item->OnEquip()}) {
    EXPECT_EQ(err, nullptr);
  }
  // At 150 the attached-die script, which sleeps 100, has ended, while the next ones wake at 200.
  // The save therefore holds both a freed kind and kinds still running.
  RunTo(Now() + 150);
  // Used before and after the load, so that both texts are made in the same way and can be
  // compared byte for byte.
  const auto save = [&](CVXPersistent* object) {
    return PersistSave([&](CVXPersistStream& s) {
      timers->Persist(s);
      (void)s.PersistObject(object, "obj");
    });
  };
  const Bytes first = save(item);
  // The seeds hold the object alone, without the timers that the comparison above puts in front of
  // it.
  const Bytes itemOnly = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(item, "obj"); });
  // The seeds of the saved-items fuzz target: this item, and one without scripts.
  if (std::getenv("ZV_WRITE_CORPUS")) {
    const std::string folder = SourceDir() + "/fuzz/corpus/itemsave/";
    std::ofstream(folder + "every_kind_running", std::ios::binary)
        .write(reinterpret_cast<const char*>(itemOnly.data()), static_cast<std::streamsize>(itemOnly.size()));
    const Bytes bare = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(plain, "obj"); });
    std::ofstream(folder + "plain", std::ios::binary)
        .write(reinterpret_cast<const char*>(bare.data()), static_cast<std::streamsize>(bare.size()));
  }
  items.clear();
  delete item;
  delete plain;
  FreshTimersAndHandles();
  CVXPersistent* loaded = nullptr;
  {
    CLoadingSavedGameScope loading;
    ASSERT_EQ(PersistLoad(first,
                          [&](CVXPersistStream& s) {
                            timers->Persist(s);
                            loaded = s.PersistObject(nullptr, "obj");
                          }),
              nullptr);
  }
  auto* back = ObjectCast<CVXItem>(loaded);
  ASSERT_NE(back, nullptr);
  items.push_back(back->handle);
  EXPECT_EQ(save(back), first);
  i32 live = 0;
  for (CVXItemScript* script = CVXItemScript::FirstLive(); script; script = script->NextLive()) ++live;
  // Seven scripts were started and one had ended by the time of the save, which leaves six.
  EXPECT_EQ(live, 6);  // the attached-die script slept only 100
  // The loaded scripts go on: the object script raises the count to 4, the
  // equip script sets it to 0 (which destroys nothing), then the use script
  // uses the item once: it goes, ending the kill scripts still asleep, while
  // the use script itself runs to its end.
  const THandle h = back->handle;
  RunTo(t0 + 225);
  // The object script woke at 200 and raised the count from 3 to 4; the equip script follows at
  // 250, so 225 lies between the two.
  EXPECT_EQ(back->GetUseCount(), 4);
  RunTo(t0 + 275);
  EXPECT_EQ(back->GetUseCount(), 0);
  RunTo(t0 + 350);
  // The use script woke at 300 and called ItemUsed(1) with the count at 0, which destroys the
  // item. The kill scripts would have slept until 400 and were ended along with it.
  EXPECT_EQ(CVXItem::FromHandle(h), nullptr);
  // What is still alive is the use script itself, in its second sleep until 600.
  EXPECT_NE(CVXItemScript::FirstLive(), nullptr);
  RunTo(Now() + 1000);
  EXPECT_EQ(CVXItemScript::FirstLive(), nullptr);
}

TEST_F(ItemTest, LoadedItemsRefuseBrokenScriptsAndReadOlderSaves) {
  (void)LoadStandard(ITEM_TEST_ALL_KINDS);
  // An item's fields as a save holds them, with one running-script handle.
  THandle nextHandle = 7;
  // Writes the fields in the order the item reads them: handle, type id, use count, one script
  // handle per kind, owner. A change to the item's saved layout has to be made here as well.
  const auto itemBytes = [&](THandle scriptSlot, const std::string& id) {
    return PersistSave([&](CVXPersistStream& s) {
      // Each set of bytes gets a handle of its own, because the items loaded from them exist side
      // by side in one handle table.
      THandle h = nextHandle++;
      s.PersistUShort(h, "Handle");
      std::string text = id;
      s.PersistString(text, "str");
      i32 count = 2;
      s.PersistInt(count, "usecount");
      for (i32 kind = 0; kind < ITEM_SCRIPT_KINDS; ++kind) {
        // Only the use kind gets the given handle; the others are saved as not running.
        THandle slot = kind == 0 ? scriptSlot : HANDLE_NONE;
        s.PersistUShort(slot, "script");
      }
      (void)s.PersistObject(nullptr, "owner");
    });
  };
  // Below version 103 the handles come without their scripts: none runs.
  g_SavedGameVersion = 102;
  CVXItem old;
  ASSERT_EQ(PersistLoad(old, itemBytes(300, "All")), nullptr);
  // The saved 300 is dropped and not kept, since no script object stands behind it and the kind
  // would seem busy for good.
  EXPECT_EQ(old.GetRunningScript(0), HANDLE_NONE);
  EXPECT_EQ(old.GetUseCount(), 2);
  // From 103 on a handle must be followed by its script: a null one is refused.
  g_SavedGameVersion = SAVED_GAME_VERSION;
  CVXItem broken;
  EXPECT_EQ(PersistLoad(broken, itemBytes(300, "All")), ERR_INVALIDFORMAT);
  // An unknown type id leaves the item without type.
  CVXItem unknown;
  ASSERT_EQ(PersistLoad(unknown, itemBytes(HANDLE_NONE, "Nothing")), nullptr);
  EXPECT_EQ(unknown.GetType(), nullptr);
  // An unknown type does not stop the load; the count and owner are kept, and the starters refuse
  // as for any item without a type.
  EXPECT_EQ(unknown.Use(), ERR_UNKNOWN);
}

TEST_F(ItemTest, DumpsNameTypeOwnerAndCount) {
  (void)LoadStandard(ITEM_TEST_ALL_KINDS);
  CVXItem* item = MakeItem("All");
  ASSERT_NE(item, nullptr);
  CStoreFile file;
  item->Dump(file);
  std::string text(file.GetSize(), '\0');
  // Writing left the position at the end of the file, so it goes back to the start before reading.
  ASSERT_EQ(file.Seek(0, SEEK_FROM_START), nullptr);
  ASSERT_EQ(file.Read(text.data(), static_cast<u32>(text.size()), nullptr), nullptr);
  // The item has no owner, and 65535 is how HANDLE_NONE shows as a number.
  EXPECT_EQ(text, "handle=" + std::to_string(item->handle) + "\ntype=All\nowner handle=65535\nusecount=2\n");
  EXPECT_STREQ(CVXItemScript::GetKindName(5), "AttachedKill");
  // Kinds run from 0 for use to 8 for remove, so 9 is the first one past the end and gets the
  // error text, as does -1 below.
  EXPECT_STREQ(CVXItemScript::GetKindName(9), "!error!");
  EXPECT_STREQ(CVXItemScript::GetPrototype(1), "void, Obj owner, point target");
  EXPECT_STREQ(CVXItemScript::GetPrototype(-1), "!error!");
}

// ------------------------------------------------------------ the use-item command

TEST_F(ItemTest, UseItemCommandPicksTheFirstScriptItHas) {
  (void)LoadStandard(
      "<items><item id=\"ObjLoc\" object_script=\"Mark(owner, 2);\" location_script=\"Mark(owner, 1);\"/>"
      "<item id=\"Loc\" location_script=\"Mark(owner, target.x());\"/><item id=\"None\"/></items>");
  CVXScriptObj* carrier = MakeCarrier(3);
  ASSERT_NE(carrier, nullptr);
  CVXItem* objLoc = MakeItem("ObjLoc", carrier);
  CVXItem* loc = MakeItem("Loc", carrier);
  CVXItem* none = MakeItem("None", carrier);
  ASSERT_TRUE(objLoc && loc && none);
  const auto command = [&](CVXItem* item, i32 player) {
    CVXCmdUseItem cmd;
    cmd.player = player;
    // Without an item the command carries 4321, a handle that names no item here, to reach the
    // branch for a missing item.
    cmd.item = item ? item->handle : THandle{4321};
    cmd.handle = carrier->handle;
    cmd.x = 55;
    cmd.y = 66;
    return ExecuteUseItem(cmd);
  };
  Marks().clear();
  (void)TakeLog();
  // This type has both scripts; the object script is preferred, so the carrier gets mark 2 and not
  // 1.
  EXPECT_EQ(command(objLoc, 3), nullptr);
  EXPECT_EQ(command(loc, 3), nullptr);
  // With neither an object nor a location script there is nothing to start, which is both logged
  // and answered as an error.
  EXPECT_EQ(command(none, 3), ERR_UNKNOWN);
  EXPECT_NE(TakeLog().find("CAN'T RUN SCRIPT FOR THIS ITEM"), std::string::npos);
  EXPECT_NE(command(nullptr, 3), nullptr);
  EXPECT_NE(TakeLog().find("No such Item!!!!"), std::string::npos);
  // Another player's command cannot use the carrier's items.
  EXPECT_EQ(command(loc, 2), ERR_BADPARAMS);
  RunTo(Now() + 10);
  // The 2 is from the object script and the 55 is cmd.x as the location script sees it. There is
  // no second 55, so the other player's command started nothing.
  EXPECT_EQ(MarksOf(carrier->handle), (std::vector<i32>{2, 55}));
}

}  // namespace
