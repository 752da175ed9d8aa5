// zconv reads a conversation as the game does: its listing with the dangling
// labels, the translation template it writes, and the files it refuses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/TempDir.h"

namespace {

// Holds what one run left behind; status is -1 if the shell did not exit normally, a value no test
// expects.
struct TZconvRun {
  int status;
  std::string output;
  std::string errors;
};

// Runs zconv inside the folder.
TZconvRun RunZconv(const TempDir& dir, const std::string& arguments) {
  // The change of folder lets the tests pass bare file names, and it also places both redirected
  // outputs in the temporary folder, where they are read back after the run.
  const std::string command = "cd " + dir.Path() + " && " + ZV_ZCONV + " " + arguments + " >zconv_out.txt 2>zconv_err.txt";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.Read("zconv_out.txt"), dir.Read("zconv_err.txt")};
}

TEST(Zconv, ListsPhrasesAndDanglingLabels) {
  TempDir dir;
  // Two labels have no phrase: "gone" in the startup list and "later" in the followups of phrase
  // 0. "ask" and "no" do exist, so the listing must count exactly two dangling labels.
  dir.Write("ford.conv.xml",
            "<conversation name=\"Ford\" startup=\"choice\" startup_phrases=\"ask;gone\">"
            "<actor name=\"Hero\"/><actor name=\"Guard\"/>"
            "<phrase label=\"ask\" actor=\"Hero\" text=\"May I pass?\" choice_text=\"Ask\" followup=\"cycle\""
            " followup_phrases=\"no;later\"/>"
            "<phrase label=\"no\" actor=\"Guard\" text=\"No.\" followup=\"end\" action=\"x=1;\"/>"
            "</conversation>");
  const TZconvRun run = RunZconv(dir, "ford.conv.xml -template=out.conv.xml");
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.output,
            "conversation \"Ford\": startup choice [ask;gone]\n"
            "actors: 2\n  0 \"Hero\"\n  1 \"Guard\"\n"
            "phrases: 2\n"
            "  0 [ask] Hero: \"May I pass?\" choice \"Ask\" -> cycle [no;later]\n"
            "  1 [no] Guard: \"No.\" -> end [] +action\n"
            "dangling labels: 2\n  \"gone\" (startup)\n  \"later\" (phrase 0)\n"
            "template written to out.conv.xml\n");
  // The sound name takes "out" from the template's file name and counts phrases from 1, so the
  // phrase listed as 1 becomes Phrase2.
  EXPECT_NE(dir.Read("out.conv.xml").find("sound=\"out_Phrase2.wav\"/>"), std::string::npos);
}

TEST(Zconv, RefusesDamagedFilesAndBadCommandLines) {
  TempDir dir;
  // The text ends inside the phrase tag, so it is not well-formed XML.
  dir.Write("cut.conv.xml", "<conversation name=\"Cut\"><phrase");
  const TZconvRun cut = RunZconv(dir, "cut.conv.xml");
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.errors.find("zconv: cut.conv.xml refused: "), std::string::npos);
  EXPECT_EQ(RunZconv(dir, "absent.conv.xml").status, 1);
  // Status 2 is for the command line itself: no file, two files, or an empty template name. The
  // damaged file alone gives 1, so the 2 for the last line comes from the empty name.
  EXPECT_EQ(RunZconv(dir, "").status, 2);
  EXPECT_EQ(RunZconv(dir, "a.conv.xml b.conv.xml").status, 2);
  EXPECT_EQ(RunZconv(dir, "-template= cut.conv.xml").status, 2);
}

}  // namespace
