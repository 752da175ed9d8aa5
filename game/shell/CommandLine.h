#pragma once

#include <string>
#include <vector>

#include "zovm/base/CObject.h"
#include "zovm/net/NetFaults.h"

// What the program starts with.
enum TStartMode : i32 {
  START_EDITOR = 0,
  START_MULTIPLAYER = 1,  // host or join given on the command line
  START_FRONT_END = 2,
};

enum TNetRole : i32 {
  NET_ROLE_HOST = 0,
  NET_ROLE_JOIN = 1,
  NET_ROLE_NONE = 2,
};

inline constexpr u32 START_MAX_ADDRESSES = 16;
inline constexpr u32 START_MAX_MENU_PATH = 64;
// A host reads at most this many peers: the host counts itself, so the count
// stays within the address table.
inline constexpr u32 START_MAX_HOST_PEERS = START_MAX_ADDRESSES - 1;

// The start options of the argument text. Addresses are packed with the first
// dotted number in the highest byte.
struct TStartOptions {
  i32 mode = START_FRONT_END;
  std::string playerName;
  i32 netRole = NET_ROLE_NONE;
  u32 addresses[START_MAX_ADDRESSES] = {};
  u32 addressCount = 0;

  // Developer switches, read anywhere in the text: "-frames=N" ends the run
  // after N pump rounds, "-screenshot=FILE" saves the last picture,
  // "-map=FOLDER" names a map folder ("-info" describes it instead of
  // opening the window), "-language=NAME" overrides the language of
  // "settings.ini", "-gallery" shows the control gallery, "-nosplash" skips
  // the splash that "Config.ini" enables. "-record=FILE" writes the game's
  // replay when it closes, "-replay=FILE" plays one instead of the game of
  // "data/settings.xml". "-settings=FILE" plays the game another settings
  // file of the program's file tree names instead of "data/settings.xml"
  // (the sample adventure's: "data/settings-adventure.xml"); a name that
  // could leave the tree is refused. "-netaddr=a.b.c.d" names this machine's
  // address in a network game (several machines on one host, each on its
  // own 127.0.0.x; packed as the addresses above, 0: none). "-feed=SEED"
  // gives the local player's orders from a seeded feed (CCommandFeed).
  // "-loneorder=TICK" gives one order that this machine alone runs, as the
  // game enters tick TICK (CLoneOrder: the machines' words part there).
  // "-netfaults=SEED,LOSS,DUP,REORDER,CORRUPT" turns on the sockets' seeded
  // fault switch for outgoing datagrams (percentages 0 to 100). "-ticks=N"
  // ends the game's run once its game time has entered tick N.
  // "-freezeat=TICK" stops the process (SIGSTOP) once its game has entered
  // tick TICK, as a machine that hangs there (network tests). "-aicheck"
  // rebuilds the AI's accounts from the units at every tick and ends the run
  // with a failure at the first difference (FindAIDifference).
  u32 frames = 0;
  // 0: no tick limit.
  u32 ticks = 0;
  // 0: never.
  u32 freezeTick = 0;
  std::string screenshot;
  std::string mapFolder;
  bool info = false;
  std::string language;
  bool gallery = false;
  bool noSplash = false;
  bool aiCheck = false;
  // "-test" (case ignored) anywhere in the text: the unattended batch game of
  // "default.ss", with the other switches ("-test -frames=600").
  bool batch = false;
  std::string record;
  std::string replay;
  std::string settingsFile;
  // "-menupath=ID,ID,...": the front end presses the control of each id,
  // one on each menu page as it opens (decimal ids, at most
  // START_MAX_MENU_PATH).
  std::vector<u32> menuPath;
  u32 netAddress = 0;
  bool feed = false;
  u32 feedSeed = 0;
  // 0: none.
  u32 loneOrderTick = 0;
  // "-surrenderat=TICK": the local player surrenders at that tick (0: never).
  u32 surrenderTick = 0;
  // "-assistat=TICK": the local player's side is handed to the computer at
  // that tick ("AIAssist", posted as the player's own order; 0: never).
  u32 assistTick = 0;
  // The network lobby: "-host"/"-join" open the front end's setup pages
  // (no password); "-lobbyconsole" runs the console lobby instead, which
  // reads its commands from the standard input ("say TEXT", "kick SLOT",
  // "start", "leave", "table") and prints what happens; "-password=TEXT"
  // (at most 15 characters) is that lobby's password, and for a network
  // game from a settings file what its transport key is stretched from.
  std::string password;
  bool lobbyConsole = false;
  TNetFaults netFaults;
  // The message for the first developer switch whose value cannot be used
  // ("-frames=" without a decimal count that fits 32 bits, or an empty
  // "-screenshot=", "-map=", "-language=", "-record=" or "-replay=", a
  // "-netaddr=" that is no dotted address, a "-feed=" without a decimal
  // seed, a "-loneorder=", "-ticks=", "-freezeat=", "-surrenderat=" or "-assistat=" without a decimal tick above 0, a "-netfaults=" that is not five numbers, a "-password=" over 15
  // characters); empty
  // when all can.
  std::string error;
};

// Parses the argument text (without the program path). Keywords ("-edit",
// "-name", "-host", "-join") are compared without regard to case on exactly
// five characters and must be followed by a blank or the end; "-edit" counts
// only first. Text that leaves the grammar stops the parse with the record as
// it stands.
TStartOptions ParseCommandLine(const char* text);

// The argument text rebuilt from argv[1..]: arguments joined by one blank, an
// argument holding a blank (or empty) put in double quotes again.
std::string ArgumentText(int argc, const char* const* argv);

// The whole text is the switch, compared without regard to case ("+test").
bool IsWholeSwitch(const char* text, const char* word);
// The text begins with "-memorymap" (case ignored).
bool IsMemoryMapRun(const char* text);
