/*
 * Checks how game commands become byte records and come back, which records are refused, and how a
 * command is matched to its number, its class and the method that executes it. The fixture's
 * registry creates and persists the commands; Write and Read put a save or load stream over a
 * memory buffer around it, so the tests can compare plain byte vectors. A record is the type
 * number, the player and then the fields of the class, low byte first. The later tests hold a
 * literal table of numbers, class names and synchronised flags against the trait rows and the
 * registry, then execute the listed types against a service that notes its calls.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/commands/CmdTraits.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

namespace {

using Bytes = std::vector<u8>;

// A registry with its command classes and two descriptions, as g_CmdRegistry.
class CommandRecordsTest : public FileSystemTest {
 public:
  void SetUp() override {
    FileSystemTest::SetUp();
    // The log switch is global, so its value is kept here and put back in TearDown; otherwise the
    // silence would leak into later tests.
    savedLog = GetLog().enabled;
    GetLog().enabled = 0;
    // No script VM here: the prototype check fails, the classes stand.
    (void)registry.RegisterCmds("no-such-folder/");
    // The order matters: "move" gets index 0 and "train" index 1, and the command bar records
    // below contain these indices. A third description would also make index 2 valid, which the
    // refusal test expects to fail.
    for (const char* name : {"move", "train"}) {
      auto info = std::make_unique<TVXCmdInfo>();
      info->name = info->method = name;
      registry.AddDescription(std::move(info));
    }
    g_CmdRegistry = &registry;
  }
  void TearDown() override {
    // The global pointer is cleared while the registry still exists, so it does not dangle once
    // the fixture is destroyed.
    g_CmdRegistry = nullptr;
    GetLog().enabled = savedLog;
    FileSystemTest::TearDown();
  }

  // Returns the exact record of a command. The command is taken by reference to its owner because
  // PersistCmd has the same form for both directions and replaces the object when loading. A null
  // error word means success.
  Bytes Write(std::unique_ptr<CVXCmdBase>& command) {
    Bytes buffer(512);
    CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
    CVXPersistStreamSave save;
    save.Attach(&file);
    EXPECT_EQ(registry.PersistCmd(save, command), nullptr);
    // The buffer is larger than the records in these tests; cutting it to the file position leaves
    // just the bytes written, so a comparison also checks the length.
    buffer.resize(file.GetPosition());
    return buffer;
  }

  // Reads one record; the error word of the registry or of the stream.
  TErrorId Read(Bytes bytes, std::unique_ptr<CVXCmdBase>& command, u64* left = nullptr) {
    // The bytes are a copy owned by this call, so the file can be given a writable pointer without
    // touching the caller's record.
    CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
    CVXPersistStreamLoad load;
    load.Attach(&file);
    // Failures arrive in two ways: the registry returns an error word, while the stream throws
    // one. Both end up as the return value, so a test need not know which side refused.
    try {
      TErrorId err = registry.PersistCmd(load, command);
      // Set when PersistCmd returns, whether or not it reports an error, but left unchanged when
      // the stream throws.
      if (left) *left = load.GetBytesLeft();
      return err;
    } catch (const CVXPersistException& e) {
      return e.error;
    }
  }

  template <class T>
  static std::unique_ptr<CVXCmdBase> Make(i32 player, const std::function<void(T&)>& fill) {
    // Init sets the player and, from the class, the type; fill runs afterwards on the concrete
    // class, before the pointer is narrowed to the base.
    auto command = std::make_unique<T>();
    command->Init(player);
    fill(*command);
    return command;
  }

  CCmdRegistry registry;
  u8 savedLog = 1;
};

template <class T>
using Fill = std::function<void(T&)>;

// Compares each record byte for byte with a literal one, then reads it back. A changed width,
// order or flag bit therefore fails here even if reading and writing still agree with each other.
TEST_F(CommandRecordsTest, EveryTypeWritesItsRecordAndReadsBackTheSame) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<CVXCmdBase>(CommandRecordsTest&)> make;
    Bytes want;
  };
  // These cases share type 1 and player 2, so their records begin with 1, 2 and differ from the
  // third byte on.
  auto user = [](auto fill) {
    return [fill](CommandRecordsTest&) { return Make<CVXCmdDefault>(2, Fill<CVXCmdDefault>(fill)); };
  };
  // The third byte of the user commands holds flags: 0x01 modifier, 0x02 replace, 0x04 x follows,
  // 0x08 y follows, 0x10 a target handle follows. A zero coordinate or an absent target takes no
  // bytes. For x = 40000 with the modifier the flags are 0x04 + 0x01 = 0x05, and 40000 = 0x9C40
  // follows as 0x40, 0x9C.
  const Case cases[] = {
      {"default, replace, no target: three bytes", user([](CVXCmdDefault& c) { c.replace = 1; }), {1, 2, 0x02}},
      {"point (0, 5): only y", user([](CVXCmdDefault& c) { c.y = 5; }), {1, 2, 0x08, 5, 0}},
      {"x 40000 with Ctrl: low 16 bits", user([](CVXCmdDefault& c) { c.x = 40000, c.modifier = 1; }),
       {1, 2, 0x05, 0x40, 0x9C}},
      {"x 65536: zero low bits, not written", user([](CVXCmdDefault& c) { c.x = 65536; }), {1, 2, 0x00}},
      {"target object", user([](CVXCmdDefault& c) { c.handle = 7, c.replace = c.modifier = 1; }),
       {1, 2, 0x13, 7, 0}},
      {"command bar", [](CommandRecordsTest& t) {
         // The flags are 0x02 + 0x04 + 0x08 = 0x0E; then come x, y (-2 is 0xFE, 0xFF) and the
         // description as its 16-bit index, here 1. The pointer itself is not written.
         return Make<CVXCmdUI>(3, Fill<CVXCmdUI>([&t](CVXCmdUI& c) {
           c.info = t.registry.GetUICmd(1), c.x = 100, c.y = -2, c.replace = 1;
         }));
       }, {0, 3, 0x0E, 100, 0, 0xFE, 0xFF, 1, 0}},
      {"command bar, several times", [](CommandRecordsTest& t) {
         // The repeat count is a single byte behind the description index.
         return Make<CVXCmdUIMultiple>(1, Fill<CVXCmdUIMultiple>([&t](CVXCmdUIMultiple& c) {
           c.info = t.registry.GetUICmd(0), c.count = 5;
         }));
       }, {15, 1, 0, 0, 0, 5}},
      {"use item", [](CommandRecordsTest&) {
         return Make<CVXCmdUseItem>(4, Fill<CVXCmdUseItem>([](CVXCmdUseItem& c) { c.handle = 9, c.item = 0x1234; }));
       }, {9, 4, 0x10, 9, 0, 0x34, 0x12}},
      {"cancel", [](CommandRecordsTest&) {
         // The target takes two bytes but the command id four, so -2 is sign-extended to 0xFE,
         // 0xFF, 0xFF, 0xFF.
         return Make<CVXCmdCancelCmd>(0, Fill<CVXCmdCancelCmd>([](CVXCmdCancelCmd& c) { c.target = 0x0102, c.cmdId = -2; }));
       }, {2, 0, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"speed", [](CommandRecordsTest&) {
         return Make<CVXCmdSetSpeed>(0, Fill<CVXCmdSetSpeed>([](CVXCmdSetSpeed& c) { c.speed = 1000; }));
       }, {3, 0, 0xE8, 0x03, 0, 0}},
      {"selection filter", [](CommandRecordsTest&) { return Make<CVXCmdSelFilter>(6, Fill<CVXCmdSelFilter>([](auto&) {})); },
       {4, 6}},
      {"selection add, no handles", [](CommandRecordsTest&) { return Make<CVXCmdSelAdd>(0, Fill<CVXCmdSelAdd>([](auto&) {})); },
       {5, 0, 0, 0}},
      {"selection add", [](CommandRecordsTest&) {
         // A 16-bit count comes before the handles, which take two bytes each. 0xFFFF passes
         // through like any other handle.
         return Make<CVXCmdSelAdd>(0, Fill<CVXCmdSelAdd>([](CVXCmdSelAdd& c) { c.handles = {3, 0xFFFF}; }));
       }, {5, 0, 2, 0, 3, 0, 0xFF, 0xFF}},
      {"selection remove", [](CommandRecordsTest&) {
         return Make<CVXCmdSelRemove>(1, Fill<CVXCmdSelRemove>([](CVXCmdSelRemove& c) { c.handles = {1}; }));
       }, {6, 1, 1, 0, 1, 0}},
      {"control group", [](CommandRecordsTest&) {
         return Make<CVXCmdSelShortcut>(0, Fill<CVXCmdSelShortcut>([](CVXCmdSelShortcut& c) { c.number = 9, c.add = 1; }));
       }, {7, 0, 9, 1}},
      {"set control group", [](CommandRecordsTest&) {
         return Make<CVXCmdSelSetNum>(0, Fill<CVXCmdSelSetNum>([](CVXCmdSelSetNum& c) { c.number = 3; }));
       }, {8, 0, 3}},
      {"give item", [](CommandRecordsTest&) {
         // The two handles are 16 bits wide and the destination 32 bits per coordinate, unlike the
         // points of the user commands.
         return Make<CVXCmdGiveItem>(0, Fill<CVXCmdGiveItem>([](CVXCmdGiveItem& c) {
           c.giver = 1, c.item = 2, c.destX = -1, c.destY = 2;
         }));
       }, {10, 0, 1, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0}},
      {"toggle fog", [](CommandRecordsTest&) { return Make<CVXCmdToggleFog>(15, Fill<CVXCmdToggleFog>([](auto&) {})); },
       {12, 15}},
      {"summon", [](CommandRecordsTest&) {
         // The class name is written as a 32-bit length and its characters, without a closing
         // zero: 3, then "Cow".
         return Make<CVXCmdSummonObject>(0, Fill<CVXCmdSummonObject>([](CVXCmdSummonObject& c) {
           c.owner = 3, c.x = 10, c.y = 20, c.className = "Cow";
         }));
       }, {13, 0, 3, 0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 3, 0, 0, 0, 'C', 'o', 'w'}},
      {"message, empty: its four count bytes", [](CommandRecordsTest&) {
         return Make<CVXCmdMessage>(0, Fill<CVXCmdMessage>([](auto&) {}));
       }, {14, 0, 0, 0, 0, 0}},
      {"message with a zero byte: kept as read", [](CommandRecordsTest&) {
         // The explicit length 3 is needed: built from the literal alone, the string would end at
         // the zero byte and hold just "a".
         return Make<CVXCmdMessage>(0, Fill<CVXCmdMessage>([](CVXCmdMessage& c) { c.message = std::string("a\0b", 3); }));
       }, {14, 0, 3, 0, 0, 0, 'a', 0, 'b'}},
      {"chat", [](CommandRecordsTest&) {
         // The eight 0xFF bytes between the text and the 16-bit player mask come from what is left
         // unset here, so this case also fixes those defaults.
         return Make<CVXChatMessage>(0, Fill<CVXChatMessage>([](CVXChatMessage& c) { c.message = "hi", c.playersMask = 5; }));
       }, {16, 0, 2, 0, 0, 0, 'h', 'i', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 5, 0}},
      {"diplomacy", [](CommandRecordsTest&) {
         // Four 32-bit values. The one between player1 and relations is not set here and is
         // written as -1.
         return Make<CVXDiplomacyChange>(0, Fill<CVXDiplomacyChange>([](CVXDiplomacyChange& c) {
           c.player1 = 0, c.relations = 0x31, c.allied = 1;
         }));
       }, {17, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x31, 0, 0, 0, 1, 0, 0, 0}},
      {"wants to quit: who leaves, then whose place", [](CommandRecordsTest&) {
         // The second value keeps its default of -1, written as four 0xFF bytes.
         return Make<CVXPlayerWantsToQuit>(0, Fill<CVXPlayerWantsToQuit>([](CVXPlayerWantsToQuit& c) { c.quitting = 2; }));
       }, {18, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"surrender", [](CommandRecordsTest&) { return Make<CVXCmdPlayerSurrender>(5, Fill<CVXCmdPlayerSurrender>([](auto&) {})); },
       {19, 5}},
      {"network split", [](CommandRecordsTest&) {
         return Make<CVXNetworkSplit>(0, Fill<CVXNetworkSplit>([](CVXNetworkSplit& c) { c.forgetMask = 5; }));
       }, {20, 0, 5, 0, 0, 0}},
      {"set fog", [](CommandRecordsTest&) {
         return Make<CVXCmdSetFog>(0, Fill<CVXCmdSetFog>([](CVXCmdSetFog& c) { c.fog = 1; }));
       }, {21, 0, 1, 0, 0, 0}},
      {"conversation step", [](CommandRecordsTest&) {
         return Make<CVXCmdConvStep>(0, Fill<CVXCmdConvStep>([](CVXCmdConvStep& c) { c.conversation = 2, c.step = 3, c.choice = -1; }));
       }, {22, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"computer assist", [](CommandRecordsTest&) { return Make<CVXCmdAIAssist>(7, Fill<CVXCmdAIAssist>([](auto&) {})); },
       {23, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CVXCmdBase> command = c.make(*this);
    const Bytes written = Write(command);
    EXPECT_EQ(written, c.want);
    std::unique_ptr<CVXCmdBase> back;
    // Starts at a value other than 0, so the check below cannot pass merely because Read never
    // stored the count.
    u64 left = 1;
    ASSERT_EQ(Read(written, back, &left), nullptr);
    ASSERT_NE(back, nullptr);
    // Nothing may remain: records that follow one another in a stream would otherwise be read from
    // the wrong place.
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(back->GetClassId(), command->GetClassId());
    EXPECT_EQ(back->type, command->type);
    EXPECT_EQ(back->player, command->player);
    // Writing the loaded command again compares its remaining fields without a comparison for each
    // class: a field lost while loading would change these bytes.
    EXPECT_EQ(Write(back), written);
  }
}

// Saving also narrows the coordinates in the command being written, so the sender acts on the same
// point as the receiver. Without that, x = 40000 would stay 40000 on one side and become -25536 on
// the other.
TEST_F(CommandRecordsTest, PointsArriveAsSixteenBitCoordinatesOnBothSides) {
  struct Case {
    i32 x, y;
    i32 wantX, wantY;
  };
  // The low 16 bits are read as signed: 40000 - 65536 = -25536, and 65536 becomes 0. The last case
  // holds both limits, which pass unchanged.
  const Case cases[] = {{0, 5, 0, 5}, {40000, 0, -25536, 0}, {65536, -1, 0, -1}, {-32768, 32767, -32768, 32767}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    std::unique_ptr<CVXCmdBase> command = Make<CVXCmdDefault>(0, Fill<CVXCmdDefault>([&](CVXCmdDefault& d) {
      d.x = c.x, d.y = c.y;
    }));
    std::unique_ptr<CVXCmdBase> back;
    ASSERT_EQ(Read(Write(command), back), nullptr);
    for (const CVXCmdBase* side : {command.get(), back.get()}) {
      // The cast is given a non-const pointer, hence the const_cast; the object is only read.
      const auto* user = ObjectCast<CVXCmdUser>(const_cast<CVXCmdBase*>(side));
      ASSERT_NE(user, nullptr);
      EXPECT_EQ(user->x, c.wantX);
      EXPECT_EQ(user->y, c.wantY);
      // No target flag is in the record, so the loaded command must keep the value for no object.
      EXPECT_EQ(user->handle, HANDLE_NONE);
    }
  }
}

// Three kinds of refusal are told apart: a number without a class, a value outside its range, and
// a record that ends before its fields do.
TEST_F(CommandRecordsTest, RefusesRecordsThatCannotBeRun) {
  struct Case {
    const char* name;
    Bytes bytes;
    TErrorId want;
  };
  // Players run from 0 to 15, so 16 is the first one refused. With two descriptions registered,
  // index 2 is the first past the end. The handle count 3 followed by four bytes has room for just
  // two handles, so it fails as a short read.
  const Case cases[] = {
      {"type 11 is not used", {11, 0}, ERR_UNKNOWN},
      {"type 24 is past the last", {24, 0}, ERR_UNKNOWN},
      {"an assist of player 16", {23, 16}, ERR_INVALIDFORMAT},
      {"player 16", {4, 16}, ERR_INVALIDFORMAT},
      {"player 255", {19, 255}, ERR_INVALIDFORMAT},
      {"modifier bits 5-7", {1, 0, 0x20}, ERR_INVALIDFORMAT},
      {"description index past the registry", {0, 0, 0, 2, 0}, ERR_INVALIDFORMAT},
      {"no description", {0, 0, 0, 0xFF, 0xFF}, ERR_INVALIDFORMAT},
      {"more handles than bytes", {5, 0, 3, 0, 1, 0, 2, 0}, ERR_READFAIL},
      {"handle count beyond anything", {6, 0, 0xFF, 0xFF}, ERR_READFAIL},
      {"string longer than the record", {14, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, ERR_READFAIL},
      {"summon class cut short", {13, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 'a'}, ERR_READFAIL},
      {"cancel cut short", {2, 0, 1, 0, 5}, ERR_READFAIL},
      {"x announced, not there", {1, 0, 0x04, 1}, ERR_READFAIL},
      {"empty", {}, ERR_READFAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with an object in place, so that the null check below shows an unknown type clears
    // the old command instead of leaving it to be run by mistake.
    std::unique_ptr<CVXCmdBase> command = std::make_unique<CVXCmdSelFilter>();
    EXPECT_EQ(Read(c.bytes, command), c.want);
    if (c.want == ERR_UNKNOWN) {
      EXPECT_EQ(command, nullptr);
    }
  }
}

TEST_F(CommandRecordsTest, WritingRefusesWhatCouldNotBeReadBack) {
  std::unique_ptr<CVXCmdBase> noPlayer = std::make_unique<CVXCmdSelFilter>();
  // Init is not called, as it would set a player; the type is given by hand so that the missing
  // player is the one thing wrong.
  noPlayer->type = CMD_SEL_FILTER;
  Bytes buffer(64);
  CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
  CVXPersistStreamSave save;
  save.Attach(&file);
  // The missing player is reported by an exception, the missing type further down by the returned
  // error word. A caller that saves commands has to handle both.
  try {
    (void)registry.PersistCmd(save, noPlayer);
    ADD_FAILURE() << "a command without a player was written";
  } catch (const CVXPersistException& e) {
    EXPECT_EQ(e.error, ERR_BADPARAMS);
  }
  std::unique_ptr<CVXCmdBase> untyped = std::make_unique<CVXCmdUser>();
  EXPECT_EQ(registry.PersistCmd(save, untyped), ERR_UNKNOWN);
}

TEST_F(CommandRecordsTest, TypesAndSynchronisedFlagsFollowTheClasses) {
  // Runs one step past each end, so both -1 and CMD_TYPE_LIMIT are tried along with the unused
  // number 11.
  for (i32 type = -1; type <= CMD_TYPE_LIMIT; ++type) {
    SCOPED_TRACE(type);
    std::unique_ptr<CVXCmdBase> command = registry.CreateCmd(type);
    if (type < 0 || type == 11 || type >= CMD_TYPE_LIMIT) {
      EXPECT_EQ(command, nullptr);
      continue;
    }
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->type, type);
    EXPECT_EQ(command->player, CMD_NO_PLAYER);
    // Init finds the same number again from the class.
    command->type = CMD_NO_TYPE;
    command->Init(0);
    EXPECT_EQ(command->type, type);
    // These three act on the local machine and are not synchronised; CreateCmd gives a command for
    // the other used numbers, and IsSyncCmd must be true for those.
    const bool local = type == CMD_SET_SPEED || type == CMD_TOGGLE_FOG || type == CMD_SET_FOG;
    EXPECT_EQ(registry.IsSyncCmd(*command), !local);
    EXPECT_EQ(ObjectCast<CVXCmdImmediate>(command.get()) != nullptr, type == CMD_CHAT);
    // CVXCmdUser is the shared base of the four types that carry a point or a target, the ones
    // with a flag byte in their record.
    EXPECT_EQ(ObjectCast<CVXCmdUser>(command.get()) != nullptr,
              type == CMD_UI || type == CMD_DEFAULT || type == CMD_USE_ITEM || type == CMD_UI_MULTIPLE);
  }
  // The base class has no number of its own, so Init leaves it without a type.
  CVXCmdUser base;
  base.Init(0);
  EXPECT_EQ(base.type, CMD_NO_TYPE);
}

// Notes which execution method ran, by the class it was given.
struct TCmdExecutionNotes : IVXCmdExecution {
  // Joins the name and the player, so "CVXCmdUI" run for player 3 is noted as "CVXCmdUI3". This
  // shows that the command itself arrived, not just that a method was called.
  void Note(const CVXCmdBase& command, const char* name) { ran.push_back(name + std::to_string(command.player)); }
  // The names in these overrides must match those in CMD_TYPES_ON_WIRE, since the execution test
  // compares the two as text.
  void CommandBar(CVXCmdUI& c) override { Note(c, "CVXCmdUI"); }
  void CommandBarRepeated(CVXCmdUIMultiple& c) override { Note(c, "CVXCmdUIMultiple"); }
  void DefaultCommand(CVXCmdDefault& c) override { Note(c, "CVXCmdDefault"); }
  void CancelCommand(CVXCmdCancelCmd& c) override { Note(c, "CVXCmdCancelCmd"); }
  void SetSpeed(CVXCmdSetSpeed& c) override { Note(c, "CVXCmdSetSpeed"); }
  void RefilterSelection(CVXCmdSelFilter& c) override { Note(c, "CVXCmdSelFilter"); }
  void AddToSelection(CVXCmdSelAdd& c) override { Note(c, "CVXCmdSelAdd"); }
  void RemoveFromSelection(CVXCmdSelRemove& c) override { Note(c, "CVXCmdSelRemove"); }
  void SelectControlGroup(CVXCmdSelShortcut& c) override { Note(c, "CVXCmdSelShortcut"); }
  void SetControlGroup(CVXCmdSelSetNum& c) override { Note(c, "CVXCmdSelSetNum"); }
  void UseItem(CVXCmdUseItem& c) override { Note(c, "CVXCmdUseItem"); }
  void GiveItem(CVXCmdGiveItem& c) override { Note(c, "CVXCmdGiveItem"); }
  void ToggleFog(CVXCmdToggleFog& c) override { Note(c, "CVXCmdToggleFog"); }
  void Summon(CVXCmdSummonObject& c) override { Note(c, "CVXCmdSummonObject"); }
  void Message(CVXCmdMessage& c) override { Note(c, "CVXCmdMessage"); }
  void Chat(CVXChatMessage& c) override { Note(c, "CVXChatMessage"); }
  void ChangeDiplomacy(CVXDiplomacyChange& c) override { Note(c, "CVXDiplomacyChange"); }
  void PlayerWantsToQuit(CVXPlayerWantsToQuit& c) override { Note(c, "CVXPlayerWantsToQuit"); }
  void Surrender(CVXCmdPlayerSurrender& c) override { Note(c, "CVXCmdPlayerSurrender"); }
  void NetworkSplit(CVXNetworkSplit& c) override { Note(c, "CVXNetworkSplit"); }
  void SetFog(CVXCmdSetFog& c) override { Note(c, "CVXCmdSetFog"); }
  void ConvStep(CVXCmdConvStep& c) override { Note(c, "CVXCmdConvStep"); }
  void AIAssist(CVXCmdAIAssist& c) override { Note(c, "CVXCmdAIAssist"); }
  std::vector<std::string> ran;
};

// The command types as the wire and the replays know them: number, class,
// synchronised.
struct TCmdTypeOnWire {
  i32 type;
  const char* name;
  bool sync;
};
// The numbers are literals, not the CMD_ constants, so renumbering a constant or a trait row fails
// a test instead of silently changing the format. A new command type needs a row here too.
constexpr TCmdTypeOnWire CMD_TYPES_ON_WIRE[] = {
    {0, "CVXCmdUI", true},           {1, "CVXCmdDefault", true},         {2, "CVXCmdCancelCmd", true},
    {3, "CVXCmdSetSpeed", false},    {4, "CVXCmdSelFilter", true},       {5, "CVXCmdSelAdd", true},
    {6, "CVXCmdSelRemove", true},    {7, "CVXCmdSelShortcut", true},     {8, "CVXCmdSelSetNum", true},
    {9, "CVXCmdUseItem", true},      {10, "CVXCmdGiveItem", true},       {12, "CVXCmdToggleFog", false},
    {13, "CVXCmdSummonObject", true}, {14, "CVXCmdMessage", true},       {15, "CVXCmdUIMultiple", true},
    {16, "CVXChatMessage", true},    {17, "CVXDiplomacyChange", true},   {18, "CVXPlayerWantsToQuit", true},
    {19, "CVXCmdPlayerSurrender", true}, {20, "CVXNetworkSplit", true}, {21, "CVXCmdSetFog", false},
    {22, "CVXCmdConvStep", true},        {23, "CVXCmdAIAssist", true},
};

TEST_F(CommandRecordsTest, EveryCommandTypeHasExactlyOneTraitRowAndTheRegistryAgrees) {
  // Equal sizes together with one row per listed number leave no room for an extra or a doubled
  // trait row.
  ASSERT_EQ(std::size(CMD_TRAITS), std::size(CMD_TYPES_ON_WIRE));
  for (const TCmdTypeOnWire& want : CMD_TYPES_ON_WIRE) {
    SCOPED_TRACE(want.name);
    u32 rows = 0;
    for (const TVXCmdTraits& row : CMD_TRAITS) rows += row.type == want.type ? 1u : 0u;
    EXPECT_EQ(rows, 1u);
    const TVXCmdTraits* row = FindCmdTraits(want.type);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->name, want.name);
    EXPECT_EQ(row->sync, want.sync);
    // Looking up by class must lead to the very same row, so two rows cannot share a class id.
    EXPECT_EQ(FindCmdTraitsOfClass(row->classId), row);
    // The registry's table is the rows': the same class, number and flag.
    std::unique_ptr<CVXCmdBase> made = registry.CreateCmd(want.type);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetClassId(), row->classId);
    EXPECT_EQ(registry.IsSyncType(want.type), want.sync);
    // The number is erased first, so SetCmdType has to find it again from the class of the object.
    made->type = CMD_NO_TYPE;
    registry.SetCmdType(made.get());
    EXPECT_EQ(made->type, want.type);
  }
  for (i32 type : {-1, 11, static_cast<i32>(CMD_TYPE_LIMIT)}) {
    EXPECT_EQ(FindCmdTraits(type), nullptr);
    EXPECT_EQ(registry.CreateCmd(type), nullptr);
  }
  // A lookup with the base class finds nothing; it must not fall back to one of the derived
  // commands.
  EXPECT_EQ(FindCmdTraitsOfClass(CVXCmdUser::CLASS_ID), nullptr);
}

TEST_F(CommandRecordsTest, ExecuteRunsTheMethodOfItsTraitRow) {
  // Puts the noting implementation behind g_CmdExecution for this test; execution.impl is that
  // instance.
  TServiceScope<IVXCmdExecution, TCmdExecutionNotes> execution(g_CmdExecution);
  for (const TCmdTypeOnWire& want : CMD_TYPES_ON_WIRE) {
    SCOPED_TRACE(want.name);
    execution.impl.ran.clear();
    std::unique_ptr<CVXCmdBase> command = registry.CreateCmd(want.type);
    command->Init(3);
    command->Execute();
    // Comparing the whole list also catches a second call, or a call to a neighbouring method.
    EXPECT_EQ(execution.impl.ran, std::vector<std::string>{want.name + std::string("3")});
  }
  execution.impl.ran.clear();
  // Without a type, or under the number of another class, nothing runs.
  CVXCmdUser untyped;
  untyped.Execute();
  // If the number alone decided, this speed command would be handed to Chat as a CVXChatMessage, a
  // different class. The row's class has to agree with the object before its method is run.
  CVXCmdSetSpeed mislabelled;
  mislabelled.type = CMD_CHAT;
  mislabelled.Execute();
  EXPECT_TRUE(execution.impl.ran.empty());
}

TEST_F(CommandRecordsTest, WithNothingRegisteredOnlyTheOrdersAct) {
  // Without a game the orders find no player and the rest do nothing: no
  // command may fail for lack of a game.
  for (const TCmdTypeOnWire& want : CMD_TYPES_ON_WIRE) {
    SCOPED_TRACE(want.name);
    std::unique_ptr<CVXCmdBase> command = registry.CreateCmd(want.type);
    command->Init(0);
    // There is no result to compare; the check is that Execute returns for each type with no
    // execution service present.
    command->Execute();
  }
  // Confirms the premise of the loop: no service was registered, neither left over from another
  // test nor added by the commands.
  EXPECT_FALSE(g_CmdExecution.IsRegistered());
}

}  // namespace
