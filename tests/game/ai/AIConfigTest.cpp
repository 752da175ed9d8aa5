// The line check of "ai.ini" files and the areas' explored and revealed
// flags as the game's settings decide them.

#include <string>
#include <vector>

#include "engine/world/CVXExploration.h"
#include "tests/game/ai/AIFixture.h"

namespace ai_test {
namespace {

TEST_F(AITest, TheLineCheckNamesEachDamagedLine) {
  struct Case {
    const char* what;
    const char* text;
    u32 line;  // 0: no fault
    const char* part;
  } const cases[] = {
      {"a clean file", "; c\n[Vars.All]\nA=1\n\n[Scripts]\nMain.vs=void\n", 0, ""},
      {"CR LF line ends", "[Vars.All]\r\nA=0x10\r\n", 0, ""},
      {"a comment after a value", "[Vars.All]\nA=5 ; five\n", 0, ""},
      {"a key before any section", "A=1\n", 1, "before any section"},
      {"no '='", "[Vars.All]\nA 1\n", 2, "neither a section"},
      {"an unclosed section (its keys then stand outside)", "[Vars.All\nA=1\n", 1, "closing ']'"},
      {"a value that is no integer", "[Vars.Hard]\nA=1x\n", 2, "not an integer"},
      {"an empty value of a variable", "[Vars.Easy]\nA=\n", 2, "not an integer"},
      {"a name scripts cannot use", "[SquadStates]\n9A=\n", 2, "no name a script can use"},
      {"a script that leaves its folder", "[Scripts]\n../x.vs=void\n", 2, "leaves its folder"},
      {"an absolute script", "[Scripts]\n/x.vs=void\n", 2, "leaves its folder"},
      {"a signature that does not parse", "[Scripts]\nx.vs=void, Nothing n\n", 2, "does not parse"},
      {"a signature of the AI's types", "[Scripts]\nx.vs=void, SquadList l, GAIKA g\n", 0, ""},
      {"a value without a key", "[Vars.All]\n=3\n", 2, "without a key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TAIFault> faults;
    const std::string text = c.text;
    CheckAIIniText("f.ini", text.data(), static_cast<u32>(text.size()), &g_ScriptVM, faults);
    if (c.line == 0) {
      // The streamed message is evaluated only when the expectation fails, so front() is not
      // called on an empty list.
      EXPECT_TRUE(faults.empty()) << faults.front().message;
      continue;
    }
    // Ends the test on an empty list, since faults[0] is read next.
    ASSERT_FALSE(faults.empty());
    EXPECT_EQ(faults[0].file, "f.ini");
    EXPECT_EQ(faults[0].line, c.line);
    EXPECT_NE(faults[0].message.find(c.part), std::string::npos) << faults[0].message;
  }
}

TEST_F(AITest, ProfileNamesAreOnePlainFolderName) {
  // The length limit lies between the last two rows: 63 characters pass, 64 do not. A separator, a
  // colon or a line break inside a name refuses it.
  struct Case {
    std::string name;
    bool safe;
  } const cases[] = {{"DEFAULT", true}, {"_TEUTON", true}, {"", false},     {".", false},
                     {"..", false},     {"A/B", false},    {"A\\B", false}, {"C:", false},
                     {"A\nB", false},   {std::string(63, 'A'), true}, {std::string(64, 'A'), false}};
  for (const Case& c : cases) EXPECT_EQ(IsSafeAIProfileName(c.name), c.safe) << c.name;
}

// An area is explored through its own flag or through a wholly explored map. Under fog, a wholly
// explored map does not make it revealed; without fog, revealed equals explored, so the revealed
// flag alone gives neither.
TEST_F(AITest, ExploredAndRevealedFollowTheGameSettings) {
  struct Case {
    const char* what;
    i32 fog;
    bool allExplored;
    u16 flags;
    bool explored;
    bool revealed;
  } const cases[] = {
      {"fog, nothing known", 1, false, 0, false, false},
      {"fog, explored only", 1, false, LAIKA_EXPLORED, true, false},
      {"fog, revealed", 1, false, LAIKA_EXPLORED | LAIKA_REVEALED, true, true},
      {"fog, all explored: still hidden", 1, true, 0, true, false},
      {"no fog: revealed as explored", 0, false, LAIKA_EXPLORED, true, true},
      {"no fog, all explored", 0, true, 0, true, true},
      {"no fog, the revealed flag alone", 0, false, LAIKA_REVEALED, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_GameSettings->fogofwar = c.fog;
    // Each row needs a new map, or ExploreAll would carry over into the next. The assignment
    // destroys the previous map, so g_CurrentMap must be set again before anything uses it.
    map = std::make_unique<CVXMap>(2048);
    g_CurrentMap = map.get();
    if (c.allExplored) map->GetExploration().ExploreAll();
    LAIKA l;
    l.flags = c.flags;
    EXPECT_EQ(l.IsExplored(), c.explored);
    EXPECT_EQ(l.IsRevealed(), c.revealed);
  }
}

}  // namespace
}  // namespace ai_test
