// What each player command does in a running game: one table of command
// records, each sent through its record (as a peer or a replay hands it
// over) and run by its type's execution on a harness game, then the game,
// the console, the sounds and the parts outside the game are looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/CVXItem.h"
#include "game/buildings/TownHallSpells.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/commands/CmdDispatch.h"
#include "game/commands/CmdTraits.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameCommandServices.h"
#include "game/modes/GameShell.h"
#include "game/modes/IngameChat.h"
#include "game/modes/PlayerProfile.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXItemHolder.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXNotifications.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CBufFile.h"

namespace {

using TCmdPtr = std::unique_ptr<CVXCmdBase>;

// Where the table's objects stand: open ground of the sample map.
constexpr TPoint PLACES[] = {{6200, 5600}, {6320, 5600}, {6440, 5600}, {6200, 5720}, {6320, 5720}, {6440, 5720}};
constexpr char COURIER[] = "CmdEffectsCourier";
constexpr char ITEM_TYPE[] = "IronSword";

// What the command did beyond the game's own state, in order: console
// lines, sounds, computer players, the transport, the diplomacy dialog,
// the shared view and the interface's selection.
class CWitness : public IVXCmdEffectParts,
                 public IVXBuildingSpellGame,
                 public IVXNotificationParts,
                 public IVXWorldObjects,
                 public IVXCmdUserInput,
                 public IVXGameParts,
                 public IVXWorldMode {
 public:
  void ClearActivePlayer(i32 player) override { events.push_back("transport forgets " + std::to_string(player)); }
  void TransportPlayerDropped() override { events.push_back("transport drops"); }
  void RefreshDiplomacyDialog() override { events.push_back("diplomacy dialog"); }
  void RefreshSharedView(i32 player, u32 mask) override {
    events.push_back("view of " + std::to_string(player) + " mask " + std::to_string(mask));
  }
  // Bit n of aiPlayers answers for player n, so 0x2 says that the computer already runs player 1
  // and nobody else. The question itself leaves no event.
  bool AIRunsPlayer(i32 player) override { return (aiPlayers >> player) & 1; }
  // A null profile is written as "none", since a null pointer cannot be added to a std::string.
  // The rows that hand a player over expect exactly that word together with mode 0.
  void AITakeOverPlayer(i32 player, const char* profile, i32 mode) override {
    events.push_back("computer takes " + std::to_string(player) + " profile " + (profile ? profile : "none") +
                     " mode " + std::to_string(mode));
  }
  void AIAssistPlayer(i32 player) override { events.push_back("computer assists " + std::to_string(player)); }
  void PrintConsole(const std::string& text) override { events.push_back("console " + text); }
  // The numbers follow the file in parameter order: "sound Sounds/UI/ChatMessage.wav 300 6 -1,-1 0
  // 100" reads as priority 300, category 6, position -1,-1, flags 0 and volume 100. Changing this
  // layout breaks the expected strings of the chat, diplomacy and split checks.
  void PlaySoundFile(const char* file, i32 priority, i32 category, TPoint pos, u32 flags, i32 volume) override {
    events.push_back("sound " + std::string(file) + " " + std::to_string(priority) + " " + std::to_string(category) +
                     " " + std::to_string(pos.x) + "," + std::to_string(pos.y) + " " + std::to_string(flags) + " " +
                     std::to_string(volume));
  }
  void ApplySelection(i32 flag) override { events.push_back("apply selection " + std::to_string(flag)); }
  // This and IsEditor are answers given to the command, not effects of it, so they push no event.
  // A row's make function sets the fields behind them.
  bool TransportExists() override { return transport; }
  bool IsEditor() override { return editor; }

  // Most checks compare this whole list, so an extra effect, a lost one or a changed order fails
  // the row, not just a wrong text.
  std::vector<std::string> events;
  u32 aiPlayers = 0;
  bool transport = false;
  bool editor = false;
};

// The shell of an adventure's run: its player profile.
struct TAdventureShell : IVXGameShell {
  // Both getters hand out the same object, so an edit made through one is seen through the other.
  const TVXProfile* CurrentProfile() override { return &profile; }
  TVXProfile* EditableProfile() override { return &profile; }
  // The name is what the adventure chat row expects in front of the line, in place of the sender's
  // player name.
  TVXProfile profile{"Brenna", ""};
};

// TEffectRow's function pointers name the fixture, and the fixture takes TEffectRow as its
// parameter type, so one of the two has to be declared ahead.
class CmdEffectsTest;

// One command record: what the game holds before, the command, what it
// holds after.
struct TEffectRow {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // characters googletest accepts there.
  const char* name;
  // Runs before the witness is registered: it may build objects, queue commands and set the
  // fixture's switches without leaving events. It must return a command, as a null one ends the
  // test.
  TCmdPtr (*make)(CmdEffectsTest& test);
  // Runs after the command, when the witness is no longer registered. It reads the game, the
  // witness's events and the handles that make left in the fixture.
  void (*check)(CmdEffectsTest& test);
};

// Googletest finds this overload by the argument's type and prints the row's name in failure
// messages; otherwise it would print the struct's raw bytes.
void PrintTo(const TEffectRow& row, std::ostream* out) { *out << row.name; }

// Googletest builds a new fixture for each row, so the harness, the witness and the kept handles
// start afresh. Globals such as g_IngameChat outlive it and have to be put back by the row that
// changes them.
class CmdEffectsTest : public ::testing::TestWithParam<TEffectRow> {
 public:
  void SetUp() override {
    harness.AddClassFolder(FixtureDir() + "/cmdeffects/data/classes");
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    // The default commands of the classes, as the game's data load resolves
    // them (the harness starts without that load).
    (void)ResolveGameCmdMaps(*g_SCRegistry);
    // The shipped notifications, which the harness's data leaves out.
    std::filesystem::copy_file(SourceDir() + "/content/packs/data/" + NOTIFICATIONS_FILE, NOTIFICATIONS_FILE);
    // Has to follow the copy, which puts the file under its relative name in the working
    // directory. That copy throws when the target already exists, so a row needs a working
    // directory that does not hold the file yet.
    LoadNotifications();
    ASSERT_NE(GetNotifications()->Find("location message"), nullptr);
    // Gives ChiefA to player 0, ChiefB to player 1, ChiefC to player 2 and so on. The expected
    // console lines of the chat and split rows are built on these names.
    for (i32 index = 0; index < PLAYER_COUNT; ++index) {
      Player(index).playername = std::string("Chief") + static_cast<char>('A' + index);
    }
  }

  CVXGameSingle& Game() { return harness.Game(); }
  // Dereferences without a check, so the index must be that of an existing player. Rows that try
  // indices out of range put them in the command and never pass them here.
  CVXPlayer& Player(i32 index) { return *Game().GetPlayer(static_cast<u32>(index)); }
  CVXScriptObj* Object(THandle handle) { return ObjectCast<CVXScriptObj>(HandleGet(handle)); }

  // A courier of the player at the n-th place; its handle is kept in `made`.
  CVXScriptObj* Courier(i32 player, u32 place) {
    // Handles are appended in the order of creation, and the checks address objects by that order:
    // the first object made is made[0]. A failed creation appends nothing, so later objects would
    // move down one index.
    CVXScriptObj* object = harness.Make(COURIER, player, PLACES[place]);
    if (object) made.push_back(object->handle);
    return object;
  }
  CVXItemHolder* Chest(u32 place) {
    // Shares the `made` list with the couriers, so a chest made first is made[0] and a unit after
    // it made[1].
    CVXItemHolder* chest = MakeItemHolderAt(DEF_ITEM_HOLDER_CLASS, 0, PLACES[place]);
    if (chest) made.push_back(chest->handle);
    return chest;
  }
  // A new item given to the carrier; its handle is kept in `item`.
  void GiveNewItem(CVXScriptObj& carrier) {
    // A failed assertion leaves only this function, with `item` still HANDLE_NONE. The caller goes
    // on, and the test body stops the row at its check for fatal failures.
    CVXItem* created = CVXItem::CreateByName(ITEM_TYPE);
    ASSERT_NE(created, nullptr);
    ASSERT_TRUE(carrier.InsertItem(created));
    item = created->handle;
  }

  // The record written and read back through the program's registry, then
  // run by its type's execution as the pump runs it, with the witness (and
  // a replay's settings while `playback`) standing in.
  void Apply(TCmdPtr command) {
    // The record has to fit in these 1024 bytes. Passing it through bytes proves that a type
    // writes the fields its execution needs: one left out of the record would not reach the
    // execution.
    std::vector<u8> buffer(1024);
    CBufFile out(buffer.data(), static_cast<u32>(buffer.size()));
    CVXPersistStreamSave save;
    save.Attach(&out);
    ASSERT_EQ(g_CmdRegistry->PersistCmd(save, command), nullptr);
    // Cut to the length written, so the load is given the record alone and not the zeros behind
    // it. The writing file still points into this buffer and must not be used after this.
    buffer.resize(out.GetPosition());
    CBufFile in(buffer.data(), static_cast<u32>(buffer.size()));
    CVXPersistStreamLoad load;
    load.Attach(&in);
    // Starts empty: the registry has to create the command from the bytes alone, so nothing of the
    // original object can leak into the execution.
    TCmdPtr read;
    ASSERT_EQ(g_CmdRegistry->PersistCmd(load, read), nullptr);
    ASSERT_NE(read, nullptr);
    // Looked up by the type of the command that was read, not of the one written, so the type must
    // survive the record as well.
    const TVXCmdTraits* traits = FindCmdTraits(read->type);
    ASSERT_NE(traits, nullptr);

    std::unique_ptr<TVXBasicGameSettings> settings;
    if (playback) {
      auto replay = std::make_unique<TVXGameSingleSettings>();
      replay->playdemo = 1;
      settings = std::move(replay);
    }
    // Outside playback `settings` is null here, so the command runs with no game settings at all.
    // The previous ones wait in the local variable; a return before the second swap would destroy
    // them and leave the row's settings in the global.
    std::swap(settings, g_GameSettings);
    {
      // One witness stands behind all seven interfaces, so effects on different parts land in one
      // list and their order can be compared. The registrations are objects of this block and end
      // with it, before the settings are swapped back.
      TServiceRegistration<IVXCmdEffectParts> parts(g_CmdEffectParts, witness);
      TServiceRegistration<IVXBuildingSpellGame> ai(g_BuildingSpellGame, witness);
      TServiceRegistration<IVXNotificationParts> console(g_NotificationParts, witness);
      TServiceRegistration<IVXWorldObjects> sounds(g_WorldObjects, witness);
      TServiceRegistration<IVXCmdUserInput> input(g_CmdUserInput, witness);
      TServiceRegistration<IVXGameParts> transport(g_GameParts, witness);
      TServiceRegistration<IVXWorldMode> mode(g_WorldMode, witness);
      // The flag is read here, after make has run, because ChatInAdventure sets it there. In the
      // other rows the game keeps whatever shell it had.
      std::optional<TServiceScope<IVXGameShell, TAdventureShell>> shell;
      if (Game().gameData.adventure) shell.emplace(g_GameShell);
      traits->execute(*read);
    }
    // Puts the earlier settings back; the replay's settings, if any, are now in the local variable
    // and die with it.
    std::swap(settings, g_GameSettings);
  }

  // The object's queued commands by method.
  std::vector<std::string> Queue(THandle handle) {
    std::vector<std::string> methods;
    CVXScriptObj* object = Object(handle);
    // The object is tested in the loop's condition, so a handle whose object is gone gives an
    // empty list instead of a crash.
    for (i32 n = 0; object && n < object->GetCommandCount(); ++n) methods.push_back(object->GetCommand(n)->method);
    return methods;
  }
  // The last queued command of the object, of the item kinds.
  CVXCmd* LastCommand(THandle handle) {
    // Null for a gone object and for an empty queue alike; callers cast the result to the kind
    // they expect and test that.
    CVXScriptObj* object = Object(handle);
    return object && object->GetCommandCount() ? object->GetCommand(object->GetCommandCount() - 1) : nullptr;
  }
  std::vector<THandle> Selected(i32 player) { return Player(player).selection.GetHandles(); }

  CGameHarness harness;
  CWitness witness;
  // Set by a row's make and read by Apply, which then puts single-game settings with playdemo 1 in
  // place for the command.
  bool playback = false;
  // Order is meaningful: checks use made[0] and made[1] for the roles their make function gave
  // out.
  std::vector<THandle> made;
  // Stays HANDLE_NONE until GiveNewItem has put the item into its carrier.
  THandle item = HANDLE_NONE;
  // The place of the last notification before the command; -2 without them.
  i32 lastXBefore = -2;
};

template <class TCmd>
std::unique_ptr<TCmd> New(i32 player) {
  // Returns the concrete type, so a make function can fill in the command's own fields before it
  // is converted to the base pointer on return.
  auto command = std::make_unique<TCmd>();
  command->Init(player);
  return command;
}

using TEvents = std::vector<std::string>;

// ---- speed

template <i32 SPEED>
TCmdPtr SetSpeed(CmdEffectsTest&) {
  // The values are template arguments because a row holds plain function pointers: &SetSpeed<0>
  // and &SetSpeed<4321> are two functions of the same signature, which a capturing lambda could
  // not be.
  auto command = New<CVXCmdSetSpeed>(0);
  command->speed = SPEED;
  return command;
}
template <i32 SPEED>
void SpeedIs(CmdEffectsTest& t) {
  // The rows pin both ends of the range: 0 and -5 come out as 1, 250000 as 100000, and 4321 stays
  // as it is.
  EXPECT_EQ(t.Game().GetGameTime().speed, SPEED);
}

// ---- cancel: two moves queued behind the running order

// The courier is player 0's; SENDER gives the cancel, to whom player 0
// grants GRANT (itself: its own word).
template <i32 SENDER = 0, u32 GRANT = 0x35>
TCmdPtr CancelSecondMove(CmdEffectsTest& t) {
  CVXScriptObj* unit = t.Courier(0, 0);
  auto command = New<CVXCmdCancelCmd>(SENDER);
  if (!unit) return command;
  // The entry is what player 0 grants to the sender. As sender 1, a grant of 0x11 is not enough
  // and all moves stay, while 0x20 lets the cancel through.
  t.Player(0).relations[SENDER] = GRANT;
  for (i32 n = 0; n < 3; ++n) {
    // The three moves go to x 6000, 6100 and 6200, so a move can later be recognised by its x
    // alone.
    CVXCmd* move = CVXScriptObj::CreateCommand(unit, "move", CMDKIND_POINT, {.x = 6000 + 100 * n, .y = 5500});
    EXPECT_TRUE(move && unit->AddCommand(move, false));
  }
  const i32 count = unit->GetCommandCount();
  command->target = unit->handle;
  // Counted from the end, so an order already in front of the moves does not matter: with three
  // commands this is index 1, with four index 2, and in both cases the move to x 6100.
  command->cmdId = unit->GetCommand(count - 2)->id;
  return command;
}
void SecondMoveGone(CmdEffectsTest& t) {
  CVXScriptObj* unit = t.Object(t.made[0]);
  ASSERT_NE(unit, nullptr);
  // The last move (x 6200) stays; the one before it went.
  const auto* last = ObjectCast<CVXCmdPoint>(t.LastCommand(unit->handle));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->pt.x, 6200);
  std::vector<i32> xs;
  // Commands of other kinds fail the cast and are passed over, so only the point commands are
  // compared, in queue order.
  for (i32 n = 0; n < unit->GetCommandCount(); ++n) {
    if (auto* move = ObjectCast<CVXCmdPoint>(unit->GetCommand(n))) xs.push_back(move->pt.x);
  }
  EXPECT_EQ(xs, (std::vector<i32>{6000, 6200}));
}
// The counterpart of SecondMoveGone for a cancel that must be refused: all three moves are still
// there and in their old order.
void EveryMoveStays(CmdEffectsTest& t) {
  CVXScriptObj* unit = t.Object(t.made[0]);
  ASSERT_NE(unit, nullptr);
  std::vector<i32> xs;
  for (i32 n = 0; n < unit->GetCommandCount(); ++n) {
    if (auto* move = ObjectCast<CVXCmdPoint>(unit->GetCommand(n))) xs.push_back(move->pt.x);
  }
  EXPECT_EQ(xs, (std::vector<i32>{6000, 6100, 6200}));
}
TCmdPtr CancelOnGoneTarget(CmdEffectsTest& t) {
  CVXScriptObj* unit = t.Courier(0, 0);
  auto command = New<CVXCmdCancelCmd>(0);
  command->target = unit ? unit->handle : HANDLE_NONE;
  command->cmdId = unit && unit->GetCommandCount() ? unit->GetCommand(0)->id : 0;
  // The handle and the id are taken first, since the object cannot be read afterwards. The command
  // then names an object that existed but is gone; deleting a null pointer would do nothing.
  delete unit;
  return command;
}
// Looks at the witness's list alone. It proves that no outside effect took place, not that the
// game's state stayed the same.
void NothingHappens(CmdEffectsTest& t) { EXPECT_EQ(t.witness.events, TEvents{}); }

// ---- the selection

TCmdPtr RefilterWithAFallenUnit(CmdEffectsTest& t) {
  CVXScriptObj* a = t.Courier(0, 0);
  CVXScriptObj* b = t.Courier(0, 1);
  t.Player(0).selection.Add(a->handle);
  t.Player(0).selection.Add(b->handle);
  // Falls after it was selected, and no tick runs before the filter command is applied.
  a->SetHealth(0);
  return New<CVXCmdSelFilter>(0);
}
void OnlyTheStandingUnitStaysSelected(CmdEffectsTest& t) { EXPECT_EQ(t.Selected(0), std::vector<THandle>{t.made[1]}); }

TCmdPtr AddTwoAndAMissingHandle(CmdEffectsTest& t) {
  CVXScriptObj* a = t.Courier(0, 0);
  CVXScriptObj* b = t.Courier(0, 1);
  auto command = New<CVXCmdSelAdd>(0);
  // The second courier comes first, so the expected order b, a can only come from the command's
  // list and not from the order of creation. The handle between them must be skipped without
  // ending the walk.
  command->handles = {b->handle, static_cast<THandle>(HANDLE_NONE - 1), a->handle};
  return command;
}
void BothAreSelectedInOrder(CmdEffectsTest& t) {
  EXPECT_EQ(t.Selected(0), (std::vector<THandle>{t.made[1], t.made[0]}));
}

// A unit of player 1, whose owner gives player 0 control, and a hero of
// player 1 with that unit in its army.
template <i32 COLORIZE, u32 RELATION>
TCmdPtr AddAnAlliesHeroWithItsArmy(CmdEffectsTest& t) {
  // Two conditions are varied one at a time: colorize must be on and player 1 must grant player 0
  // control. With both the owner becomes player 0; with either one absent the objects stay player
  // 1's.
  t.Game().colorize = COLORIZE;
  t.Player(1).relations[0] = RELATION;
  auto* hero = ObjectCast<CVXHero>(t.harness.Make("GaulHero", 1, PLACES[0]));
  auto* soldier = ObjectCast<CVXUnit>(t.Courier(1, 1));
  auto command = New<CVXCmdSelAdd>(0);
  if (!hero || !soldier) {
    ADD_FAILURE() << "no hero or soldier";
    return command;
  }
  // Courier has already appended the soldier, so the hero is put in front by hand: made[0] is the
  // hero and made[1] the soldier.
  t.made.insert(t.made.begin(), hero->handle);
  EXPECT_TRUE(soldier->AttachHero(hero));
  // Only the hero is named. If the soldier changes owner too, that comes from its place in the
  // hero's army.
  command->handles = {hero->handle};
  return command;
}
template <i32 OWNER>
void HeroAndArmyBelongTo(CmdEffectsTest& t) {
  for (const THandle handle : {t.made[0], t.made[1]}) {
    CVXScriptObj* object = t.Object(handle);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetPlayerIndex(), OWNER);
    // The owner is held twice, as an index and as a bit in the flags: owner 0 gives bit value 1,
    // owner 1 gives 2. Both have to change together.
    EXPECT_EQ(object->dwFlags & MAPOBJ_OWNER_MASK, 1u << OWNER);
  }
}

// Checked by SelectionIsTheGroup, although no control group is involved: what must be left is
// made[1] alone. The second handle in the command belongs to nothing selected and must do no harm.
TCmdPtr RemoveTheFirstOfTwo(CmdEffectsTest& t) {
  CVXScriptObj* a = t.Courier(0, 0);
  CVXScriptObj* b = t.Courier(0, 1);
  t.Player(0).selection.Add(a->handle);
  t.Player(0).selection.Add(b->handle);
  auto command = New<CVXCmdSelRemove>(0);
  command->handles = {a->handle, static_cast<THandle>(HANDLE_NONE - 1)};
  return command;
}

// The selection holds the first courier; control group 3 the second.
void SelectFirstGroupSecond(CmdEffectsTest& t) {
  CVXScriptObj* a = t.Courier(0, 0);
  CVXScriptObj* b = t.Courier(0, 1);
  t.Player(0).selection.Add(a->handle);
  t.Player(0).groups[3].SetPlayer(&t.Player(0));
  t.Player(0).groups[3].Add(b->handle);
}
// From a selection of a and a group 3 of b: number 3 with add gives a, b; number 3 without add
// gives b alone; the empty group 5 without add gives nothing; number 10 leaves a.
template <u8 NUMBER, u8 ADD>
TCmdPtr Shortcut(CmdEffectsTest& t) {
  SelectFirstGroupSecond(t);
  auto command = New<CVXCmdSelShortcut>(0);
  command->number = NUMBER;
  command->add = ADD;
  return command;
}
void SelectionIsEmpty(CmdEffectsTest& t) { EXPECT_EQ(t.Selected(0), std::vector<THandle>{}); }
void SelectionIsBoth(CmdEffectsTest& t) { EXPECT_EQ(t.Selected(0), (std::vector<THandle>{t.made[0], t.made[1]})); }
void SelectionIsTheGroup(CmdEffectsTest& t) { EXPECT_EQ(t.Selected(0), std::vector<THandle>{t.made[1]}); }
void SelectionUnchanged(CmdEffectsTest& t) { EXPECT_EQ(t.Selected(0), std::vector<THandle>{t.made[0]}); }

// Group 3 starts with b while a is selected, so storing the selection there must replace b and not
// join it.
template <u8 NUMBER>
TCmdPtr SetGroup(CmdEffectsTest& t) {
  SelectFirstGroupSecond(t);
  auto command = New<CVXCmdSelSetNum>(0);
  command->number = NUMBER;
  return command;
}
void GroupThreeHoldsTheSelection(CmdEffectsTest& t) {
  EXPECT_EQ(t.Player(0).groups[3].GetHandles(), std::vector<THandle>{t.made[0]});
}
// The other groups are checked too: if number 200 were brought down to the last group instead of
// being ignored, group 3 would still look right but that group would hold the first courier.
void GroupThreeKeepsItsMember(CmdEffectsTest& t) {
  EXPECT_EQ(t.Player(0).groups[3].GetHandles(), std::vector<THandle>{t.made[1]});
  for (i32 n = 0; n < CONTROL_GROUP_COUNT; ++n) {
    if (n != 3) {
      EXPECT_EQ(t.Player(0).groups[n].Count(), 0u) << "group " << n;
    }
  }
}

// ---- items: made[0] the giver, made[1] the taker

TCmdPtr Give(CmdEffectsTest& t, CVXScriptObj* giver, CVXScriptObj* taker) {
  // The command starts as player 0's; rows about a peer change the sender afterwards. The
  // destination 6100,5450 is the place GiverDrops expects when the item ends up on the ground.
  auto command = New<CVXCmdGiveItem>(0);
  if (!giver) return command;
  t.GiveNewItem(*giver);
  command->giver = giver->handle;
  command->item = t.item;
  command->taker = taker ? taker->handle : HANDLE_NONE;
  command->destX = 6100;
  command->destY = 5450;
  return command;
}
TCmdPtr FromChestToUnit(CmdEffectsTest& t) {
  // Made in its own statement, before the unit, so that the chest is made[0], the giver, as the
  // checks expect.
  CVXItemHolder* chest = t.Chest(0);
  return Give(t, chest, t.Courier(0, 1));
}
template <u32 RELATION>
TCmdPtr BetweenCouriers(CmdEffectsTest& t) {
  // What counts is the taker's side: player 1's grant to player 0, the giver's owner. With
  // RELATION_CEASE_FIRE the item is handed over, with 0 it is dropped.
  t.Player(1).relations[0] = RELATION;
  CVXScriptObj* giver = t.Courier(0, 0);
  // Goes with the "apply selection 1" event, which the checks of the rows using this function
  // expect.
  giver->AddFlags(MAPOBJ_SELECTED);
  return Give(t, giver, t.Courier(1, 1));
}
TCmdPtr FromUnitToChest(CmdEffectsTest& t) {
  CVXScriptObj* giver = t.Courier(0, 0);
  return Give(t, giver, t.Chest(1));
}
TCmdPtr FromUnitToNobody(CmdEffectsTest& t) { return Give(t, t.Courier(0, 0), nullptr); }

// A peer's record naming what is not its player's to give: player 1's
// command for player 0's courier (the relation given), an item the giver does
// not carry, a chest emptied into a unit of a player that shares nothing.
template <u32 RELATION>
TCmdPtr PeerGivesTheFirstPlayersItem(CmdEffectsTest& t) {
  // This grant decides the row: player 0's word to player 1, the sender. RELATION_CEASE_FIRE alone
  // leaves the command ignored; with RELATION_SHARE_CONTROL added the courier hands the item over.
  // Player 1's grant in return is the same in both rows.
  t.Player(0).relations[1] = RELATION;
  t.Player(1).relations[0] = RELATION_CEASE_FIRE;
  CVXScriptObj* giver = t.Courier(0, 0);
  giver->AddFlags(MAPOBJ_SELECTED);
  TCmdPtr command = Give(t, giver, t.Courier(1, 1));
  // Give makes player 0's command, so the sender is replaced here, before the record is written.
  command->player = 1;
  return command;
}
TCmdPtr GiveWhatAnotherCarries(CmdEffectsTest& t) {
  CVXScriptObj* giver = t.Courier(0, 0);
  TCmdPtr command = Give(t, t.Courier(0, 1), nullptr);
  // The item was put into the second courier, but the command now names the first as its giver.
  // The cast holds because Give builds no other type.
  static_cast<CVXCmdGiveItem&>(*command).giver = giver->handle;
  return command;
}
TCmdPtr FromChestIntoAForeignUnit(CmdEffectsTest& t) {
  t.Player(1).relations[0] = RELATION_CEASE_FIRE;
  // Both objects are made as arguments, and C++ does not fix which of them comes first, so the
  // order in `made` is open. The check for this row therefore goes through the whole list and uses
  // no index.
  return Give(t, t.Chest(0), t.Courier(1, 1));
}
void NoItemCommandAndTheItemStays(CmdEffectsTest& t) {
  for (const THandle handle : t.made) {
    EXPECT_EQ(ObjectCast<CVXCmdItemObject>(t.LastCommand(handle)), nullptr) << "object " << handle;
    EXPECT_EQ(ObjectCast<CVXCmdItemPt>(t.LastCommand(handle)), nullptr) << "object " << handle;
  }
  const auto* item = ObjectCast<CVXItem>(HandleGet(t.item));
  ASSERT_NE(item, nullptr);
  // Still carried by somebody, so the item was neither dropped nor taken out; which object holds
  // it is not compared.
  EXPECT_NE(item->GetOwner(), nullptr);
  EXPECT_EQ(t.witness.events, TEvents{});
}

// WHO is the index in `made` of the object that must act, and `other` the second party of the
// command. A failed assertion leaves only this helper, so the caller's own checks still run.
template <i32 WHO>
void GetsItemCommand(CmdEffectsTest& t, const char* method, THandle other) {
  const auto* command = ObjectCast<CVXCmdItemObject>(t.LastCommand(t.made[WHO]));
  ASSERT_NE(command, nullptr) << "no item command on object " << WHO;
  EXPECT_EQ(command->method, method);
  EXPECT_EQ(command->item_handle, t.item);
  EXPECT_EQ(command->obj_handle, other);
}
void TakerFetches(CmdEffectsTest& t) {
  // With a chest as the giver the order goes to the taker, and the other party it names is the
  // chest.
  GetsItemCommand<1>(t, "getitem", t.made[0]);
  EXPECT_EQ(t.witness.events, TEvents{});
}
void GiverHandsOver(CmdEffectsTest& t) {
  // Here the giver acts, so the other party is the taker.
  GetsItemCommand<0>(t, "giveitem", t.made[1]);
  EXPECT_EQ(t.witness.events, TEvents{"apply selection 1"});
}
void GiverStores(CmdEffectsTest& t) { GetsItemCommand<0>(t, "putitem", t.made[1]); }
void GiverDrops(CmdEffectsTest& t) {
  const auto* command = ObjectCast<CVXCmdItemPt>(t.LastCommand(t.made[0]));
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->method, "dropitem");
  EXPECT_EQ(command->item_handle, t.item);
  EXPECT_EQ(command->dest_point.x, 6100);
  EXPECT_EQ(command->dest_point.y, 5450);
}
void SelectedGiverDropsBeforeAnEnemy(CmdEffectsTest& t) {
  GiverDrops(t);
  EXPECT_EQ(ObjectCast<CVXCmdItemObject>(t.LastCommand(t.made[1])), nullptr) << "the enemy gets nothing";
  EXPECT_EQ(t.witness.events, TEvents{"apply selection 1"});
}

// ---- chat

template <i32 SENDER, u16 MASK, i32 X>
TCmdPtr Chat(CmdEffectsTest& t) {
  auto command = New<CVXChatMessage>(SENDER);
  command->message = "to the ford";
  command->x = X;
  // A negative x stands for a message without a place, and y is then made -1 as well.
  command->y = X < 0 ? -1 : 300;
  command->playersMask = MASK;
  // Taken while the command is still being built, so NoLocationPosted can tell a new notification
  // from an old one.
  t.lastXBefore = GetNotifications() ? GetNotifications()->LastX() : -2;
  return command;
}
TCmdPtr ChatInEditor(CmdEffectsTest& t) {
  t.witness.editor = true;
  // The mask includes all sixteen players and a place is given, so the silence can come from
  // nothing but the editor.
  return Chat<1, 0xFFFF, 400>(t);
}
TCmdPtr ChatInAdventure(CmdEffectsTest& t) {
  // Apply reads this flag too and then puts the adventure's shell in place. Without it the name
  // Brenna could not be found.
  t.Game().gameData.adventure = 1;
  return Chat<1, 0x0001, -1>(t);
}
TCmdPtr EmptyChatWithAPlace(CmdEffectsTest& t) {
  TCmdPtr command = Chat<1, 0x0001, 400>(t);
  static_cast<CVXChatMessage&>(*command).message.clear();
  return command;
}
// A peer's place far off the map (its bytes may hold anything) names no
// place; the line is still shown.
TCmdPtr ChatFarOffTheMap(CmdEffectsTest& t) {
  TCmdPtr command = Chat<1, 0x0001, 400>(t);
  static_cast<CVXChatMessage&>(*command).y = 0x77777777;
  return command;
}
// Having no notifications at all counts as none posted.
bool NoLocationPosted(CmdEffectsTest& t) { return !GetNotifications() || GetNotifications()->LastX() == t.lastXBefore; }
// The chat lines kept for the chat dialog: the one printed, then none again.
void ChatKept(const char* line) {
  EXPECT_EQ(g_IngameChat.messages, std::vector<std::string>{line});
  // The chat lines are global and outlive the fixture. Left there, this one would fail a later row
  // that expects no lines, or would stand in front of its own.
  ResetIngameChat();
}
void ChatShowsNothing(CmdEffectsTest& t) {
  EXPECT_EQ(t.witness.events, TEvents{});
  EXPECT_TRUE(NoLocationPosted(t));
  EXPECT_TRUE(g_IngameChat.messages.empty());
}
// The place 400,300 is in the command, yet the sender's own screen gets just the printed line: no
// sound and no notification.
void ChatOfTheLocalPlayer(CmdEffectsTest& t) {
  EXPECT_EQ(t.witness.events, TEvents{"console ChiefA: to the ford"});
  EXPECT_TRUE(NoLocationPosted(t));
  ChatKept("ChiefA: to the ford");
}
void LocationPosted(CmdEffectsTest&) {
  ASSERT_NE(GetNotifications(), nullptr);
  // The message carries a screen position, and the notification keeps the map position belonging
  // to it, so the expected value is converted here.
  const TPoint at = CVXVisibleManager::ScreenToMap(400, 300);
  EXPECT_EQ(GetNotifications()->LastX(), at.x);
  EXPECT_EQ(GetNotifications()->LastY(), at.y);
}
void ChatOfAnotherPlayer(CmdEffectsTest& t) {
  EXPECT_EQ(t.witness.events,
            (TEvents{"console ChiefB: to the ford", "sound Sounds/UI/ChatMessage.wav 300 6 -1,-1 0 100"}));
  LocationPosted(t);
  ChatKept("ChiefB: to the ford");
}
// The command comes from player 1, whose name is ChiefB; the profile's name replaces it. The list
// also shows that no chat sound is played.
void ChatInAdventureNamesTheProfile(CmdEffectsTest& t) {
  EXPECT_EQ(t.witness.events, TEvents{"console Brenna: to the ford"});
  ChatKept("Brenna: to the ford");
}
void ChatFarOffTheMapPostsNoPlace(CmdEffectsTest& t) {
  EXPECT_EQ(t.witness.events,
            (TEvents{"console ChiefB: to the ford", "sound Sounds/UI/ChatMessage.wav 300 6 -1,-1 0 100"}));
  EXPECT_TRUE(NoLocationPosted(t));
  ChatKept("ChiefB: to the ford");
}
void EmptyChatOnlyPostsThePlace(CmdEffectsTest& t) {
  EXPECT_EQ(t.witness.events, TEvents{});
  LocationPosted(t);
  EXPECT_TRUE(g_IngameChat.messages.empty());
}

// ---- diplomacy

template <i32 FIRST, i32 SECOND, u32 RELATIONS>
TCmdPtr Diplomacy(CmdEffectsTest& t) {
  // A starting value different from the commanded 0x11 and 0, so a change, or its absence, can be
  // seen. The same goes for allied: 7 is carried by the command in all rows.
  t.Player(0).relations[1] = 0x35;
  auto command = New<CVXDiplomacyChange>(0);
  command->player1 = FIRST;
  command->player2 = SECOND;
  command->relations = RELATIONS;
  command->allied = 7;
  return command;
}
void SharedViewGranted(CmdEffectsTest& t) {
  EXPECT_EQ(t.Player(0).relations[1], 0x11u);
  // Bits are numbered by player: bit 0 in player 1's seeflags is player 0, whose view is now
  // shared, and bit 1 in player 0's enemyflags (value 2) is player 1.
  EXPECT_NE(t.Player(1).seeflags & 1u, 0u);
  EXPECT_EQ(t.Player(0).enemyflags & 2u, 0u);
  EXPECT_EQ(t.witness.events, (TEvents{"sound Sounds/UI/NotifyDiplomacy.wav 2000 6 -1,-1 0 100",
                                        "console Diplomacy changed", "view of 1 mask 1", "diplomacy dialog"}));
}
// The grant falls to 0 and player 1's bit appears among the enemies. No "view of" event is
// expected, unlike in the sharing case.
void WarDeclaredWithoutView(CmdEffectsTest& t) {
  EXPECT_EQ(t.Player(0).relations[1], 0x0u);
  EXPECT_NE(t.Player(0).enemyflags & 2u, 0u);
  EXPECT_EQ(t.witness.events, (TEvents{"sound Sounds/UI/NotifyDiplomacy.wav 2000 6 -1,-1 0 100",
                                        "console Diplomacy changed", "diplomacy dialog"}));
}
// A second player of -1 turns the command into one for the allied value. Its relations field still
// says 0x11, and 0x35 staying in place shows that it is not used.
void AlliedValueSet(CmdEffectsTest& t) {
  EXPECT_EQ(t.Player(0).allied, 7);
  EXPECT_EQ(t.Player(0).relations[1], 0x35u);
  EXPECT_EQ(t.witness.events, TEvents{"diplomacy dialog"});
}
void RelationsUntouched(CmdEffectsTest& t) {
  EXPECT_EQ(t.Player(0).relations[1], 0x35u);
  EXPECT_NE(t.Player(0).allied, 7);
  EXPECT_EQ(t.witness.events, TEvents{});
}

// A record of player 0 naming player 1's grants or flag: a peer changes only
// its own.
template <i32 SECOND>
TCmdPtr DiplomacyForAnotherPlayer(CmdEffectsTest& t) {
  TCmdPtr command = Diplomacy<1, SECOND, 0x11>(t);
  // Set after Diplomacy has built the command, giving player 1 known values that the check can
  // compare. With SECOND 0 the command aims at the grants, with -1 at the allied value.
  t.Player(1).relations[0] = RELATION_SELF;
  t.Player(1).allied = 0;
  return command;
}
void AnotherPlayersDiplomacyUntouched(CmdEffectsTest& t) {
  EXPECT_EQ(t.Player(1).relations[0], RELATION_SELF);
  EXPECT_EQ(t.Player(1).allied, 0);
  EXPECT_EQ(t.witness.events, TEvents{});
}

// ---- quit, surrender, network split

template <i32 LEAVING, i32 REPLACED, bool PLAYBACK, bool TRANSPORT, u32 AI_PLAYERS>
TCmdPtr Quit(CmdEffectsTest& t) {
  // During playback the replaced player goes to the computer, unless it is -1 or the computer runs
  // it already. Otherwise the command reaches the transport if there is one. Indices outside the
  // players, such as 16 or 40, stop it either way.
  t.playback = PLAYBACK;
  t.witness.transport = TRANSPORT;
  t.witness.aiPlayers = AI_PLAYERS;
  t.Player(1).status = PLAYER_STATUS_PLAYING;
  auto command = New<CVXPlayerWantsToQuit>(1);
  command->quitting = LEAVING;
  command->playerToQuit = REPLACED;
  return command;
}
void ComputerTakesPlayerOne(CmdEffectsTest& t) {
  EXPECT_EQ(t.witness.events, TEvents{"computer takes 1 profile none mode 0"});
}
void TransportForgetsPlayerOne(CmdEffectsTest& t) {
  EXPECT_EQ(t.witness.events, (TEvents{"transport forgets 1", "transport drops"}));
}

// Two players play, at war with each other.
TCmdPtr Surrender(CmdEffectsTest& t) {
  // Only players 0 and 1 take part, so when player 1 gives up one is left, who must win and end
  // the game. gameOver is cleared so that the 1 seen later comes from the command.
  for (i32 index = 0; index < PLAYER_COUNT; ++index) {
    t.Player(index).status = index < 2 ? PLAYER_STATUS_PLAYING : PLAYER_STATUS_NONE;
  }
  t.Game().gameOver = 0;
  return New<CVXCmdPlayerSurrender>(1);
}
void PlayerOneLost(CmdEffectsTest& t) {
  EXPECT_EQ(t.Player(1).status, PLAYER_STATUS_LOST);
  EXPECT_EQ(t.Player(0).status, PLAYER_STATUS_WON);
  EXPECT_EQ(t.Game().gameOver, 1);
}

template <u32 MASK, bool PLAYBACK, bool TRANSPORT>
TCmdPtr Split(CmdEffectsTest& t) {
  // Bit n of the mask drops player n: 0x0005 means players 0 and 2. 0xFFFF0000 has no bit below 16
  // and must therefore act like an empty mask.
  t.playback = PLAYBACK;
  t.witness.transport = TRANSPORT;
  auto command = New<CVXNetworkSplit>(0);
  command->forgetMask = MASK;
  return command;
}
// Each dropped player's line comes before its handover to the computer, in rising order of index,
// and the sound follows once for both.
void TwoPlayersDroppedDuringPlayback(CmdEffectsTest& t) {
  EXPECT_EQ(t.witness.events, (TEvents{"console Player ChiefA dropped\n", "computer takes 0 profile none mode 0",
                                       "console Player ChiefC dropped\n", "computer takes 2 profile none mode 0",
                                       "sound Sounds/UI/PlayerDropped.wav 300 8 -1,-1 0 100"}));
}
void TransportDrops(CmdEffectsTest& t) { EXPECT_EQ(t.witness.events, TEvents{"transport drops"}); }

// The player's side handed to the computer: only while the player plays
// (a peer may send it for a player who lost or never played).
template <i32 PLAYER, i32 STATUS>
TCmdPtr Assist(CmdEffectsTest& t) {
  // The range is tested because Player() dereferences its result unchecked; an index out of range
  // still reaches the command itself.
  if (PLAYER >= 0 && PLAYER < PLAYER_COUNT) t.Player(PLAYER).status = STATUS;
  return New<CVXCmdAIAssist>(PLAYER);
}
void ComputerAssistsPlayerTwo(CmdEffectsTest& t) { EXPECT_EQ(t.witness.events, TEvents{"computer assists 2"}); }

// ---- the command-bar orders reach the dispatch

TCmdPtr DefaultOrderOnTheGround(CmdEffectsTest& t) {
  CVXScriptObj* unit = t.harness.Make("GaulSlinger", 0, PLACES[0]);
  // Courier() is not used here, so the handle has to be kept by hand for the check. The command
  // names no unit: it acts on the sender's selection.
  t.made.push_back(unit->handle);
  t.Player(0).selection.Add(unit->handle);
  auto command = New<CVXCmdDefault>(0);
  command->replace = 1;
  command->x = 6000;
  command->y = 5400;
  return command;
}
void SelectedUnitMoves(CmdEffectsTest& t) {
  const std::vector<std::string> queue = t.Queue(t.made[0]);
  // Searched in the whole queue, so commands before or after the move do not matter.
  EXPECT_NE(std::find(queue.begin(), queue.end(), "move"), queue.end());
}

// The command-bar order "move" given several times without replacing.
template <u8 COUNT>
TCmdPtr MoveRepeated(CmdEffectsTest& t) {
  CVXScriptObj* unit = t.harness.Make("GaulSlinger", 0, PLACES[0]);
  t.made.push_back(unit->handle);
  t.Player(0).selection.Add(unit->handle);
  auto command = New<CVXCmdUIMultiple>(0);
  command->info = g_CmdRegistry->FindUICmd("move");
  // An EXPECT and not an ASSERT, since googletest's fatal assertions can only stand in functions
  // that return void. The row goes on after a failure here.
  EXPECT_NE(command->info, nullptr);
  // Without replacing, the repeats pile up in the queue where they can be counted: count 3 leaves
  // three moves and count 0 none.
  command->replace = 0;
  command->x = 6000;
  command->y = 5400;
  command->count = COUNT;
  return command;
}
template <u32 MOVES>
void MovesQueued(CmdEffectsTest& t) {
  const std::vector<std::string> queue = t.Queue(t.made[0]);
  EXPECT_EQ(static_cast<u32>(std::count(queue.begin(), queue.end(), "move")), MOVES);
}

// ---- fog and the message

template <i32 FOG>
TCmdPtr SetFog(CmdEffectsTest& t) {
  (void)t.Game().FogOn();
  // The fog was switched on just before, so the row with 0 sees a real change and does not depend
  // on how the harness starts.
  auto command = New<CVXCmdSetFog>(0);
  command->fog = FOG;
  return command;
}
TCmdPtr ToggleFog(CmdEffectsTest& t) {
  (void)t.Game().FogOn();
  return New<CVXCmdToggleFog>(0);
}
template <i32 FOG>
void FogIs(CmdEffectsTest& t) {
  // The value is compared exactly: a command with fog 5 has to read back as 1, not as 5.
  EXPECT_EQ(t.Game().IsFogOfWar(), FOG);
}
TCmdPtr Message(CmdEffectsTest&) {
  auto command = New<CVXCmdMessage>(0);
  command->message = "MiniMap";
  return command;
}

// A new row needs a make and a check that agree on the order of `made` and on the starting values.
// Sharing a check is fine where the expected state is the same, as with NothingHappens.
const TEffectRow EFFECT_ROWS[] = {
    {"SpeedZeroIsOne", &SetSpeed<0>, &SpeedIs<1>},
    {"NegativeSpeedIsOne", &SetSpeed<-5>, &SpeedIs<1>},
    {"SpeedAboveTheTopIsTheTop", &SetSpeed<250000>, &SpeedIs<100000>},
    {"SpeedInRangeStands", &SetSpeed<4321>, &SpeedIs<4321>},
    {"CancelRemovesTheQueuedCommandOfThatId", &CancelSecondMove<>, &SecondMoveGone},
    {"CancelOfAPeerIsIgnored", &CancelSecondMove<1, 0x11>, &EveryMoveStays},
    {"CancelOfAPeerTheOwnerLetsControlRuns", &CancelSecondMove<1, 0x20>, &SecondMoveGone},
    {"CancelOnAGoneObjectDoesNothing", &CancelOnGoneTarget, &NothingHappens},
    {"FilterDropsAFallenUnit", &RefilterWithAFallenUnit, &OnlyTheStandingUnitStaysSelected},
    {"AddSkipsMissingHandles", &AddTwoAndAMissingHandle, &BothAreSelectedInOrder},
    {"AddTakesOverAControlGivingAlliesHeroAndArmy", &AddAnAlliesHeroWithItsArmy<1, RELATION_SELF>,
     &HeroAndArmyBelongTo<0>},
    {"AddTakesNothingOverWithoutColorize", &AddAnAlliesHeroWithItsArmy<0, RELATION_SELF>, &HeroAndArmyBelongTo<1>},
    {"AddTakesNothingOverWithoutControlGiven", &AddAnAlliesHeroWithItsArmy<1, RELATION_CEASE_FIRE>,
     &HeroAndArmyBelongTo<1>},
    {"RemoveDropsTheHandle", &RemoveTheFirstOfTwo, &SelectionIsTheGroup},
    {"ShortcutReplacingWithAnEmptyGroupEmpties", &Shortcut<5, 0>, &SelectionIsEmpty},
    {"ShortcutAddsTheGroup", &Shortcut<3, 1>, &SelectionIsBoth},
    {"ShortcutReplacesByTheGroup", &Shortcut<3, 0>, &SelectionIsTheGroup},
    {"ShortcutBeyondNineIsIgnored", &Shortcut<10, 0>, &SelectionUnchanged},
    {"SetNumCopiesTheSelection", &SetGroup<3>, &GroupThreeHoldsTheSelection},
    {"SetNumBeyondNineIsIgnored", &SetGroup<200>, &GroupThreeKeepsItsMember},
    {"GiveFromAChestMakesTheUnitFetch", &FromChestToUnit, &TakerFetches},
    {"GiveToAnAllyHandsOver", &BetweenCouriers<RELATION_CEASE_FIRE>, &GiverHandsOver},
    {"GiveToAChestStores", &FromUnitToChest, &GiverStores},
    {"GiveToAnEnemyDrops", &BetweenCouriers<0>, &SelectedGiverDropsBeforeAnEnemy},
    {"GiveToNobodyDrops", &FromUnitToNobody, &GiverDrops},
    {"GiveOfAnotherPlayersItemIgnored", &PeerGivesTheFirstPlayersItem<RELATION_CEASE_FIRE>,
     &NoItemCommandAndTheItemStays},
    {"GiveUnderSharedControlHandsOver", &PeerGivesTheFirstPlayersItem<RELATION_CEASE_FIRE | RELATION_SHARE_CONTROL>,
     &GiverHandsOver},
    {"GiveOfAnItemTheGiverDoesNotCarryIgnored", &GiveWhatAnotherCarries, &NoItemCommandAndTheItemStays},
    {"GiveFromAChestIntoAForeignUnitIgnored", &FromChestIntoAForeignUnit, &NoItemCommandAndTheItemStays},
    {"ChatOutsideTheMaskShowsNothing", &Chat<1, 0x0002, 400>, &ChatShowsNothing},
    {"ChatOfTheLocalPlayerPrintsOnly", &Chat<0, 0x0001, 400>, &ChatOfTheLocalPlayer},
    {"ChatOfAnotherPlayerPrintsSoundsAndPosts", &Chat<1, 0x0001, 400>, &ChatOfAnotherPlayer},
    {"ChatInTheEditorShowsNothing", &ChatInEditor, &ChatShowsNothing},
    {"ChatInAnAdventureNamesTheProfile", &ChatInAdventure, &ChatInAdventureNamesTheProfile},
    {"EmptyChatOnlyPostsThePlace", &EmptyChatWithAPlace, &EmptyChatOnlyPostsThePlace},
    {"ChatFarOffTheMapPostsNoPlace", &ChatFarOffTheMap, &ChatFarOffTheMapPostsNoPlace},
    {"DiplomacySharingViewRefreshesTheView", &Diplomacy<0, 1, 0x11>, &SharedViewGranted},
    {"DiplomacyOfWar", &Diplomacy<0, 1, 0x0>, &WarDeclaredWithoutView},
    {"DiplomacyWithoutSecondPlayerSetsAllied", &Diplomacy<0, -1, 0x11>, &AlliedValueSet},
    {"DiplomacyWithoutFirstPlayerDoesNothing", &Diplomacy<-1, 1, 0x11>, &RelationsUntouched},
    {"DiplomacyFirstPlayerOutOfRangeIgnored", &Diplomacy<16, 1, 0x11>, &RelationsUntouched},
    {"DiplomacySecondPlayerOutOfRangeIgnored", &Diplomacy<0, 99, 0x11>, &RelationsUntouched},
    {"DiplomacyOfAnotherPlayersGrantsIgnored", &DiplomacyForAnotherPlayer<0>, &AnotherPlayersDiplomacyUntouched},
    {"DiplomacyOfAnotherPlayersFlagIgnored", &DiplomacyForAnotherPlayer<-1>, &AnotherPlayersDiplomacyUntouched},
    {"QuitDuringPlaybackHandsToTheComputer", &Quit<1, 1, true, false, 0>, &ComputerTakesPlayerOne},
    {"QuitDuringPlaybackOfAComputerPlayerKeepsIt", &Quit<1, 1, true, false, 0x2>, &NothingHappens},
    {"QuitDuringPlaybackWithoutReplacementKeeps", &Quit<1, -1, true, false, 0>, &NothingHappens},
    {"QuitOfAPeerGoesToTheTransport", &Quit<1, -1, false, true, 0>, &TransportForgetsPlayerOne},
    {"QuitOfAPeerWithoutTransportDoesNothing", &Quit<1, -1, false, false, 0>, &NothingHappens},
    {"QuitOfNobodyDoesNothing", &Quit<-1, 1, true, true, 0>, &NothingHappens},
    {"QuitPlayerOutOfRangeIgnored", &Quit<16, 1, false, true, 0>, &NothingHappens},
    {"QuitReplacedPlayerOutOfRangeIgnored", &Quit<1, 40, true, true, 0>, &NothingHappens},
    {"SurrenderLoses", &Surrender, &PlayerOneLost},
    {"SplitDuringPlaybackDropsEachPlayerOnce", &Split<0x0005, true, false>, &TwoPlayersDroppedDuringPlayback},
    {"SplitOfARunningGameGoesToTheTransport", &Split<0x0005, false, true>, &TransportDrops},
    {"SplitOfARunningGameWithoutTransport", &Split<0x0005, false, false>, &NothingHappens},
    {"SplitBitsAboveFifteenIgnored", &Split<0xFFFF0000u, true, true>, &NothingHappens},
    {"SplitOfNobody", &Split<0, true, true>, &NothingHappens},
    {"AssistOfAPlayingPlayer", &Assist<2, PLAYER_STATUS_PLAYING>, &ComputerAssistsPlayerTwo},
    {"AssistOfAPlayerWhoLostDoesNothing", &Assist<2, PLAYER_STATUS_LOST>, &NothingHappens},
    {"AssistOfAPlayerWhoNeverPlayedDoesNothing", &Assist<2, PLAYER_STATUS_NONE>, &NothingHappens},
    {"DefaultOrderReachesTheDispatch", &DefaultOrderOnTheGround, &SelectedUnitMoves},
    {"RepeatedOrderRunsCountTimes", &MoveRepeated<3>, &MovesQueued<3>},
    {"RepeatedOrderOfCountZeroDoesNothing", &MoveRepeated<0>, &MovesQueued<0>},
    {"SetFogOff", &SetFog<0>, &FogIs<0>},
    {"SetFogOn", &SetFog<5>, &FogIs<1>},
    {"ToggleFogFromOn", &ToggleFog, &FogIs<0>},
    {"MessageDoesNothing", &Message, &NothingHappens},
};

// No tick runs between the command and the check, so queues are seen just as the execution left
// them. Assertions that fail inside make or Apply leave only those functions, hence the test for a
// fatal failure after each.
TEST_P(CmdEffectsTest, RecordAppliedToTheGame) {
  const TEffectRow& row = GetParam();
  TCmdPtr command = row.make(*this);
  ASSERT_NE(command, nullptr);
  ASSERT_FALSE(HasFatalFailure());
  Apply(std::move(command));
  ASSERT_FALSE(HasFatalFailure());
  row.check(*this);
}

// The row's name replaces googletest's running number, so a single row can be picked by a filter
// and keeps its name when rows are moved.
INSTANTIATE_TEST_SUITE_P(Commands, CmdEffectsTest, ::testing::ValuesIn(EFFECT_ROWS),
                         [](const ::testing::TestParamInfo<TEffectRow>& row) { return row.param.name; });

}  // namespace
