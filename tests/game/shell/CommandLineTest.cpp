/*
 * Checks how the program's argument text becomes start options. ParseCommandLine reads two kinds
 * of text: the words for the start mode, player name and addresses, which follow a strict grammar
 * and stop counting where the text leaves it, and the switches, which are found wherever they
 * stand. A switch value that cannot be used sets a message in the options' error field.
 * ArgumentText prepares the input by joining argv into one text with quotes where needed, and one
 * test feeds its result back to the parser.
 */
#include "game/shell/CommandLine.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Packs the first number into the highest byte, so Ip(10, 0, 0, 5) is 0x0A000005. Each part must
// stay below 256, or it would run into its neighbour.
constexpr u32 Ip(u32 a, u32 b, u32 c, u32 d) { return a << 24 | b << 16 | c << 8 | d; }

TEST(ParseCommandLine, FollowsTheGrammarAndStopsWhereTextLeavesIt) {
  struct Case {
    const char* name;
    const char* text;
    i32 mode;
    std::string playerName;
    i32 role;
    std::vector<u32> addresses;
    // A host's count is one more than the addresses read: two give 3, and a list that stops after
    // its first gives 2. Joining gives exactly 1.
    u32 count;
  };
  const Case cases[] = {
      {"empty", "", START_FRONT_END, "", NET_ROLE_NONE, {}, 0},
      {"blanks only", "  \t ", START_FRONT_END, "", NET_ROLE_NONE, {}, 0},
      {"edit", "-edit", START_EDITOR, "", NET_ROLE_NONE, {}, 0},
      {"edit in capitals, rest ignored", "  -EDIT -join 1.2.3.4", START_EDITOR, "", NET_ROLE_NONE, {}, 0},
      {"edit glued to more text", "-editor", START_FRONT_END, "", NET_ROLE_NONE, {}, 0},
      {"edit not first", "-name \"A\" -edit", START_FRONT_END, "A", NET_ROLE_NONE, {}, 0},
      {"name and join", "-name \"Ann Lee\" -join 10.0.0.5", START_MULTIPLAYER, "Ann Lee", NET_ROLE_JOIN,
       {Ip(10, 0, 0, 5)}, 1},
      {"join with a final blank", "-join 10.0.0.5 ", START_MULTIPLAYER, "", NET_ROLE_JOIN, {Ip(10, 0, 0, 5)}, 1},
      {"join out of range", "-join 10.0.0.256", START_FRONT_END, "", NET_ROLE_JOIN, {}, 0},
      {"join short address", "-join 10.0.5", START_FRONT_END, "", NET_ROLE_JOIN, {}, 0},
      {"name without closing quote", "-name \"Ann -join 1.2.3.4", START_FRONT_END, "", NET_ROLE_NONE, {}, 0},
      {"name glued to the next word", "-name \"A\"-join 1.2.3.4", START_FRONT_END, "", NET_ROLE_NONE, {}, 0},
      {"host with two", "-host \"1.2.3.4 5.6.7.8\"", START_MULTIPLAYER, "", NET_ROLE_HOST,
       {Ip(1, 2, 3, 4), Ip(5, 6, 7, 8)}, 3},
      {"host stops at a bad address", "-HOST \"1.2.3.4 x 5.6.7.8\"", START_MULTIPLAYER, "", NET_ROLE_HOST,
       {Ip(1, 2, 3, 4)}, 2},
      {"host without quotes", "-host 1.2.3.4", START_FRONT_END, "", NET_ROLE_HOST, {}, 0},
      {"host without closing quote", "-host \"1.2.3.4", START_FRONT_END, "", NET_ROLE_HOST, {}, 0},
      {"unknown word", "-play", START_FRONT_END, "", NET_ROLE_NONE, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TStartOptions options = ParseCommandLine(c.text);
    EXPECT_EQ(options.mode, c.mode);
    EXPECT_EQ(options.playerName, c.playerName);
    EXPECT_EQ(options.netRole, c.role);
    EXPECT_EQ(options.addressCount, c.count);
    // Runs over the expected addresses and not up to the count, which for a host is one larger
    // than the list.
    for (u32 i = 0; i < c.addresses.size(); ++i) EXPECT_EQ(options.addresses[i], c.addresses[i]) << i;
  }
}

// A list that is too long is cut and not refused: the first START_MAX_HOST_PEERS addresses are
// kept, the entry behind them stays 0, and the mode is still multiplayer.
TEST(ParseCommandLine, HostListIsCutSoTheCountFitsTheTable) {
  std::string list;
  for (u32 i = 1; i <= 17; ++i) list += (i > 1 ? " 10.0.0." : "10.0.0.") + std::to_string(i);
  const TStartOptions options = ParseCommandLine(("-host \"" + list + "\"").c_str());
  EXPECT_EQ(options.mode, START_MULTIPLAYER);
  EXPECT_EQ(options.addressCount, START_MAX_ADDRESSES);
  for (u32 i = 0; i < START_MAX_HOST_PEERS; ++i) EXPECT_EQ(options.addresses[i], Ip(10, 0, 0, i + 1));
  EXPECT_EQ(options.addresses[START_MAX_HOST_PEERS], 0u);
}

TEST(ParseCommandLine, DeveloperSwitchesAnywhere) {
  // Quotes around a value are dropped and the blanks inside it kept. Letter case does not matter
  // in "-AIcheck", and "-feed=77" sets both the flag and the seed.
  const TStartOptions options = ParseCommandLine(
      "-edit -frames=12 -screenshot=\"shots/a b.bmp\" -map=maps/one -info -language=German -gallery -nosplash "
      "-record=runs/one.rpl -replay=\"runs/two b.rpl\" -settings=data/settings-adventure.xml -netaddr=127.0.0.3 -feed=77 "
      "-loneorder=40 -netfaults=9,5,4,3,2 -password=\"open sesame\" -lobbyconsole -surrenderat=300 -ticks=10000 -freezeat=90 -AIcheck "
      "-assistat=45");
  EXPECT_EQ(options.mode, START_EDITOR);
  EXPECT_EQ(options.frames, 12u);
  EXPECT_EQ(options.screenshot, "shots/a b.bmp");
  EXPECT_EQ(options.mapFolder, "maps/one");
  EXPECT_TRUE(options.info);
  EXPECT_EQ(options.language, "German");
  EXPECT_TRUE(options.gallery);
  EXPECT_TRUE(options.noSplash);
  EXPECT_TRUE(options.aiCheck);
  EXPECT_EQ(options.record, "runs/one.rpl");
  EXPECT_EQ(options.replay, "runs/two b.rpl");
  EXPECT_EQ(options.settingsFile, "data/settings-adventure.xml");
  EXPECT_EQ(options.netAddress, Ip(127, 0, 0, 3));
  EXPECT_TRUE(options.feed);
  EXPECT_EQ(options.feedSeed, 77u);
  EXPECT_EQ(options.loneOrderTick, 40u);
  EXPECT_EQ(options.surrenderTick, 300u);
  EXPECT_EQ(options.assistTick, 45u);
  EXPECT_EQ(options.ticks, 10000u);
  EXPECT_EQ(options.freezeTick, 90u);
  EXPECT_EQ(options.password, "open sesame");
  EXPECT_TRUE(options.lobbyConsole);
  // The five numbers of "-netfaults=9,5,4,3,2" are taken in this order: seed, loss, duplicates,
  // reordering, corruption.
  EXPECT_EQ(options.netFaults.seed, 9u);
  EXPECT_EQ(options.netFaults.lossPercent, 5);
  EXPECT_EQ(options.netFaults.duplicatePercent, 4);
  EXPECT_EQ(options.netFaults.reorderPercent, 3);
  EXPECT_EQ(options.netFaults.corruptPercent, 2);
  // These switches count only as whole words, so a longer word that begins with one leaves its
  // option off.
  const TStartOptions none = ParseCommandLine("-galleryx -information -nosplashes -aichecks");
  EXPECT_FALSE(none.gallery);
  EXPECT_FALSE(none.info);
  EXPECT_FALSE(none.noSplash);
  EXPECT_FALSE(none.aiCheck);
}

// A value the run cannot follow is reported, the first one only; the run
// would otherwise go on without end or lose its picture.
TEST(ParseCommandLine, SwitchValuesThatCannotBeUsedGiveAMessage) {
  // An empty `error` means that the value is accepted. `frames` is the count expected afterwards,
  // which stays 0 when the value is refused.
  struct Case {
    const char* text;
    const char* error;
    u32 frames;
  };
  // Many rows sit right at a limit. 4294967295 is the largest frame count and 4294967296 is
  // refused; 0 is a valid frame count but not a valid tick. A password may have 15 characters but
  // not 16, and a percentage of 101 is too much. The message repeats the switch as it was given.
  const Case cases[] = {
      {"-frames=0", "", 0},
      {"-frames=4294967295", "", 0xFFFFFFFFu},
      {"-frames=abc", "-frames=abc: the frame count must be a decimal number below 2^32", 0},
      {"-frames=12x", "-frames=12x: the frame count must be a decimal number below 2^32", 0},
      {"-frames=-3", "-frames=-3: the frame count must be a decimal number below 2^32", 0},
      {"-frames=4294967296", "-frames=4294967296: the frame count must be a decimal number below 2^32", 0},
      {"-frames=", "-frames=: the frame count must be a decimal number below 2^32", 0},
      {"-screenshot=", "-screenshot=: no file named", 0},
      {"-map= -frames=x", "-map=: no map folder named", 0},
      {"-language=", "-language=: no language named", 0},
      {"-record=", "-record=: no file named", 0},
      {"-replay= -record=", "-replay=: no file named", 0},
      {"-settings=", "-settings=: no file named", 0},
      {"-settings=../elsewhere.xml", "-settings=../elsewhere.xml: the settings file must lie inside the program's folder",
       0},
      {"-settings=/etc/x.xml", "-settings=/etc/x.xml: the settings file must lie inside the program's folder", 0},
      {"-menupath=", "-menupath=: the menu path must be up to 64 decimal control ids separated by commas", 0},
      {"-menupath=4105,,4102", "-menupath=4105,,4102: the menu path must be up to 64 decimal control ids separated by commas",
       0},
      {"-menupath=0x1002", "-menupath=0x1002: the menu path must be up to 64 decimal control ids separated by commas", 0},
      {"-menupath=4098,", "-menupath=4098,: the menu path must be up to 64 decimal control ids separated by commas", 0},
      {"-netaddr=", "-netaddr=: not an address a.b.c.d", 0},
      {"-netaddr=127.0.0", "-netaddr=127.0.0: not an address a.b.c.d", 0},
      {"-netaddr=127.0.0.256", "-netaddr=127.0.0.256: not an address a.b.c.d", 0},
      {"-netaddr=127.0.0.2:40447", "-netaddr=127.0.0.2:40447: not an address a.b.c.d", 0},
      {"-netaddr=0.0.0.0", "-netaddr=0.0.0.0: not an address a.b.c.d", 0},
      {"-feed=x1", "-feed=x1: the seed must be a decimal number below 2^32", 0},
      {"-feed=", "-feed=: the seed must be a decimal number below 2^32", 0},
      {"-surrenderat=0", "-surrenderat=0: the tick must be a decimal number from 1 to 2^32 - 1", 0},
      {"-surrenderat=1x", "-surrenderat=1x: the tick must be a decimal number from 1 to 2^32 - 1", 0},
      {"-assistat=0", "-assistat=0: the tick must be a decimal number from 1 to 2^32 - 1", 0},
      {"-assistat=", "-assistat=: the tick must be a decimal number from 1 to 2^32 - 1", 0},
      {"-ticks=0", "-ticks=0: the tick must be a decimal number from 1 to 2^32 - 1", 0},
      {"-ticks=", "-ticks=: the tick must be a decimal number from 1 to 2^32 - 1", 0},
      {"-freezeat=0", "-freezeat=0: the tick must be a decimal number from 1 to 2^32 - 1", 0},
      {"-loneorder=0", "-loneorder=0: the tick must be a decimal number from 1 to 2^32 - 1", 0},
      {"-loneorder=", "-loneorder=: the tick must be a decimal number from 1 to 2^32 - 1", 0},
      {"-loneorder=4294967296", "-loneorder=4294967296: the tick must be a decimal number from 1 to 2^32 - 1", 0},
      {"-password=sixteencharacter", "-password=sixteencharacter: a password has at most 15 characters", 0},
      {"-password=fifteencharacte", "", 0},
      {"-netfaults=1,2,3,4", "-netfaults=1,2,3,4: a seed and four percentages: SEED,LOSS,DUP,REORDER,CORRUPT", 0},
      {"-netfaults=1,2,3,4,101", "-netfaults=1,2,3,4,101: a seed and four percentages: SEED,LOSS,DUP,REORDER,CORRUPT",
       0},
      {"-netfaults=1,2,3,4,5,6", "-netfaults=1,2,3,4,5,6: a seed and four percentages: SEED,LOSS,DUP,REORDER,CORRUPT",
       0},
      {"-netfaults=1,,3,4,5", "-netfaults=1,,3,4,5: a seed and four percentages: SEED,LOSS,DUP,REORDER,CORRUPT", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TStartOptions options = ParseCommandLine(c.text);
    EXPECT_EQ(options.error, c.error);
    EXPECT_EQ(options.frames, c.frames);
  }
}

// The ids keep the order in which they are given, and a repeated id is kept each time.
TEST(ParseCommandLine, MenuPathListsIdsInOrderWithinItsBound) {
  EXPECT_EQ(ParseCommandLine("-nosplash -menupath=4105,4102,4098 -frames=3").menuPath,
            (std::vector<u32>{4105, 4102, 4098}));
  EXPECT_EQ(ParseCommandLine("-menupath=4098").menuPath, (std::vector<u32>{4098}));
  std::string ids = "-menupath=1";
  // The text starts with one id and the loop adds START_MAX_MENU_PATH - 1 more, so the list is
  // exactly full.
  for (u32 i = 1; i < START_MAX_MENU_PATH; ++i) ids += ",1";
  EXPECT_EQ(ParseCommandLine(ids.c_str()).menuPath.size(), START_MAX_MENU_PATH);
  // One id too many refuses the whole list; it is not cut as the host list is.
  const TStartOptions tooMany = ParseCommandLine((ids + ",1").c_str());
  EXPECT_TRUE(tooMany.menuPath.empty());
  EXPECT_FALSE(tooMany.error.empty());
}

TEST(ArgumentText, RequotesArgumentsWithBlanks) {
  const char* argv[] = {"./zvgame", "-name", "Ann Lee", "-join", "10.0.0.5", ""};
  // The program's own name is left out. The empty last argument becomes a pair of quotes, since it
  // would otherwise vanish from the text.
  EXPECT_EQ(ArgumentText(6, argv), "-name \"Ann Lee\" -join 10.0.0.5 \"\"");
  EXPECT_EQ(ArgumentText(1, argv), "");
  // A count of 5 leaves the empty argument out. The quotes around "Ann Lee" let the parser read
  // the name back as one value.
  const TStartOptions options = ParseCommandLine(ArgumentText(5, argv).c_str());
  EXPECT_EQ(options.playerName, "Ann Lee");
  EXPECT_EQ(options.mode, START_MULTIPLAYER);
}

// "-test" is a switch among the others; "+test" stays the whole text.
TEST(CommandLineSwitches, TestAndMemoryMapSwitches) {
  struct Case {
    const char* text;
    bool minusTest;
    bool plusTest;
    bool memoryMap;
  };
  // The three switches are matched by different rules. "-test" must be a whole word but may stand
  // anywhere, "+test" must be the entire text, and "-memorymap" also counts with more letters
  // behind it, as in "-MemoryMapX". A switch has to begin a word, so "x-test" is none.
  const Case cases[] = {
      {"-test", true, false, false},           {"-TEST", true, false, false},
      {"+test", false, true, false},           {"-test -frames=600", true, false, false},
      {" -frames=5 -Test", true, false, false}, {"-testing", false, false, false},
      {"x-test", false, false, false},         {"-memorymap", false, false, true},
      {"-MemoryMapX", false, false, true},     {"-memory", false, false, false},
      {"", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseCommandLine(c.text).batch, c.minusTest);
    EXPECT_EQ(IsWholeSwitch(c.text, "+test"), c.plusTest);
    EXPECT_EQ(IsMemoryMapRun(c.text), c.memoryMap);
  }
  // "-test" does not end the parsing: the switch after it still takes effect.
  EXPECT_EQ(ParseCommandLine("-test -frames=600").frames, 600u);
}

}  // namespace
