// The developer's key bindings: the key names of data/scdebug.xml, replaced
// bindings, statements from files, watches on script classes, and bound
// statements run at once or, when they wait, as a thread of the map.

#include "game/services/DebugBindings.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/services/ConsoleBindings.h"
#include "game/services/GameRequests.h"
#include "tests/game/services/EnvScriptFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TempDir.h"
#include "zovm/file/CBufFile.h"

namespace env_test {
namespace {

// Loads key bindings and class watches from XML, presses keys by passing their codes to
// RunKeyBoundScript, and reads the effects from the notes, the console lines or the map's thread
// record. The fixture sets up the timers, a script class registry and one class named Unit behind
// the game's global pointers. Tests whose statements wait also create a map on the timers' sync
// manager and make it the current one. Bindings are global too, so they are cleared before and
// after each test.
class DebugBindingsTest : public EnvScriptTest {
 public:
  void SetUp() override {
    EnvScriptTest::SetUp();
    ClearDebugBindings();
    const TClassRegistrar registrars[] = {&RegisterWorldClasses};
    CreateClassRegistry(registrars);
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    classes = std::make_unique<CVXSCRegistry>();
    g_SCRegistry = classes.get();
    auto unit = std::make_unique<CVXScriptClass>();
    unit->name = "Unit";
    // The registry owns the class from here on; this plain pointer is good until the registry is
    // destroyed in TearDown.
    unitClass = &classes->AddClass(std::move(unit));
  }
  void TearDown() override {
    // Each global pointer is cleared before its object goes. The map was built on the timers' sync
    // manager, so it has to go before the timers.
    g_CurrentMap = nullptr;
    map.reset();
    ClearDebugBindings();
    g_SCRegistry = nullptr;
    classes.reset();
    g_GameTimers = nullptr;
    timers.reset();
    DestroyClassRegistry();
    EnvScriptTest::TearDown();
  }
  // Loads the file's text from a fresh folder.
  TErrorId Load(const std::string& xml) {
    dir.Write("scdebug.xml", xml);
    return LoadDebugBindings((dir / "scdebug.xml").c_str());
  }

  // Its address is handed to the timers. Members are destroyed in reverse order, so it is declared
  // first to outlive them.
  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers;
  std::unique_ptr<CVXSCRegistry> classes;
  CVXScriptClass* unitClass = nullptr;
  std::unique_ptr<CVXMap> map;
};

TEST_F(DebugBindingsTest, KeyNamesBindTheirCodes) {
  struct TCase {
    const char* name;
    u16 code;
  };
  // Function keys count up from 0x70, so F5 is 0x70 + 4 = 0x74 and F12 is 0x7B, where the row
  // ends. Names are matched with their case. A code of 0 marks a name that binds nothing, although
  // the file still loads without an error.
  const TCase cases[] = {
      {"F1", 0x70},  {"F5", 0x74},  {"F9", 0x78},  {"F12", 0x7B}, {"Pause", 0x13}, {"Add", 0x6B},
      {"Sub", 0x6D}, {"Mul", 0x6A}, {"Del", 0x2E}, {"Ins", 0x2D}, {"D", 0x44},     {"Backspace", 0x08},
      {"Tab", 0x09}, {"f5", 0},     {"F13", 0},    {"d", 0},      {"Esc", 0},      {"", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole table is compared for each name, so the last name's binding must not remain.
    ClearDebugBindings();
    ASSERT_EQ(Load(std::string("<bindings><key id=\"") + c.name + "\" script=\"Note(1);\"/></bindings>"), nullptr);
    if (c.code) {
      EXPECT_EQ(DebugKeyBindings(), (std::map<u16, std::string>{{c.code, "Note(1);"}}));
    } else {
      EXPECT_TRUE(DebugKeyBindings().empty());
    }
  }
}

TEST_F(DebugBindingsTest, LaterBindingsReplaceAndFilesReplaceTheScript) {
  dir.Write("save.txt", "Note(\"from file\");");
  // F5 is bound twice and the later one wins. A readable file beats the script attribute, whatever
  // the attribute order, while a missing file falls back to the script. Keys inside a group count,
  // and elements other than key bind nothing.
  ASSERT_EQ(Load("<Bindings>"
                 "<key id=\"F5\" script=\"Note(1);\"/>"
                 "<KEY ID=\"F5\" Script=\"Note(2);\"/>"
                 "<key script=\"Note(3);\" file=\"" +
                 dir / "save.txt" +
                 "\" id=\"F9\"/>"
                 "<key id=\"F8\" script=\"Note(4);\" file=\"" +
                 dir / "missing.txt" +
                 "\"/>"
                 "<group><key id=\"Tab\" script=\"Note(5);\"/></group>"
                 "<other id=\"F1\" script=\"Note(6);\"/>"
                 "</Bindings>"),
            nullptr);
  EXPECT_EQ(DebugKeyBindings(),
            (std::map<u16, std::string>{
                {0x09, "Note(5);"}, {0x74, "Note(2);"}, {0x77, "Note(4);"}, {0x78, "Note(\"from file\");"}}));
  // A file broken half way keeps what came before; a missing one changes nothing.
  EXPECT_NE(Load("<b><key id=\"F1\" script=\"Note(7);\"/><key id=\"F2\""), nullptr);
  EXPECT_EQ(DebugKeyBindings().count(0x70), 1u);
  // A copy, so that the comparison after the failed load is not the table against itself.
  const auto before = DebugKeyBindings();
  EXPECT_NE(LoadDebugBindings((dir / "none.xml").c_str()), nullptr);
  EXPECT_EQ(DebugKeyBindings(), before);
}

// The reader sizes its read buffer by what is left of the file: documents
// around and past one buffer (32 KiB), read from a file standing past a
// header, end the same way whatever their length.
TEST_F(DebugBindingsTest, DocumentsOfEveryLengthReadFromWhereTheFileStands) {
  const std::string header = "HEADER";
  const std::string key = "<key id=\"F5\" script=\"Note(1);\"/>";
  // The lengths are an empty document, a short one, one byte either side of 32768 and exactly
  // that, and three full buffers.
  for (const u32 length : {0u, 60u, 0x7FFFu, 0x8000u, 0x8001u, 0x18000u}) {
    SCOPED_TRACE(length);
    // "<b>", a comment padding the document to length, the key, "</b>".
    const size_t fixed = 3 + 7 + key.size() + 4;
    // The key takes 32 characters, so fixed is 46 and a length of 60 gets 14 characters of
    // padding. The test against fixed keeps length 0 from wrapping round to a huge unsigned
    // number.
    const std::string padding(length > fixed ? length - fixed : 0, 'x');
    const std::string document = length ? "<b><!--" + padding + "-->" + key + "</b>" : "";
    // The second round cuts the document in half. The key stands at the end, so it is incomplete
    // or absent there and nothing may be bound.
    for (const bool whole : {true, false}) {
      ClearDebugBindings();
      std::string bytes = header + (whole ? document : document.substr(0, document.size() / 2));
      CBufFile file(reinterpret_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()));
      std::string skipped(header.size(), '\0');
      u32 done = 0;
      // Reading the header moves the file's position; the reader must start from there and count
      // just the bytes still left.
      ASSERT_EQ(file.Read(skipped.data(), static_cast<u32>(skipped.size()), &done), nullptr);
      ASSERT_EQ(skipped, header);
      const TErrorId error = ReadDebugBindings(file);
      EXPECT_EQ(error == nullptr, whole && length > 0);
      EXPECT_EQ(DebugKeyBindings().count(0x74), error ? 0u : 1u);
    }
  }
}

TEST_F(DebugBindingsTest, BoundStatementsRunOnTheirKey) {
  // The broken statement on F6 does not fail the load, because a key's text is compiled when the
  // key is pressed.
  ASSERT_EQ(Load("<b><key id=\"F5\" script=\"Note(5);\"/><key id=\"F6\" script=\"Note(;\"/></b>"), nullptr);
  RunKeyBoundScript(0x74);
  RunKeyBoundScript(0x74);  // compiled anew each time
  RunKeyBoundScript(0x78);  // unbound
  RunKeyBoundScript(0x75);
  EXPECT_EQ(Notes(), (std::vector<std::string>{"5", "5"}));
  // The broken statement reports its own text on the console, while the unbound key passes without
  // a line.
  EXPECT_EQ(console.impl.lines, (std::vector<std::string>{"error in key-bound script: 'Note(;'"}));
}

TEST_F(DebugBindingsTest, AWaitingStatementRunsAsMapThreadEight) {
  map = std::make_unique<CVXMap>(2048, 0, &timers->syncManager);
  g_CurrentMap = map.get();
  // The Sleep is what makes this a waiting statement. Even Note(1), which stands before it, runs
  // on the map thread and not inside the key handler.
  ASSERT_EQ(Load("<b><key id=\"F5\" script=\"Note(1); Sleep(500); Note(2);\"/></b>"), nullptr);
  RunKeyBoundScript(0x74);
  // The key handler comes back before the statement ends.
  EXPECT_TRUE(Notes().empty());
  const TScriptThreadRecord* record = map->GetThreadData(KEY_SCRIPT_THREAD_SLOT);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->interval, KEY_SCRIPT_INTERVAL);
  // Time moves in steps of 50 and stops once both notes are there. The limit of 1000 leaves room
  // for the sleep of 500 and ends the loop if the second note does not come.
  for (u32 t = 0; t <= 1000 && Notes().size() < 2; t += 50) (void)timers->syncManager.AdvanceTo(t);
  EXPECT_EQ(Notes(), (std::vector<std::string>{"1", "2"}));
}

TEST_F(DebugBindingsTest, WatchesInstallIntoAClassValueSlot) {
  // Cleared first, so that the 0x10 expected below must come from installing the watch.
  unitClass->interfaceFlags = 0;
  // Unlike a key's statement, a watch is compiled while the file loads, so the slot holds a script
  // at once.
  ASSERT_EQ(Load("<b><watch class=\"Unit\" slot=\"2\" script=\"return &quot;w&quot;;\"/></b>"), nullptr);
  const TClassValue& value = unitClass->values[2];
  EXPECT_NE(value.script, nullptr);
  EXPECT_EQ(value.state, 2u);
  EXPECT_EQ(static_cast<u32>(value.flags), 0x80000000u);
  EXPECT_EQ(unitClass->interfaceFlags, 0x10);

  // Unusable watches change no class.
  struct TCase {
    const char* what;
    const char* element;
  };
  // A missing slot attribute is not taken as slot 0. Each of these watches is dropped, but the
  // load still succeeds.
  const TCase cases[] = {
      {"slot 4", "<watch class=\"Unit\" slot=\"4\" script=\"return &quot;x&quot;;\"/>"},
      {"slot -1", "<watch class=\"Unit\" slot=\"-1\" script=\"return &quot;x&quot;;\"/>"},
      {"no slot", "<watch class=\"Unit\" script=\"return &quot;x&quot;;\"/>"},
      {"an unknown class", "<watch class=\"Nobody\" slot=\"1\" script=\"return &quot;x&quot;;\"/>"},
      {"a script that does not compile", "<watch class=\"Unit\" slot=\"1\" script=\"return (;\"/>"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Load(std::string("<b>") + c.element + "</b>"), nullptr);
    // All slots are checked each round: slot 2 keeps the watch from the first load, and the others
    // must stay empty.
    for (size_t slot = 0; slot < CLASS_VALUES; ++slot) {
      EXPECT_EQ(unitClass->values[slot].script != nullptr, slot == 2) << slot;
    }
  }
}

struct TKeysTestGame : IVXConsoleGame {
  // 3723000 ms is 1 hour (3600000), 2 minutes (120000) and 3 seconds (3000), which the F11 key
  // prints as 1:02:03.
  u32 GameTimeMs() override { return 3723000; }
  void ExploreAll() override { ++explored; }
  bool IsNetworkGame() override { return network; }
  bool network = false;
  i32 explored = 0;
};

// The shipped file: its keys print the time, uncover the map, switch the
// blocked-cell picture and wait as a thread of the map; its watch fills the
// chieftain's slot 1.
TEST_F(DebugBindingsTest, TheShippedKeysAndWatchWork) {
  TServiceScope<IVXConsoleGame, TKeysTestGame> keysGame{g_ConsoleGame};
  // The class must be registered before the file loads, since a watch on an unknown class is
  // dropped.
  auto hero = std::make_unique<CVXScriptClass>();
  hero->name = "GaulHero";
  CVXScriptClass& chieftain = classes->AddClass(std::move(hero));
  map = std::make_unique<CVXMap>(2048, 0, &timers->syncManager);
  g_CurrentMap = map.get();
  ASSERT_EQ(LoadDebugBindings((SourceDir() + "/content/packs/data/data/scdebug.xml").c_str()), nullptr);
  for (const char* key : {"F11", "Sub", "Mul", "Add", "Backspace"}) EXPECT_EQ(DebugKeyBindings().count(DebugKeyCode(key)), 1u) << key;
  EXPECT_EQ(chieftain.values[1].state, 2u);
  EXPECT_NE(chieftain.values[1].script, nullptr);

  RunKeyBoundScript(DebugKeyCode("F11"));
  EXPECT_EQ(console.impl.lines, (std::vector<std::string>{"1:02:03"}));
  RunKeyBoundScript(DebugKeyCode("Sub"));
  EXPECT_EQ(keysGame.impl.explored, 1);
  RunKeyBoundScript(DebugKeyCode("Add"));
  // The statement on Add waits, so pressing it leaves a thread record in the map's slot instead of
  // an immediate result.
  EXPECT_NE(map->GetThreadData(KEY_SCRIPT_THREAD_SLOT), nullptr);
  EXPECT_EQ(console.impl.lines.size(), 1u);  // nothing before the thread runs
}

// On the machines of a network game a bound statement would change one
// machine's game alone: nothing runs, waiting or not.
TEST_F(DebugBindingsTest, NetworkGamesRunNoBoundStatement) {
  TServiceScope<IVXConsoleGame, TKeysTestGame> keysGame{g_ConsoleGame};
  keysGame.impl.network = true;
  map = std::make_unique<CVXMap>(2048, 0, &timers->syncManager);
  g_CurrentMap = map.get();
  // One statement that runs at once, one that waits and one that does not compile. The last must
  // not even print its error, so the console has to stay empty.
  ASSERT_EQ(Load("<b><key id=\"F12\" script=\"ExploreAll(); Note(1);\"/>"
                 "<key id=\"Add\" script=\"Sleep(10); Note(2);\"/><key id=\"F6\" script=\"Note(;\"/></b>"),
            nullptr);
  for (const char* key : {"F12", "Add", "F6"}) RunKeyBoundScript(DebugKeyCode(key));
  EXPECT_EQ(keysGame.impl.explored, 0);
  EXPECT_TRUE(Notes().empty());
  EXPECT_TRUE(console.impl.lines.empty());
  EXPECT_EQ(map->GetThreadData(KEY_SCRIPT_THREAD_SLOT), nullptr);
  // The same bindings are used without loading again. That F12 now works shows that the network
  // flag held it back, not a lost binding.
  keysGame.impl.network = false;
  RunKeyBoundScript(DebugKeyCode("F12"));
  EXPECT_EQ(keysGame.impl.explored, 1);
  EXPECT_EQ(Notes(), (std::vector<std::string>{"1"}));
}

}  // namespace
}  // namespace env_test
