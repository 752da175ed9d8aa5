// The environment store: keys relative to the running script's label, text,
// integer and object values, the settlement, building and player keys, the
// listings, the upgrade lists, and the store in saves and in a game folder's
// initial file.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/script/ScriptFastCode.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/services/EnvScriptFixture.h"
#include "tests/game/services/ScriptSlices.h"
#include "tests/support/FailingFileService.h"
#include "tests/support/TempDir.h"
#include "zovm/file/CrashReport.h"

namespace env_test {
namespace {

using Entries = std::map<std::string, std::string>;

// A relative key is the label and the key joined with nothing between them, so label "3" and key
// "a" give "3a", and a label needs its own slash to act as a folder. A key that begins with a
// slash ignores the label. A null label and an empty one both leave the key as written.
TEST_F(EnvScriptTest, RelativeKeysTakeTheRunningScriptsLabel) {
  struct TCase {
    const char* label;
    const char* key;
    const char* stored;
  };
  const TCase cases[] = {
      {"/", "a", "/a"}, {"3", "a", "3a"}, {nullptr, "a", "a"}, {"", "a", "a"}, {"3", "/x", "/x"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.stored);
    // Clearing before each case lets the comparison of the whole map also prove that no second
    // entry was written.
    env.Clear();
    ASSERT_TRUE(Run(std::string("EnvWriteInt(\"") + c.key + "\", 5);", c.label));
    EXPECT_EQ(env.values, (Entries{{c.stored, "5"}}));
  }
  // An absolute key reads the same from any script.
  env.Clear();
  ASSERT_TRUE(Run("EnvWriteInt(\"a\", 5);", "/"));
  ASSERT_TRUE(Run("Note(EnvReadInt(\"/a\"));", "7"));
  ASSERT_TRUE(Run("Note(EnvReadInt(\"/a\"));"));
  EXPECT_EQ(Notes(), (std::vector<std::string>{"5", "5"}));
  // Game code outside a script uses the key as it is.
  EXPECT_EQ(env.ReadInt("/a"), 5);
  // The two helpers take the label as a parameter, so the joining rule can be checked without a
  // running script: "k" under "AI2/" becomes "AI2/k", and "/k" stays as it is.
  EXPECT_EQ(EnvMakeKey("k", "AI2/"), "AI2/k");
  EXPECT_EQ(EnvMakeKeyS("/k", "AI2/"), "/k");
}

// The inner script has no label, so its "b" must be stored bare, while "L/c" proves that the
// caller's label is in force again once the call returns. Both ways of running a script have to
// agree on this.
TEST_F(EnvScriptTest, ACalledScriptWritesUnderItsOwnLabelAndItsCallerUnderTheCallers) {
  // The called script runs on a call frame of no label, in its caller's
  // dispatch loop (translated code) or through its native (bytecode).
  TScriptBlock* inner = ScriptCompile("EnvWriteInt(\"b\", 2);", "void", nullptr);
  ASSERT_NE(inner, nullptr);
  ASSERT_EQ(g_ScriptVM.BindScriptFunction("TestInner", inner), nullptr);
  for (const bool translated : {false, true}) {
    SCOPED_TRACE(translated ? "translated" : "bytecode");
    // The switch is global, so the former value is kept and put back right after the run;
    // otherwise the setting would leak into later tests.
    const bool previous = g_ScriptFastCodeEnabled;
    g_ScriptFastCodeEnabled = translated;
    env.Clear();
    EXPECT_TRUE(Run("EnvWriteInt(\"a\", 1); TestInner(); EnvWriteInt(\"c\", 3);", "L/"));
    g_ScriptFastCodeEnabled = previous;
    EXPECT_EQ(env.values, (Entries{{"L/a", "1"}, {"b", "2"}, {"L/c", "3"}}));
  }
  // The block is unbound before it is freed, so the VM does not keep a script function that points
  // at freed memory.
  ASSERT_EQ(g_ScriptVM.BindScriptFunction("TestInner", nullptr), nullptr);
  ScriptBlockFree(inner);
}

// A stored value is text, and reading it as an integer skips leading spaces, accepts a sign and
// stops at the first character that is no digit: "  -7x" reads as -7. Text without a number reads
// as 0, and one too large is held at the top of the range, so "99999999999" gives 2147483647.
TEST_F(EnvScriptTest, IntegersReadTheirDecimalPrefixAndReadsCreateNothing) {
  struct TCase {
    const char* value;
    i32 read;
  };
  const TCase cases[] = {
      {"12abc", 12}, {"abc", 0}, {"  -7x", -7}, {"+4", 4}, {"", 0}, {"-", 0}, {"99999999999", 2147483647},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.value);
    env.values = {{"/v", c.value}};
    Notes().clear();
    ASSERT_TRUE(Run("Note(EnvReadInt(\"/v\"));"));
    EXPECT_EQ(Notes(), (std::vector<std::string>{std::to_string(c.read)}));
  }
  env.Clear();
  Notes().clear();
  // A missing key reads as 0, as empty text or as a reference to handle 65535, depending on the
  // function.
  ASSERT_TRUE(Run("Note(EnvReadInt(\"/none\")); Note(EnvReadString(\"/none\")); NoteObj(EnvReadObj(\"/none\"));"));
  EXPECT_EQ(Notes(), (std::vector<std::string>{"0", "", "obj 65535"}));
  // Reading must not insert the key it looked for, because an added entry would show up in
  // listings and saves.
  EXPECT_TRUE(env.values.empty());
  // An empty value keeps its key.
  ASSERT_TRUE(Run("EnvWriteString(\"/e\", \"\"); EnvWriteInt(\"/n\", -12);"));
  EXPECT_EQ(env.values, (Entries{{"/e", ""}, {"/n", "-12"}}));
}

TEST_F(EnvScriptTest, ObjectsAreKeptByHandle) {
  // The object takes its handle in its constructor and frees it in its destructor, so the handle
  // stays valid for the whole test.
  CEnvTestObj live(-1, false);
  const std::string h = std::to_string(live.handle);
  ASSERT_TRUE(Run("EnvWriteObj(\"/o\", TestObj(" + h + ")); EnvWriteObj(\"/bad\", TestObj(65535));"));
  // Writing does not check the reference: handle 65535 is stored like a live one, and it is the
  // read that decides whether the handle still names an object.
  EXPECT_EQ(env.values, (Entries{{"/bad", "$$65535$$"}, {"/o", "$$" + h + "$$"}}));

  struct TCase {
    std::string value;
    THandle read;
  };
  // The value must begin with two dollars, then the number is read up to the first other
  // character, so a tail such as "junk" does no harm. Negative numbers, 70000 and handles with no
  // object behind them read as none. Handle 1234 is free because SetUp resets the table and this
  // test makes a single object.
  const TCase cases[] = {
      {"$$" + h + "$$", live.handle},   {"$$" + h, live.handle},  // the closing dollars may be missing
      {"$$" + h + "junk", live.handle}, {"$$65535$$", HANDLE_NONE}, {"$$70000$$", HANDLE_NONE}, {"$$-1$$", HANDLE_NONE},
      {"plain text", HANDLE_NONE},      {"$" + h, HANDLE_NONE},     {"$$1234$$", HANDLE_NONE},  // a free handle
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.value);
    env.values = {{"/o", c.value}};
    Notes().clear();
    ASSERT_TRUE(Run("NoteObj(EnvReadObj(\"/o\"));"));
    EXPECT_EQ(Notes(), (std::vector<std::string>{"obj " + std::to_string(c.read)}));
  }
}

// Owner keys are built from the map's name, "M1" here, and the owner. A settlement contributes its
// id; a building contributes its settlement's id and then its own handle. A player's number goes
// in unchecked, so -1 gives "/M1/Player-1/Neg". These keys are absolute, which is why the label
// "3" appears in none of them.
TEST_F(EnvScriptTest, SettlementBuildingAndPlayerKeys) {
  CEnvTestObj settlement(2, false);
  CEnvTestObj building(2, true);
  // A building with settlement id -1 belongs to no settlement, so the game's lookup refuses it
  // although the object itself is live.
  CEnvTestObj stray(-1, true);
  const std::string s = std::to_string(settlement.handle);
  const std::string b = std::to_string(building.handle);
  ASSERT_TRUE(Run("EnvWriteInt(TestSettlement(" + s +
                      "), \"Farm\", 3);"
                      "EnvWriteString(TestBuilding(" +
                      b +
                      "), \"Tag\", \"x\");"
                      "EnvWriteInt(5, \"Gold\", 9); EnvWriteInt(-1, \"Neg\", 1);",
                  "3"));
  EXPECT_EQ(env.values, (Entries{{"/M1/Player-1/Neg", "1"},
                                 {"/M1/Player5/Gold", "9"},
                                 {"/M1/Settlement2/Bld" + b + "/Tag", "x"},
                                 {"/M1/Settlement2/Farm", "3"}}));
  ASSERT_TRUE(Run("Note(EnvReadInt(TestSettlement(" + s + "), \"Farm\")); Note(EnvReadString(TestBuilding(" + b +
                  "), \"Tag\"));"));
  EXPECT_EQ(Notes(), (std::vector<std::string>{"3", "x"}));

  // Invalid owners: a report naming the parameter and the function, no
  // entry, the read's default.
  Notes().clear();
  // The entries are copied first, so the later comparison catches an added key as well as a
  // changed value.
  const Entries before = env.values;
  // Four ways to be invalid: a building passed as a settlement, a settlement passed as a building,
  // a building without a settlement, and a handle with no object. The script still runs to its
  // end, and the two reads give 0 and empty text.
  ASSERT_TRUE(Run("EnvWriteInt(TestSettlement(" + b + "), \"k\", 1); Note(EnvReadInt(TestBuilding(" + s +
                  "), \"k\")); EnvWriteString(TestBuilding(" + std::to_string(stray.handle) +
                  "), \"k\", \"v\"); Note(EnvReadString(TestSettlement(65535), \"Farm\"));"));
  EXPECT_EQ(env.values, before);
  EXPECT_EQ(Notes(), (std::vector<std::string>{"0", ""}));
  // One report for each refused call, in call order. For the text functions the reports say
  // EnvWriteStr and EnvReadStr, although scripts call them as EnvWriteString and EnvReadString.
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "Parameter #Settlement in function 'EnvWriteInt' is uninitialized or invalid object.",
                         "Parameter #Building in function 'EnvReadInt' is uninitialized or invalid object.",
                         "Parameter #Building in function 'EnvWriteStr' is uninitialized or invalid object.",
                         "Parameter #Settlement in function 'EnvReadStr' is uninitialized or invalid object.",
                     }));
}

TEST_F(EnvScriptTest, ListingsByPrefixAndBySearch) {
  // The entries are chosen to tell the two modes apart: "/ba/x" holds "a/x" in the middle of its
  // key, and "/B" holds it only in its value. A prefix listing of "/a/" must leave out both, while
  // a search for "a/x" must find both.
  env.values = {{"/a/x", "1"}, {"/B", "has a/x inside"}, {"/a/y", ""}, {"/\xC3\xA9", "e"}, {"/ba/x", "2"}};
  // Bytewise order: upper case before lower case, bytes above 0x7F last.
  EXPECT_EQ(EnvListText(env, "", ENV_LIST_PREFIX),
            "/B = \"has a/x inside\"\r\n/a/x = \"1\"\r\n/a/y = \"\"\r\n/ba/x = \"2\"\r\n/\xC3\xA9 = \"e\"\r\n");
  // A prefix lists keys that begin with it, not keys that merely contain it.
  EXPECT_EQ(EnvListText(env, "/a/", ENV_LIST_PREFIX), "/a/x = \"1\"\r\n/a/y = \"\"\r\n");
  // A search finds the value too.
  EXPECT_EQ(EnvListText(env, "a/x", ENV_LIST_CONTAINS), "/B = \"has a/x inside\"\r\n/a/x = \"1\"\r\n/ba/x = \"2\"\r\n");
  // The fake game's ShowListing returns 0 while its dialogs are off, which sends the listing to
  // the console. There each entry is printed by itself, without the line end that the listing text
  // has.
  ASSERT_TRUE(Run("EnvList(\"/a/\"); EnvFind(\"inside\");"));
  EXPECT_EQ(console.impl.lines, (std::vector<std::string>{"/a/x = \"1\"", "/a/y = \"\"", "/B = \"has a/x inside\""}));
}

// With a dialog to show them in, the listings wait in their script until
// the user answers, then close it and go on; an invalid settlement or a
// dialog that went ends the call at once.
TEST_F(EnvScriptTest, ListingsWaitInTheirDialogUntilTheUserAnswers) {
  // Each of the three listings matches exactly one entry, so the text shown tells which call
  // opened which dialog.
  env.values = {{"/a/x", "1"}, {"/B", "has a/x inside"}, {"/M1/Settlement2/Gold", "100"}};
  TEnvTestGame& dialogs = game.impl;
  dialogs.dialogs = true;
  CEnvTestObj settlement(2, false);
  const std::string text = "EnvList(\"/a/\"); Note(1); EnvList(TestSettlement(" + std::to_string(settlement.handle) +
                           "), \"\"); Note(2); EnvFind(\"inside\"); Note(3); EnvList(TestSettlement(65535), \"\"); Note(4);";
  CScriptSlices script(text);
  ASSERT_TRUE(script.Compiled());
  // The first slice opens dialog 1 and gives a sleep above 0, so the call is waiting; a result of
  // -1 would mean that the script had ended.
  EXPECT_GT(script.Slice(), 0);
  EXPECT_GT(script.Slice(), 0) << "it waits while the dialog has no answer";
  EXPECT_EQ(dialogs.shown, std::vector<std::string>{"/a/x = \"1\"\r\n"});
  EXPECT_TRUE(Notes().empty());
  EXPECT_TRUE(dialogs.closed.empty());
  // Setting the flag plays the user's answer. The next slice then closes dialog 1, runs Note(1)
  // and goes straight on to open dialog 2, all before it waits again.
  dialogs.open[1] = true;
  EXPECT_GT(script.Slice(), 0);
  EXPECT_EQ(dialogs.closed, std::vector<u32>{1});
  EXPECT_EQ(Notes(), std::vector<std::string>{"1"});
  ASSERT_EQ(dialogs.shown.size(), 2u);
  EXPECT_EQ(dialogs.shown[1], "/M1/Settlement2/Gold = \"100\"\r\n");
  // The dialog went (the game ended it): the call is over.
  dialogs.open.erase(2);
  // The fake reports an unknown id as answered, so the script does not wait forever on dialog 2;
  // it notes 2 and opens dialog 3.
  EXPECT_GT(script.Slice(), 0);
  EXPECT_EQ(Notes(), (std::vector<std::string>{"1", "2"}));
  ASSERT_EQ(dialogs.shown.size(), 3u);
  EXPECT_EQ(dialogs.shown[2], "/B = \"has a/x inside\"\r\n");
  dialogs.open[3] = true;
  EXPECT_EQ(script.Slice(), -1) << "an invalid settlement shows nothing and returns at once";
  EXPECT_EQ(Notes(), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(dialogs.shown.size(), 3u);
  // Dialog 2 is in the list too: the call asks to close its dialog even when that one has gone, so
  // CloseListing must accept an id that is no longer open.
  EXPECT_EQ(dialogs.closed, (std::vector<u32>{1, 2, 3})) << "closing a dialog that went does nothing";
  EXPECT_TRUE(console.impl.lines.empty());
  EXPECT_EQ(reports,
            std::vector<std::string>{"Parameter #Settlement in function 'EnvList' is uninitialized or invalid object."});
}

// A thread that goes while its listing waits (killed, its object deleted, or
// its interpreter given another script) closes the dialog; other threads'
// dialogs stay.
TEST_F(EnvScriptTest, AListingsDialogGoesWithItsThread) {
  TEnvTestGame& dialogs = game.impl;
  dialogs.dialogs = true;
  // The environment has no entries here, so the search finds nothing; a dialog opens and is waited
  // for all the same.
  TScriptBlock* block = ScriptCompile("EnvFind(\"x\"); Note(1);", "void", nullptr);
  TScriptBlock* other = ScriptCompile("Note(2);", "void", nullptr);
  ASSERT_NE(block, nullptr);
  ASSERT_NE(other, nullptr);
  for (const bool rebind : {false, true}) {
    SCOPED_TRACE(rebind ? "rebound" : "destroyed");
    dialogs.closed.clear();
    // Both interpreters run the same block, yet each waits for its own dialog. The waiting one is
    // held by a pointer so that it can be destroyed while the bystander lives on.
    auto waiting = std::make_unique<CInterpreter>(g_ScriptVM, block, std::span<const TScriptArg>());
    CInterpreter bystander(g_ScriptVM, block, {});
    i32 sleep = 0;
    waiting->Run(SCRIPT_SYNC_BUDGET, &sleep, nullptr);
    bystander.Run(SCRIPT_SYNC_BUDGET, &sleep, nullptr);
    ASSERT_EQ(dialogs.open.size(), 2u);
    // The open dialogs are ordered by id and the waiting thread ran first, so the first entry is
    // its own: id 1 in the first round and id 3 in the second, since ids are not reused.
    const u32 mine = dialogs.open.begin()->first;
    if (rebind) {
      // Binding another block abandons the call that was waiting, so it must close the dialog just
      // as destroying the interpreter does.
      waiting->BindBlock(other, false);
    } else {
      waiting.reset();
    }
    EXPECT_EQ(dialogs.closed, std::vector<u32>{mine});
    EXPECT_EQ(dialogs.open.size(), 1u) << "the other thread's dialog stays";
    // With the other dialog gone, the first entry is now the bystander's. Answering it proves that
    // its wait still works.
    dialogs.open.begin()->second = true;
    bystander.Run(SCRIPT_SYNC_BUDGET, &sleep, nullptr);
    EXPECT_EQ(bystander.GetEndState(), SCRIPT_FINISHED);
    EXPECT_TRUE(dialogs.open.empty());
  }
  // One note per round, from the bystander. The abandoned thread never gets past its listing, and
  // the other block is bound but not run, so no "2" appears.
  EXPECT_EQ(Notes(), (std::vector<std::string>{"1", "1"}));
  // The blocks are freed after the loop, when the interpreters that used them are gone.
  ScriptBlockFree(other);
  ScriptBlockFree(block);
}

TEST_F(EnvScriptTest, ClearAndExport) {
  env.values = {{"/a", "1"}, {"/b", "two"}};
  dir.Write("old.txt", "kept");
  // The order in the script matters: the full export comes before the clear and the empty one
  // after it. Exporting no entries still makes a file, and an export into a missing folder fails
  // without ending the script.
  ASSERT_TRUE(
      Run("EnvExport(\"full.txt\"); _ClearEnv(); Note(EnvReadInt(\"/a\")); EnvExport(\"empty.txt\");"
          "EnvExport(\"no/such/folder/x.txt\");"));
  EXPECT_EQ(dir.Read("full.txt"), "/a = \"1\"\r\n/b = \"two\"\r\n");
  EXPECT_EQ(dir.Read("empty.txt"), "");
  EXPECT_TRUE(env.values.empty());
  EXPECT_EQ(Notes(), (std::vector<std::string>{"0"}));
  // Scripts write below the program's folder only.
  env.values = {{"/a", "1"}};
  // The absolute path names the file written above, so its unchanged text proves that the export
  // was refused even though the target exists.
  ASSERT_TRUE(Run("EnvExport(\"" + dir.Path() + "/old.txt\"); EnvExport(\"../old.txt\");"));
  EXPECT_EQ(dir.Read("old.txt"), "kept");
}

// An export that breaks off halfway must not destroy the file it was to replace.
TEST_F(EnvScriptTest, AnExportThatFailsKeepsTheFormerFile) {
  dir.Write("out/list.txt", "former");
  CFailingFileService* failing = CFailingFileService::Register("out");
  ASSERT_NE(failing, nullptr);
  env.values = {{"/a", "a value longer than the budget"}};
  // With a budget of 8, the 39 characters of the listing cannot be written whole, so the write
  // fails after it has begun.
  failing->SetBudget(8);
  ASSERT_TRUE(Run("EnvExport(\"out/list.txt\");"));
  EXPECT_EQ(dir.Read("out/list.txt"), "former");
  // The second export is the same call without the limit, which shows that the budget alone
  // stopped the first and that a failure does not block later exports.
  failing->SetBudget(CFailingFileService::UNLIMITED);
  ASSERT_TRUE(Run("EnvExport(\"out/list.txt\");"));
  EXPECT_EQ(dir.Read("out/list.txt"), "/a = \"a value longer than the budget\"\r\n");
}

// A command's parameter is a list read in groups of three: an action, a name and a value. The Name
// actions store "researched" and ignore the third item, while the Sets actions store the value
// given. Actions ending in Set belong to settlements and those ending in Plr to players.
TEST_F(EnvScriptTest, UpgradeListsSetSettlementAndPlayerKeys) {
  CEnvTestObj settlement(2, false);
  const std::string s = std::to_string(settlement.handle);
  // "Farming" also has spaces and a doubled comma, which must not shift the groups. "Mixed" meets
  // a player action after A, so B and C are not set; "Smithing" meets a settlement action after
  // Level, so Z and After are not set. "NotResearch" has a method that is neither build nor
  // research.
  game.impl.commands = {
      {"Farming", "NameSet, Farm , any,,SetsSet,Gold,100", "build"},
      {"Mixed", "SetsSet,A,1,NamePlr,B,2,SetsSet,C,3", "build"},
      {"Smithing", "NamePlr,Iron,x,SetsPlr,Level,2,NameSet,Z,z,SetsPlr,After,1", "research"},
      {"NotResearch", "NamePlr,Iron,x", "train"},
  };
  // Of these calls only the first succeeds entirely. The others stop partway or store nothing,
  // each with one report, and the script goes on to the next call.
  ASSERT_TRUE(
      Run("RegisterSettlementUpgrade(TestSettlement(" + s +
          "), \"Farming\");"
          "RegisterSettlementUpgrade(TestSettlement(" +
          s +
          "), \"Mixed\");"
          "RegisterPlayerUpgrade(4, \"Smithing\"); RegisterPlayerUpgrade(5, \"NotResearch\");"
          "RegisterPlayerUpgrade(6, \"Missing\"); RegisterSettlementUpgrade(TestSettlement(65535), \"Farming\");"));
  // Entries set before a stop remain.
  EXPECT_EQ(env.values, (Entries{{"/M1/Player4/Iron", "researched"},
                                 {"/M1/Player4/Level", "2"},
                                 {"/M1/Settlement2/A", "1"},
                                 {"/M1/Settlement2/Farm", "researched"},
                                 {"/M1/Settlement2/Gold", "100"}}));
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "Mixed is not settlement upgrade",
                         "Smithing is not player upgrade",
                         "NotResearch is not upgrade command",
                         "No such upgrade Missing",
                         "Parameter #Settlement in function 'RegisterSettlementUpgrade' is uninitialized or invalid "
                         "object.",
                     }));
}

// The report's text is global, so it is reset before the checks, and again at the end to leave
// nothing behind for other tests.
TEST(EnvCrashReport, TheDumpListsEveryEntry) {
  CrashReportReset();
  EnvDump();
  EXPECT_STREQ(CrashReportText(), "") << "no environment, no section";
  CVXEnvironment env;
  env.values = {{"/a", "1"}, {"/b", ""}};
  g_Environment = &env;
  EnvCrashSection(nullptr);
  // The global points at a local object here, so it is cleared before that object goes out of
  // scope.
  g_Environment = nullptr;
  EXPECT_STREQ(CrashReportText(), "\r\n--------[ Script environment ]--------\r\n/a = \"1\"\r\n/b = \"\"\r\n");
  CrashReportReset();
}

// The position is advanced by each call and becomes -1 when the text is used up. A walk over "a,b"
// therefore gives "a", "b" and then one empty item, and a caller has to expect that last one.
TEST(EnvListItems, CommasSeparateTrimmedItems) {
  struct TCase {
    const char* list;
    std::vector<std::string> items;  // until the position becomes -1
  };
  // Commas in a row count as one separator, so "a,,,b" has no empty item in the middle. A space
  // between commas is an item, though, and trimming makes it empty: "a, ,b" gives "a", "", "b" and
  // the closing empty item.
  const TCase cases[] = {
      {"a,b,c", {"a", "b", "c", ""}}, {" a , b ", {"a", "b", ""}}, {"a,,,b", {"a", "b", ""}}, {",,,", {""}}, {"", {""}},
      {"a, ,b", {"a", "", "b", ""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.list);
    std::vector<std::string> items;
    // The walk starts at 0 and is cut off at ten items, so a position that never became -1 would
    // fail the comparison instead of hanging the test.
    i32 position = 0;
    while (position != -1 && items.size() < 10) items.push_back(NextListItem(c.list, position));
    EXPECT_EQ(items, c.items);
  }
  // A position beyond the text, 50 in a text of three characters, gives an empty item and ends the
  // walk.
  i32 past = 50;
  EXPECT_EQ(NextListItem("a,b", past), "");
  EXPECT_EQ(past, -1);
}

TEST(EnvPersist, SaveLoadSaveIsByteIdentical) {
  CVXEnvironment env;
  // The key with a zero byte is built with an explicit length of 4, since a plain literal would
  // end at that byte. Strings are saved by length, so the byte has to survive.
  env.values = {{"/a", "1"}, {"/empty", ""}, {"rel", "$$12$$"}, {std::string("/z\0z", 4), "b\0c"}};
  const Bytes saved = PersistSave(env);
  CVXEnvironment loaded;
  // An entry that is not in the stream must be gone afterwards: loading replaces the store and
  // does not merge into it.
  loaded.values = {{"/old", "gone"}};
  ASSERT_EQ(PersistLoad(loaded, saved), nullptr);
  EXPECT_EQ(loaded.values, env.values);
  EXPECT_EQ(PersistSave(loaded), saved);

  // The layout: count, then key and value strings in key order.
  CVXEnvironment one;
  one.values = {{"k", "v"}};
  // All numbers are 32 bits wide with the low byte first: a count of 1, a length of 1 and 'k',
  // then a length of 1 and 'v', 14 bytes in all.
  EXPECT_EQ(PersistSave(one), (Bytes{1, 0, 0, 0, 1, 0, 0, 0, 'k', 1, 0, 0, 0, 'v'}));
  // A key twice keeps its later value.
  CVXEnvironment twice;
  ASSERT_EQ(PersistLoad(twice, Bytes{2, 0, 0, 0, 1, 0, 0, 0, 'k', 1, 0, 0, 0, '1', 1, 0, 0, 0, 'k', 1, 0, 0, 0, '2'}),
            nullptr);
  EXPECT_EQ(twice.values, (Entries{{"k", "2"}}));
}

TEST(EnvPersist, DamagedStreamsAreRefused) {
  CVXEnvironment env;
  env.values = {{"/a", "1"}, {"/b", "2"}};
  const Bytes saved = PersistSave(env);
  struct TCase {
    const char* what;
    Bytes bytes;
  };
  // The cut stream announces a last value of one byte that is no longer there. Four bytes of 0xFF
  // are -1 as a signed count. 0x0FFFFFFF announces 268435455 entries with four bytes left, and
  // 0x7FFFFFFF is a string length with a single byte behind it.
  const TCase cases[] = {
      {"cut in the last value", Bytes(saved.begin(), saved.end() - 1)},
      {"no count", Bytes{1, 0}},
      {"negative count", Bytes{0xFF, 0xFF, 0xFF, 0xFF}},
      {"a count the bytes cannot hold", Bytes{0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0}},
      {"a length past the end", Bytes{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'k'}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    CVXEnvironment loaded;
    // A load reports failure by returning a message, so anything but null means that the stream
    // was refused.
    EXPECT_NE(PersistLoad(loaded, c.bytes), nullptr);
  }
}

using EnvFileTest = FileSystemTest;

TEST_F(EnvFileTest, InitialEnvironmentOfAGameFolder) {
  TempDir dir;
  CVXEnvironment written;
  written.values = {{"/start", "1"}};
  const Bytes bytes = PersistSave(written);
  dir.Write("good.42", std::string(bytes.begin(), bytes.end()));
  // Two bytes less takes away the value "1" and the last byte of its length, so the damage shows
  // only at the end of the entry.
  dir.Write("cut.42", std::string(bytes.begin(), bytes.end() - 2));

  CVXEnvironment env;
  env.values = {{"/left", "over"}};
  // A game folder need not have the file: a missing one is no error, but the entries left from
  // before must still go.
  EXPECT_EQ(env.LoadInitial((dir / "missing.42").c_str()), nullptr);
  EXPECT_TRUE(env.values.empty());

  EXPECT_EQ(env.LoadInitial((dir / "good.42").c_str()), nullptr);
  EXPECT_EQ(env.values, written.values);

  EXPECT_NE(env.LoadInitial((dir / "cut.42").c_str()), nullptr);
  // After a damaged file the store is empty; it keeps neither the entries of the good file nor
  // part of the cut one.
  EXPECT_TRUE(env.values.empty());
}

}  // namespace
}  // namespace env_test
