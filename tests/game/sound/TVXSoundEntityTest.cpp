/*
 * Tests a sound entity on its way from XML text to the sound that is picked. ReadText sends text
 * through ReadSoundEntity in memory, and the parsing tests compare the shares, attributes and
 * errors with tables of expected values. The picking tests bypass the reader: they build entities
 * by hand and call PickFile after seeding the shared CRT generator, so their results repeat from
 * run to run. PickFile can also remember its last pick in the entity, so a pick may depend on the
 * one before. The folder tests write files, load them with CVXSoundEntities and look them up by
 * base name.
 */
#include "game/sound/TVXSoundEntity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "game/sound/SoundKinds.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/base/Random.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CFile.h"

namespace {

// An entity file's text with the given attributes on "entity" and the
// sound elements after it.
std::string EntityText(const std::string& attributes, const std::string& sounds) {
  return "<entity " + attributes + ">\n" + sounds + "</entity>\n";
}

// Returns null when the reader yields no entity; a caller that wants the reason passes error,
// which is overwritten on success too. The path is not opened here: the bytes come from text, and
// the path supplies the entity's name.
std::unique_ptr<TVXSoundEntity> ReadText(const std::string& text, const char* path = "data/sound entities/Test.xml",
                                         TErrorId* error = nullptr) {
  // CBufFile takes a pointer to writable bytes, so the const text is copied. The copy is declared
  // before the file and therefore outlives it.
  std::string copy(text);
  CBufFile file(reinterpret_cast<u8*>(copy.data()), static_cast<u32>(copy.size()));
  std::unique_ptr<TVXSoundEntity> entity;
  const TErrorId err = ReadSoundEntity(file, path, entity);
  if (error) *error = err;
  return entity;
}

// Frequencies of the entries, the silent one written as -frequency.
std::vector<i32> Shares(const TVXSoundEntity& entity) {
  std::vector<i32> out;
  for (const TVXSoundEntry& entry : entity.entries) {
    // The sign stands for the empty file name, so {30, 20, -50} reads as two sounds and a silent
    // half. A silent entry with frequency 0 would look the same as a sound with 0.
    out.push_back(entry.file.empty() ? -static_cast<i32>(entry.frequency) : static_cast<i32>(entry.frequency));
  }
  return out;
}

// The entity's entries as the test builds them (no file read).
TVXSoundEntity Entity(const std::vector<std::pair<const char*, u16>>& entries) {
  TVXSoundEntity entity;
  for (const auto& [file, frequency] : entries) entity.entries.push_back({file, frequency});
  // The count is a field of its own beside the vector, so it has to be set to match. No silent
  // rest is added here: a test that wants silence lists an entry with an empty file.
  entity.entryCount = static_cast<u16>(entity.entries.size());
  return entity;
}

// The index picked (-1 for nothing) over n picks from a seeded generator.
std::vector<i32> Picks(TVXSoundEntity& entity, u32 n, u32 seed) {
  // Seeding first makes the sequence depend only on the seed and on the entity's state. The entity
  // is taken by reference because PickFile may change lastPick, which stays changed after the
  // call.
  CrtSeed(seed);
  std::vector<i32> out;
  for (u32 i = 0; i < n; ++i) {
    const TVXSoundEntry* entry = entity.PickFile();
    // PickFile returns a pointer into entries, so subtracting the start of the array gives the
    // index. Null covers both a silent pick and an entity without entries; a silent entry's own
    // index therefore does not show up in the result.
    out.push_back(entry ? static_cast<i32>(entry - entity.entries.data()) : -1);
  }
  return out;
}

TEST(SoundEntity, SharesAddUpToAHundred) {
  // Ten sounds more than are kept. Each kept one expects 100 / 50 = 2, which shows that the rest
  // is divided among the kept sounds; dividing by all sixty would give 1.
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += "<sound file=\"s" + std::to_string(i) + ".wav\"/>";
  struct Case {
    const char* name;
    std::string sounds;
    std::vector<i32> want;  // negative: the silent share
  };
  // Sounds with frequency 0 divide what the others leave of 100, in whole numbers, and anything
  // still left becomes a silent entry at the end. 30 and 0 give 100 - 30 = 70 for the second.
  // Three zeros give 100 / 3 = 33 each and 1 silent. 60, 50 and 0 already pass 100, so the third
  // stays at 0 and no silence is added; the given shares are not scaled down.
  const Case cases[] = {
      {"30 and 0", R"(<sound file="a.wav" frequency="30"/><sound file="b.wav" frequency="0"/>)", {30, 70}},
      {"30 and 20", R"(<sound file="a.wav" frequency="30"/><sound file="b.wav" frequency="20"/>)", {30, 20, -50}},
      {"three without", R"(<sound file="a.wav"/><sound file="b.wav"/><sound file="c.wav"/>)", {33, 33, 33, -1}},
      {"60, 50 and 0",
       R"(<sound file="a.wav" frequency="60"/><sound file="b.wav" frequency="50"/><sound file="c.wav" frequency="0"/>)",
       {60, 50, 0}},
      {"exactly 100", R"(<sound file="a.wav" frequency="100"/><sound file="b.wav"/>)", {100, 0}},
      {"no sounds", "", {-100}},
      {"one sound", R"(<sound file="a.wav" frequency="25"/>)", {25, -75}},
      {"a sound without file is skipped", R"(<sound frequency="40"/><sound file="a.wav"/>)", {100}},
      // An empty file is kept where it stands as a silent share of its own.
      {"an empty file first", R"(<sound file=""/><sound file="a.wav" frequency="40"/>)", {-60, 40}},
      {"an empty file between sounds",
       R"(<sound file="a.wav" frequency="30"/><sound file="" frequency="20"/><sound file="b.wav" frequency="10"/>)",
       {30, -20, 10, -40}},
      {"sums past 16 bits do not wrap", R"(<sound file="a.wav" frequency="65535"/><sound file="b.wav" frequency="1"/>)",
       {65535, 1}},
      {"a frequency past 16 bits is held", R"(<sound file="a.wav" frequency="70000"/><sound file="b.wav"/>)",
       {65535, 0}},
      {"a negative frequency counts 0", R"(<sound file="a.wav" frequency="-5"/><sound file="b.wav" frequency="50"/>)",
       {50, 50}},
      {"sixty sounds keep fifty", sixty, std::vector<i32>(50, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto entity = ReadText(EntityText("", c.sounds));
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(Shares(*entity), c.want);
    // The stored count includes the silent entry, whether it was written in the file or added for
    // the rest.
    EXPECT_EQ(entity->entryCount, entity->entries.size());
  }
}

TEST(SoundEntity, AttributesAndElementOrder) {
  // In the raw string the backslash is literal, so the file holds a backslash and the letter a,
  // which the reader turns into an ampersand. The priority is a name plus an offset: 3000 + 1.
  auto entity = ReadText(EntityText(R"(description="Birds \a bees" priority="UnitOrder + 1" type="ambient")",
                                    R"(<sound file="Sounds\\A.wav" frequency="50"/><sound file="b.wav"/>)"),
                         "data/sound entities/Birds.XML");
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->name, "Birds");
  EXPECT_EQ(entity->description, "Birds & bees");
  EXPECT_EQ(entity->priority, 3001);
  EXPECT_EQ(entity->type, SOUND_KIND_AMBIENT);
  EXPECT_EQ(entity->lastPick, -1);
  // The raw text above holds two backslashes and this ordinary literal holds one, so the reader is
  // expected to join a doubled backslash into a single one.
  EXPECT_EQ(entity->entries[0].file, "Sounds\\A.wav");

  // Sounds before the entity are ignored; a second entity starts afresh but
  // keeps the sounds read after the first; absent attributes give -1 and 0.
  entity = ReadText(R"(<entities><sound file="early.wav"/><entity priority="Lowest"/>)"
                    R"(<sound file="a.wav" frequency="10"/><entity description="second"/>)"
                    R"(<sound file="b.wav" frequency="10"/></entities>)");
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->description, "second");
  EXPECT_EQ(entity->priority, -1);
  EXPECT_EQ(entity->type, 0);
  // Both sounds of 10 are counted together and leave 80 silent. Had early.wav been kept, there
  // would be a further entry in front.
  EXPECT_EQ(Shares(*entity), (std::vector<i32>{10, 10, -80}));

  // Unknown names: a priority of -1, a kind of 0; other elements are passed over.
  entity = ReadText(EntityText(R"(priority="Loudest" type="Thunder" colour="red")",
                               R"(<echo file="x.wav"/><sound file="a.wav" frequency="100"><note/></sound>)"));
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->priority, -1);
  EXPECT_EQ(entity->type, 0);
  EXPECT_EQ(Shares(*entity), (std::vector<i32>{100}));

  // Texts keep 199 bytes.
  entity = ReadText(EntityText("description=\"" + std::string(300, 'd') + "\"",
                               "<sound file=\"" + std::string(250, 'f') + "\"/>"));
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->description.size(), 199u);
  EXPECT_EQ(entity->entries[0].file.size(), 199u);

  // ReadText sets error on each call, so the code left by the first failure cannot satisfy the
  // check after the second. Both failures must also leave the entity null.
  TErrorId error = nullptr;
  EXPECT_EQ(ReadText(R"(<sounds><sound file="a.wav"/></sounds>)", "x.xml", &error), nullptr);
  EXPECT_EQ(error, ERR_INVALIDFORMAT);  // no entity
  EXPECT_EQ(ReadText(R"(<entity><sound file="a.wav")", "x.xml", &error), nullptr);
  EXPECT_NE(error, nullptr);  // the reader's error
}

TEST(SoundEntity, PriorityAndTypeTexts) {
  struct Case {
    const char* text;
    i16 priority;
    i16 type;
  };
  // Names match in any case and take a chain of signed offsets: Event-5+2 is 2000 - 5 + 2 = 1997.
  // An unknown name counts as -1 before the offset, so Nothing + 3 gives 2, and -5 is an empty
  // name with an offset, giving -6. A text that starts with a digit is read as a number and the
  // rest is ignored. The number is cut to 16 bits: 70000 - 65536 = 4464. The longest number gives
  // -1, as a value held at the 32-bit maximum does once its low 16 bits are taken.
  const Case cases[] = {
      {"UnitOrder + 1", 3001, 0},  {"Event-5", 1995, 0},       {"Lowest", -1, 0},     {"UnitFight + 10", 4010, 0},
      {"Event-5+2", 1997, 0},      {"ui", 300, SOUND_KIND_UI}, {"UnitWalk", 4750, SOUND_KIND_UNITWALK},
      {"UnitWork", 5000, 0},       {"42", 42, 42},             {"7x", 7, 7},          {"70000", 4464, 4464},
      {"", -1, 0},                 {"Nothing", -1, 0},         {"Nothing + 3", 2, 0}, {"-5", -6, 0},
      {"unitfight", 4000, SOUND_KIND_UNITFIGHT},               {"99999999999 + 1", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParsePriority(c.text), c.priority);
    EXPECT_EQ(ParseSoundType(c.text), c.type);
  }
  // Null gives the same results as an empty text.
  EXPECT_EQ(ParsePriority(nullptr), -1);
  EXPECT_EQ(ParseSoundType(nullptr), 0);
}

TEST(SoundEntity, PicksFollowTheShares) {
  // The silent share is a share like the others: one sound of 50 is silent
  // half of the time. With 30, 20 and the silent 50 the rule against repeats
  // moves a repeated silence to the first sound, so the plays settle at about
  // 37%, 26% and 37% silent (the chain's stationary shares).
  struct Case {
    const char* name;
    TVXSoundEntity entity;
    std::map<i32, u32> want;  // index (-1 silent) -> plays of 10000
  };
  // In the second case a repeated draw moves on to the next entry, and from the last to the first.
  // After the first sound come the second or silence at 50% each; after the second, the first at
  // 30% or silence at 70%; after silence, the first at 80% or the second at 20%. The shares that
  // this chain settles at are 0.3723, 0.2597 and 0.3680, hence the counts. The cases with two
  // entries have no such rule and keep their plain shares.
  Case cases[] = {
      {"50 and silence", Entity({{"a.wav", 50}, {"", 50}}), {{0, 5000}, {-1, 5000}}},
      {"30, 20 and silence", Entity({{"a.wav", 30}, {"b.wav", 20}, {"", 50}}), {{0, 3723}, {1, 2597}, {-1, 3680}}},
      {"30 and 70", Entity({{"a.wav", 30}, {"b.wav", 70}}), {{0, 3000}, {1, 7000}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<i32, u32> counts;
    for (i32 pick : Picks(c.entity, 10000, 77)) ++counts[pick];
    // Checked before the loop below, because counts[index] would add a missing index and hide that
    // it was never picked.
    EXPECT_EQ(counts.size(), c.want.size());
    // For a half share of 10000 independent draws the standard deviation is 50, so 250 leaves a
    // wide margin while still telling 3723 from the unadjusted 3000.
    for (const auto& [index, plays] : c.want) EXPECT_NEAR(counts[index], plays, 250) << "entry " << index;
  }

  // From three or more the same entry never comes twice running; from two it may.
  TVXSoundEntity three = Entity({{"a.wav", 50}, {"b.wav", 30}, {"c.wav", 20}});
  const std::vector<i32> threePicks = Picks(three, 2000, 5);
  std::map<i32, u32> seen;
  for (std::size_t i = 0; i < threePicks.size(); ++i) {
    ++seen[threePicks[i]];
    if (i > 0) {
      ASSERT_NE(threePicks[i], threePicks[i - 1]) << "pick " << i;
    }
  }
  // All three entries must turn up, so the rule against repeats does not shut one out.
  EXPECT_EQ(seen.size(), 3u);
  TVXSoundEntity two = Entity({{"a.wav", 50}, {"b.wav", 50}});
  const std::vector<i32> twoPicks = Picks(two, 200, 5);
  bool repeated = false;
  for (std::size_t i = 1; i < twoPicks.size(); ++i) repeated = repeated || twoPicks[i] == twoPicks[i - 1];
  EXPECT_TRUE(repeated);
  // With two entries the pick is not remembered, which is why a repeat can pass unnoticed.
  EXPECT_EQ(two.lastPick, -1);

  // 60, 50 and 0: the draw never lands on the third; it plays only in place
  // of the second picked twice.
  TVXSoundEntity sixtyFifty = Entity({{"a.wav", 60}, {"b.wav", 50}, {"c.wav", 0}});
  const std::vector<i32> sixtyPicks = Picks(sixtyFifty, 2000, 11);
  u32 thirds = 0;
  for (std::size_t i = 1; i < sixtyPicks.size(); ++i) {
    // A third entry can only follow the second: a repeated first moves to the second, and a
    // repeated second moves here.
    if (sixtyPicks[i] != 2) continue;
    ++thirds;
    EXPECT_EQ(sixtyPicks[i - 1], 1) << "pick " << i;
  }
  EXPECT_GT(thirds, 0u);

  // One entry always plays; an entity of silence never does; no entries: nothing.
  TVXSoundEntity one = Entity({{"a.wav", 1}});
  // The frequency of 1 shows that a lone entry is not weighed against 100.
  for (i32 pick : Picks(one, 50, 3)) EXPECT_EQ(pick, 0);
  TVXSoundEntity silent = Entity({{"", 100}});
  for (i32 pick : Picks(silent, 50, 3)) EXPECT_EQ(pick, -1);
  TVXSoundEntity none;
  EXPECT_EQ(none.PickFile(), nullptr);
}

TEST(SoundEntity, PicksDrawOneNumberOfTheSharedCrtGenerator) {
  TVXSoundEntity two = Entity({{"a.wav", 50}, {"b.wav", 50}});
  for (u32 seed : {1u, 2u, 3u, 1000u}) {
    SCOPED_TRACE(seed);
    CrtSeed(seed);
    // The first pass takes the numbers by hand: r is what the pick should use and next is what
    // should follow it. Seeding again with the same value rewinds the sequence for PickFile.
    const u32 r = CrtRand() % 100;
    const u32 next = CrtRand();
    CrtSeed(seed);
    const TVXSoundEntry* entry = two.PickFile();
    ASSERT_NE(entry, nullptr);
    // The first share covers 0 to 49, so r = 49 picks a.wav and r = 50 picks b.wav.
    EXPECT_EQ(entry->file, r < 50 ? "a.wav" : "b.wav");
    // Fails if the pick drew no number or more than one. The generator is shared, so an extra draw
    // would shift the numbers for everything that draws afterwards.
    EXPECT_EQ(CrtRand(), next);
  }
}

TEST(SoundEntity, BaseNames) {
  struct Case {
    const char* path;
    const char* want;
  };
  // Both kinds of slash end the folder part, and only the last dot after it starts the extension:
  // Old.xml.bak keeps Old.xml, and the dot in dir.v2 does not count.
  const Case cases[] = {
      {"data/sound entities/AmbientForest.xml", "AmbientForest"}, {"AmbientForest", "AmbientForest"},
      {"a\\b\\Click.XML", "Click"}, {"Old.xml.bak", "Old.xml"}, {"dir.v2/name", "name"}, {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(SoundEntityBaseName(c.path), c.want);
  }
}

using SoundEntityFolderTest = CurrentFolderTest;

TEST_F(SoundEntityFolderTest, LoadsTheXmlFilesAndFindsByBaseName) {
  auto write = [&](const char* name, const char* description) {
    std::string text = EntityText(std::string("description=\"") + description + "\"", "<sound file=\"a.wav\"/>");
    dir.Write(std::string("data/sound entities/") + name, text);
  };
  write("Birds.XML", "capitals");
  write("Old.xml.bak", "backup");
  write("Wind.xm", "short");
  write("notes.txt", "text");
  write("Dup.xml", "first");
  write("dup.xml", "second");
  write(".xml", "no name");
  write("Sea.Xml", "sea");
  // The next three have the right extension but yield no entity; they must be passed over without
  // stopping the load. The last one makes a folder whose own name ends in .xml, which must be
  // neither read nor entered.
  dir.Write("data/sound entities/broken.xml", "<entity><sound");
  dir.Write("data/sound entities/empty.xml", "");
  dir.Write("data/sound entities/plain.xml", "<sounds/>");
  dir.Write("data/sound entities/folder.xml/inside.xml", EntityText("", ""));

  CVXSoundEntities entities;
  // The five are Birds.XML, Dup.xml, dup.xml, .xml and Sea.Xml. The two that differ in case both
  // count, though a lookup reaches just one of them.
  ASSERT_EQ(entities.LoadSoundEntities(), 5u);
  struct Case {
    const char* path;
    const char* description;  // null: not found
  };
  const Case cases[] = {
      {"Birds", "capitals"},  {"data/sound entities/BIRDS.xml", "capitals"},
      {"Sounds/birds.XML", "capitals"}, {"Old", nullptr}, {"Old.xml", nullptr},
      {"Wind", nullptr},      {"notes", nullptr}, {"broken", nullptr}, {"empty", nullptr}, {"plain", nullptr},
      {"inside", nullptr},    {"dup", "first"},   {"sea", "sea"},      {"", "no name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Find reduces the path to its base name and ignores case, so the folder in the path plays no
    // part. Old.xml is looked up as Old, which no loaded file has, and the empty path matches the
    // file named just .xml.
    TVXSoundEntity* entity = entities.Find(c.path);
    if (!c.description) {
      EXPECT_EQ(entity, nullptr);
      continue;
    }
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->description, c.description);
  }

  // Loading again replaces what was held; a missing folder holds nothing.
  EXPECT_EQ(entities.LoadSoundEntities(), 5u);
  EXPECT_EQ(entities.LoadSoundEntities("data/no such folder"), 0u);
  EXPECT_EQ(entities.Find("Birds"), nullptr);
}

TEST_F(SoundEntityFolderTest, FilesPastTheLimitAreLeftOut) {
  const std::string text = EntityText("", "<sound file=\"a.wav\"/>");
  for (u32 i = 0; i < SOUND_ENTITY_LIMIT + 3; ++i) {
    char name[32];
    // Padding to four digits makes the order by name the same as the order by number, so the test
    // can say which files are kept: e0999 is the last one in and e1000 the first left out.
    std::snprintf(name, sizeof name, "data/sound entities/e%04u.xml", i);
    dir.Write(name, text);
  }
  CVXSoundEntities entities;
  EXPECT_EQ(entities.LoadSoundEntities(), SOUND_ENTITY_LIMIT);
  EXPECT_NE(entities.Find("e0999"), nullptr);
  EXPECT_EQ(entities.Find("e1000"), nullptr);
  EXPECT_EQ(entities.Find("e1002"), nullptr);
}

}  // namespace

namespace {

// The sample content's entities, as the sound generator writes them: every
// class of the land and the harbour by season, each file there, the shares
// with silence; the buildings' sounds and the voices the classes name.
TEST_F(SoundEntityFolderTest, TheSampleEntitiesLoad) {
  // -B keeps Python from writing bytecode files into the source tree. The quotes allow spaces in
  // both paths, and only standard output is dropped, so the script's error messages still show.
  const std::string command = "python3 -B \"" + SourceDir() + "/content/source/make_sounds.py\" \"" +
                              dir.Path() + "\" > /dev/null";
  // A machine without the interpreter skips the test, but once it is there a failing script fails
  // the test.
  if (std::system("python3 -c pass > /dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  ASSERT_EQ(std::system(command.c_str()), 0);
  CVXSoundEntities entities;
  ASSERT_EQ(entities.LoadSoundEntities(), 44u);
  for (const char* place : {"Forest", "Plains", "Sea", "Harbour"}) {
    // The ambient controller plays the class name followed by the season's name.
    for (const char* season : {"spring", "autumn", "winter"}) {
      struct Layer {
        const char* prefix;
        i16 priority;
        i16 type;
      };
      for (const Layer& layer : {Layer{"Ambient", 700, SOUND_KIND_AMBIENT}, Layer{"Sound", 800, SOUND_KIND_AMBIENT2}}) {
        // Gives names such as AmbientForestspring. Four places, three seasons and two layers make
        // 24 of the 44 entities.
        const std::string name = std::string(layer.prefix) + place + season;
        SCOPED_TRACE(name);
        TVXSoundEntity* entity = entities.Find(name.c_str());
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(entity->priority, layer.priority);
        EXPECT_EQ(entity->type, layer.type);
        ASSERT_GE(entity->entryCount, 3u);
        EXPECT_TRUE(entity->entries.back().file.empty());  // the silent share
        // Stops before the last entry, the silent one, which has no file to look for.
        for (u32 i = 0; i + 1 < entity->entryCount; ++i) {
          EXPECT_EQ(FileExists(entity->entries[i].file.c_str()), 1) << entity->entries[i].file;
        }
      }
    }
  }
  for (const char* building : {"BuildingGate", "BuildingTavern", "BuildingTeleport", "BuildingHammer"}) {
    SCOPED_TRACE(building);
    TVXSoundEntity* entity = entities.Find(building);
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->type, SOUND_KIND_UNITFIGHT);
    for (const TVXSoundEntry& entry : entity->entries) {
      if (!entry.file.empty()) {
        EXPECT_EQ(FileExists(entry.file.c_str()), 1) << entry.file;
      }
    }
  }
  // Every "select" and "command" sound a sample class names is an entity
  // here with its files: the peoples' voices.
  const std::regex named(R"re(\b(select|command)="([^"]*)")re");
  u32 voices = 0;
  for (const auto& file : std::filesystem::directory_iterator(SourceDir() + "/content/packs/data/data/classes")) {
    if (!file.path().string().ends_with(".sc.xml")) continue;
    std::ifstream in(file.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterator points into text and named, so both must be named objects that outlive the
    // loop.
    for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it) {
      const std::string name = (*it)[2];
      SCOPED_TRACE(file.path().filename().string() + ": " + name);
      TVXSoundEntity* entity = entities.Find(name.c_str());
      ASSERT_NE(entity, nullptr);
      ASSERT_GE(entity->entryCount, 1u);
      EXPECT_EQ(FileExists(entity->entries[0].file.c_str()), 1) << entity->entries[0].file;
      ++voices;
    }
  }
  // Without a lower bound the test would pass when no class file or attribute matched. Repeated
  // names are counted each time.
  EXPECT_GE(voices, 16u) << "the units and heroes of the four peoples answer";
}

}  // namespace
