#include "editor/tools/Sequences.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/FailingFileService.h"
#include "tests/support/FileSystemFixture.h"

namespace {

class SequencesTest : public CurrentFolderTest {
 protected:
  TVXSequenceList Read(const std::string& text, u32* misplaced = nullptr, TErrorId* error = nullptr) {
    dir.Write("seq.xml", text);
    TVXSequenceList list;
    const TErrorId err = LoadSequenceInfosFrom(list, "seq.xml", misplaced);
    if (error) *error = err;
    return list;
  }
  // Written, read back, written again: the same bytes and records.
  void RoundTrip(const TVXSequenceList& list) {
    ASSERT_EQ(SaveSequenceInfosTo(list, "round.xml"), nullptr);
    const std::string first = dir.Read("round.xml");
    EXPECT_EQ(first, SequencesFileText(list));
    TVXSequenceList back;
    ASSERT_EQ(LoadSequenceInfosFrom(back, "round.xml"), nullptr);
    ASSERT_EQ(back.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(back[i].name, list[i].name);
      EXPECT_EQ(back[i].wizard, list[i].wizard);
      EXPECT_EQ(back[i].script, list[i].script);
      EXPECT_EQ(back[i].prerequisites, list[i].prerequisites);
      EXPECT_EQ(back[i].autorunAllowed, list[i].autorunAllowed);
    }
    EXPECT_EQ(SequencesFileText(back), first);
  }
};

// The exact lines: an empty list is the first and last line only; autorun
// not allowed adds its own line; each prerequisite its element; names with
// "&" and quotes go through the attribute escapes.
TEST_F(SequencesTest, WritesTheExactLines) {
  struct Case {
    const char* name;
    TVXSequenceList list;
    std::string want;
  };
  const Case cases[] = {
      {"empty", {}, "\t<sequences>\r\n\t</sequences>\r\n"},
      {"autorun allowed, no prerequisites",
       {{"Intro", "w", "sequences/seq0.vs", "", 1}},
       "\t<sequences>\r\n\t\t<sequence\r\n\t\t\tname=\"Intro\"\r\n\t\t\twizard=\"w\"\r\n"
       "\t\t\tscript=\"sequences/seq0.vs\">\r\n\t\t</sequence>\r\n\t</sequences>\r\n"},
      {"autorun not allowed, two prerequisites",
       {{"End", "", "s.vs", "Intro;Middle", 0}},
       "\t<sequences>\r\n\t\t<sequence\r\n\t\t\tname=\"End\"\r\n\t\t\twizard=\"\"\r\n\t\t\tscript=\"s.vs\"\r\n"
       "\t\t\tautorunallowed=\"no\">\r\n"
       "\t\t\t<prerequisite\r\n\t\t\t\tsequencename=\"Intro\"/>\r\n"
       "\t\t\t<prerequisite\r\n\t\t\t\tsequencename=\"Middle\"/>\r\n"
       "\t\t</sequence>\r\n\t</sequences>\r\n"},
      {"ampersand and quotes escaped",
       {{"A&B \"q\"", "", "", "", 1}},
       "\t<sequences>\r\n\t\t<sequence\r\n\t\t\tname=\"A\\aB \\'q\\'\"\r\n\t\t\twizard=\"\"\r\n"
       "\t\t\tscript=\"\">\r\n\t\t</sequence>\r\n\t</sequences>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SequencesFileText(c.list), c.want);
    RoundTrip(c.list);
  }
}

TEST_F(SequencesTest, RoundTripsNamesAndPrerequisites) {
  RoundTrip({{"A&B \"q\" <x>", "wiz & \"ard\"", "sequences/seq1.vs", "first;A&B \"q\" <x>", 1},
             {"second", "", "", "one;two", 0},
             {"third", "", "", "", 0}});
}

// Reading: any letter case in names; "yes" in any case allows autorun, any
// other value (also "true") forbids it; a missing attribute allows it;
// hand-written entities read as their characters.
TEST_F(SequencesTest, ReadsAutorunAndAnyLetterCase) {
  struct Case {
    const char* name;
    const char* attribute;
    i32 want;
  };
  const Case cases[] = {
      {"absent", "", 1},
      {"no", " autorunallowed=\"no\"", 0},
      {"true", " autorunallowed=\"true\"", 0},
      {"YES", " AutoRunAllowed=\"YES\"", 1},
      {"yes", " autorunallowed=\"yes\"", 1},
      {"empty", " autorunallowed=\"\"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TVXSequenceList list =
        Read(std::string("<Sequences><SEQUENCE Name=\"a &amp; b\" other=\"x\"") + c.attribute +
             "><Prerequisite SequenceName=\"p\"/><prerequisite sequencename=\"q\"/></SEQUENCE></Sequences>");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "a & b");
    EXPECT_EQ(list[0].prerequisites, "p;q");
    EXPECT_EQ(list[0].autorunAllowed, c.want);
  }
}

// A sequence inside a sequence and a prerequisite outside one add nothing;
// the outer record is appended once with its own prerequisites, and reading
// goes on. A broken file gives the parser's error and keeps what came before.
TEST_F(SequencesTest, MisplacedElementsAddNothing) {
  u32 misplaced = 0;
  TErrorId err = nullptr;
  const TVXSequenceList list = Read(
      "<sequences><prerequisite sequencename=\"stray\"/>"
      "<sequence name=\"outer\"><prerequisite sequencename=\"a\"/>"
      "<sequence name=\"inner\"><prerequisite sequencename=\"b\"/></sequence>"
      "<prerequisite sequencename=\"c\"/></sequence>"
      "<sequence name=\"next\"/></sequences>",
      &misplaced, &err);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(misplaced, 2u);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "outer");
  EXPECT_EQ(list[0].prerequisites, "a;c");
  EXPECT_EQ(list[1].name, "next");

  const TVXSequenceList cut = Read("<sequences><sequence name=\"kept\"/><sequence name=\"lost\"", nullptr, &err);
  EXPECT_NE(err, nullptr);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].name, "kept");
}

TEST_F(SequencesTest, AMissingFileEmptiesTheList) {
  TVXSequenceList list{{"old", "", "", "", 1}};
  EXPECT_NE(LoadSequenceInfosFrom(list, "none.xml"), nullptr);
  EXPECT_TRUE(list.empty());
}

// The scopes' files: the map's under "CurrentMap/", the game's under
// "CurrentGame/"; a missing "sequences" folder is made.
TEST_F(SequencesTest, ScopesWriteTheirOwnFileAndMakeTheFolder) {
  std::filesystem::create_directories("CurrentGame");
  std::filesystem::create_directories("CurrentMap/sequences");
  const TVXSequenceList game{{"g", "", "", "", 1}};
  const TVXSequenceList map{{"m", "", "", "", 0}};
  ASSERT_EQ(SaveSequenceInfos(game, SEQUENCES_OF_GAME), nullptr);
  ASSERT_EQ(SaveSequenceInfos(map, SEQUENCES_OF_MAP), nullptr);
  TVXSequenceList back;
  ASSERT_EQ(LoadSequenceInfos(back, SEQUENCES_OF_GAME), nullptr);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].name, "g");
  ASSERT_EQ(LoadSequenceInfos(back, SEQUENCES_OF_MAP), nullptr);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].name, "m");
}

// A write that fails at any byte keeps the former file whole and reports
// the failure.
TEST_F(SequencesTest, AFailedWriteKeepsTheFormerFile) {
  std::filesystem::create_directories("disk");
  const TVXSequenceList former{{"former", "", "", "", 1}};
  ASSERT_EQ(SaveSequenceInfosTo(former, "disk/sequences.xml"), nullptr);
  const std::string before = dir.Read("disk/sequences.xml");
  std::filesystem::create_directories("full");
  CFailingFileService* failing = CFailingFileService::Register(dir.Path() + "/full");
  ASSERT_NE(failing, nullptr);
  std::filesystem::copy_file("disk/sequences.xml", "full/sequences.xml");
  const TVXSequenceList list{{"new & longer", "w", "s.vs", "a;b", 0}};
  const std::string path = dir.Path() + "/full/sequences.xml";
  const u64 size = SequencesFileText(list).size();
  for (u64 budget = 0; budget < size; budget += 7) {
    SCOPED_TRACE(budget);
    failing->SetBudget(budget);
    EXPECT_NE(SaveSequenceInfosTo(list, path.c_str()), nullptr);
    EXPECT_EQ(dir.Read("full/sequences.xml"), before);
  }
  failing->SetBudget(CFailingFileService::UNLIMITED);
  EXPECT_EQ(SaveSequenceInfosTo(list, path.c_str()), nullptr);
  EXPECT_EQ(dir.Read("full/sequences.xml"), SequencesFileText(list));
}

}  // namespace
