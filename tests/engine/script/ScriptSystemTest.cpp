/*
 * Checks the path of a script from text to result: its header comment is read, the text is
 * compiled and stored under a name, and the stored block is run. The registry tests share
 * g_ScriptRegistry and g_ScriptVM, and most store a script first, because lookups and runs go by
 * its name. Registry calls answer null for success and an error otherwise. What a script computed
 * comes back through a reference to a C++ int or through the values it passes to Out().
 */
#include "engine/script/ScriptSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/engine/script/ScriptThreadFixture.h"
#include "zovm/base/CHashTable.h"
#include "zovm/file/CPackFS.h"
#include "zovm/file/CPackWriter.h"

namespace script_test {
namespace {

// The first line is the signature, yet to the compiler it is just a comment, so the same text
// serves loads with an explicit signature and loads that read the header.
constexpr char MUL_TEXT[] = "// int, int a, int b\r\na * b + 1\r\n";
constexpr char MUL_TEXT_CHANGED[] = "// int, int a, int b\r\na * b + 2\r\n";

// An int the scripts can write through a reference: script memory under a
// local handle.
class CResultCell {
 public:
  // The script memory points at this object's own value, and the handle is allocated with the
  // address of memory. A copied or moved cell would still refer to the old object, so a cell has
  // to stay where it was built and outlive the run that writes to it.
  CResultCell() {
    memory.bytes = reinterpret_cast<u8*>(&value);
    memory.size = sizeof value;
    HandleAllocAsync(&memory.handle, &memory);
  }
  TScriptArg Ref() const { return TScriptArg::Ref({memory.handle, 0}); }

  // Differs from the results expected below (44, -14 and 7), so a script that never wrote its
  // result fails the check.
  i32 value = -1;

 private:
  CScriptMemory memory;
};

using ScriptSystemTest = ScriptThreadTest;

TEST(ScriptHeaderComment, ReadsTheFirstLineComment) {
  struct Case {
    const char* name;
    const char* text;
    const char* want;
  };
  // Blanks and line ends before the comment are skipped, a blank after the slashes is kept, and
  // the carriage return is left out. Text without a leading comment still counts as success and
  // gives an empty string.
  const Case cases[] = {
      {"comment first", "// void, Obj this\r\nx = 1;", " void, Obj this"},
      {"blank lines before", " \t\r\n\n// int, int n\nn", " int, int n"},
      {"no blank after slashes", "//void", "void"},
      {"code first", "x = 1; // void", ""},
      {"single slash", "/ void", ""},
      {"empty text", "", ""},
      {"comment only slashes", "//\r\nx", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[SCRIPT_HEADER_COMMENT_SIZE];
    // With the buffer full of 'x', the empty results pass only if the reader writes the terminator
    // itself.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_TRUE(ReadScriptHeaderComment(c.text, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, c.want);
  }
}

TEST(ScriptHeaderComment, RefusesALineLongerThanTheBuffer) {
  // Room for seven characters and the terminator: "1234567" just fits, while "12345678" is refused
  // and leaves an empty string, not a cut one.
  char buffer[8];
  EXPECT_TRUE(ReadScriptHeaderComment("//1234567\nx", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "1234567");
  EXPECT_FALSE(ReadScriptHeaderComment("//12345678\nx", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "");
}

TEST_F(ScriptSystemTest, LoadsOnceFromDiskAndAgainOnlyWithForce) {
  dir.Write("mul.vs", MUL_TEXT);
  const std::string path = dir / "mul.vs";
  ASSERT_EQ(g_ScriptRegistry->LoadFile("Mul", path.c_str(), "int, int a, int b", false), nullptr);
  const TScriptEntry* entry = g_ScriptRegistry->Find("Mul");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->name, "Mul");
  EXPECT_EQ(entry->nameHash, StrHashMod("Mul", 0xFFFFFFFFu));
  EXPECT_EQ(entry->codeHash, ScriptBlockCodeHash(entry->block));
  TScriptBlock* first = entry->block;
  const u32 firstHash = entry->codeHash;
  EXPECT_STREQ(g_ScriptRegistry->FindNameByBlock(first), "Mul");

  // Without force the file is not read again: even a missing file is fine.
  dir.Write("mul.vs", MUL_TEXT_CHANGED);
  ASSERT_EQ(g_ScriptRegistry->LoadFile("Mul", (dir / "gone.vs").c_str(), "int, int a, int b", false), nullptr);
  EXPECT_EQ(g_ScriptRegistry->Find("Mul")->block, first);

  // With force the same entry gets the new code; name and identity stay.
  ASSERT_EQ(g_ScriptRegistry->LoadFile("Mul", path.c_str(), "int, int a, int b", true), nullptr);
  entry = g_ScriptRegistry->Find("Mul");
  EXPECT_EQ(entry->name, "Mul");
  EXPECT_NE(entry->codeHash, firstHash);
  // The forced load replaced the code inside the entry and did not add a second one.
  EXPECT_EQ(g_ScriptRegistry->GetEntryCount(), 1u);
  CResultCell cell;
  ASSERT_EQ(g_ScriptRegistry->Run("Mul", {cell.Ref(), TScriptArg::Int(6), TScriptArg::Int(7)}), nullptr);
  // 6 * 7 + 2 from the changed text; the first version would give 43.
  EXPECT_EQ(cell.value, 44);
}

TEST_F(ScriptSystemTest, LoadsFromAMountedPack) {
  std::vector<u8> pack;
  // strlen leaves the array's terminating zero out of the packed file.
  std::vector<u8> text(MUL_TEXT, MUL_TEXT + std::strlen(MUL_TEXT));
  ASSERT_EQ(PackBuild({{"scripts/Mul.vs", text}}, EPackCompression::NONE, pack), nullptr);
  dir.Write("scripts.pak", std::string(pack.begin(), pack.end()));
  TFilePtr file(FileOpen((dir / "scripts.pak").c_str(), FILE_MODE_READ_SHARED));
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(MountPackFile(std::move(file), "pak/"), nullptr);

  // The pack holds "scripts/Mul.vs", so this load also shows that letter case does not matter in a
  // pack path. From the mount on, the checks are EXPECT, so a failed one still reaches the unmount
  // at the end.
  EXPECT_EQ(g_ScriptRegistry->LoadFileWithHeader("Mul", "pak/Scripts/mul.vs", false, nullptr), nullptr);
  CResultCell cell;
  EXPECT_EQ(g_ScriptRegistry->Run("Mul", {cell.Ref(), TScriptArg::Int(-3), TScriptArg::Int(5)}), nullptr);
  EXPECT_EQ(cell.value, -14);
  UnmountPackFile("pak/");
}

TEST_F(ScriptSystemTest, EveryCompiledBlockPassesTheVerifier) {
  // String constants with zero characters: the code must decode as the
  // verifier and the interpreter read it, whatever the compiler was given.
  const char* const texts[] = {"Write(\"ab\\0cd\");", "Write(\"\\0\\23\\1\\0\\0\");", "Write('\\0x0\\0x41');"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    i32 size = 0;
    TScriptBlock* block = ScriptCompile(text, "void", &size);
    // A text may be refused by the compiler; the rule tested is only that a block which does come
    // out passes the verifier.
    if (block) {
      EXPECT_EQ(ScriptVerifyBlock(g_ScriptVM, block, static_cast<u32>(size)), nullptr);
    }
    ScriptBlockFree(block);
    if (g_ScriptRegistry->CompileAndStore("Text", text, "void", true) == nullptr) {
      const TScriptBlock* stored = g_ScriptRegistry->Find("Text")->block;
      // The registry gives no size with the stored block, so it is rebuilt from the header: header
      // size plus code size.
      const u32 total = SCRIPT_BLOCK_HEADER_SIZE + ScriptBlockReadHeader(stored).codeSize;
      EXPECT_EQ(ScriptVerifyBlock(g_ScriptVM, stored, total), nullptr);
    }
  }
}

TEST_F(ScriptSystemTest, FailuresKeepWhatWasStored) {
  const std::string missing = dir / "missing.vs";
  EXPECT_EQ(g_ScriptRegistry->LoadFile("Missing", missing.c_str(), "void", false), ERR_FILENOTFOUND);
  EXPECT_EQ(g_ScriptRegistry->Find("Missing"), nullptr);

  Compile("Mul", MUL_TEXT, "int, int a, int b");
  TScriptBlock* block = g_ScriptRegistry->Find("Mul")->block;
  // A compile error answers "Unknown error" and keeps the old entry.
  EXPECT_EQ(g_ScriptRegistry->CompileAndStore("Mul", "a * * b", "int, int a, int b", true), ERR_UNKNOWN);
  // The same pointer as before, so a failed compile does not invalidate a block that was looked up
  // earlier.
  EXPECT_EQ(g_ScriptRegistry->Find("Mul")->block, block);
  EXPECT_GT(g_ScriptErrorLine, 0u);
  EXPECT_EQ(g_ScriptRegistry->CompileAndStore("Bad", "a *", "int, int a", false), ERR_UNKNOWN);
  EXPECT_EQ(g_ScriptRegistry->Find("Bad"), nullptr);

  EXPECT_EQ(g_ScriptRegistry->Run("Nobody", {}), ERR_NOTFOUND);
  // Arguments that do not fit the signature: the interpreter's error.
  EXPECT_EQ(g_ScriptRegistry->Run("Mul", {}), ERR_BADPARAMS);
  EXPECT_EQ(g_ScriptRegistry->FindNameByBlock(nullptr), nullptr);
}

TEST_F(ScriptSystemTest, SignatureComesFromTheHeaderComment) {
  dir.Write("mul.vs", MUL_TEXT);
  dir.Write("nohead.vs", "Out(1);\n");
  TScriptParamInfo info;
  ASSERT_EQ(g_ScriptRegistry->LoadFileWithHeader("Mul", (dir / "mul.vs").c_str(), false, &info), nullptr);
  EXPECT_EQ(ScriptTypeId(info.resultType), SCRIPT_TYPE_INT);
  // The result type is kept apart and not counted: "int, int a, int b" has two parameters, and b
  // is params[1].
  EXPECT_EQ(info.paramCount, 2);
  EXPECT_STREQ(info.params[1].name, "b");
  const TScriptParamInfo* stored = g_ScriptRegistry->GetSignatureInfo("Mul");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->paramCount, 2);

  // A known description is copied without reading the file.
  TScriptParamInfo again;
  ASSERT_EQ(g_ScriptRegistry->LoadFileWithHeader("Mul", (dir / "gone.vs").c_str(), false, &again), nullptr);
  // Compares every byte, including unused name space and padding, so the description has to be
  // copied whole and not field by field.
  EXPECT_EQ(std::memcmp(&again, stored, sizeof again), 0);

  // No header comment: the empty signature does not parse, nothing is stored.
  EXPECT_EQ(g_ScriptRegistry->LoadFileWithHeader("NoHead", (dir / "nohead.vs").c_str(), false, nullptr), nullptr);
  EXPECT_EQ(g_ScriptRegistry->Find("NoHead"), nullptr);
  EXPECT_EQ(g_ScriptRegistry->GetSignatureInfo("NoHead"), nullptr);
}

TEST_F(ScriptSystemTest, RunsABlockWithArgumentsInSignatureOrder) {
  Compile("Sub", "a - b", "int, int a, int b");
  CResultCell cell;
  // For a script with a result, the reference that receives it comes first, then the parameters in
  // order. 10 - 3 gives 7; swapped arguments would give -7.
  ASSERT_EQ(ScriptRunBlock(g_ScriptRegistry->Find("Sub")->block,
                           {cell.Ref(), TScriptArg::Int(10), TScriptArg::Int(3)}),
            nullptr);
  EXPECT_EQ(cell.value, 7);

  Compile("Say", "Out(n); Out(n + 1);", "void, int n");
  ASSERT_EQ(g_ScriptRegistry->Run("Say", {TScriptArg::Int(41)}), nullptr);
  ASSERT_EQ(Outputs().size(), 2u);
  EXPECT_EQ(Outputs()[1].value, 42);
  EXPECT_EQ(ScriptRunBlock(nullptr), ERR_BADPARAMS);
}

TEST_F(ScriptSystemTest, ASynchronousRunOfALatentScriptEndsAtTheLatentCall) {
  Compile("Sleepy", "Out(1); Sleep(10); Out(2);");
  // The run reports success although the script never gets past Sleep, so null does not prove that
  // a script ran to its end.
  EXPECT_EQ(g_ScriptRegistry->Run("Sleepy"), nullptr);
  ASSERT_EQ(Outputs().size(), 1u);
  EXPECT_EQ(Outputs()[0].value, 1);
}

TEST_F(ScriptSystemTest, CodeHashCoversTheWholeBlock) {
  Compile("A", "Out(1); Out(2); Out(3);");
  TScriptBlock* block = g_ScriptRegistry->Find("A")->block;
  const u32 before = ScriptBlockCodeHash(block);
  // The last code byte (the END) matters too.
  const u32 codeSize = ScriptBlockReadHeader(block).codeSize;
  // Flips one bit of the last code byte; the same XOR further down restores it, and the hash must
  // then return to its first value.
  ScriptBlockCode(block)[codeSize - 1] ^= 0x80;
  EXPECT_NE(ScriptBlockCodeHash(block), before);
  ScriptBlockCode(block)[codeSize - 1] ^= 0x80;
  EXPECT_EQ(ScriptBlockCodeHash(block), before);
}

}  // namespace
}  // namespace script_test
