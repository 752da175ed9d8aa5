#include "engine/script/ScriptValues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The string block cache starts empty in each test.
class ScriptStrCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { g_ScriptHeap.ReleaseCachedBlocks(); }
  void TearDown() override { g_ScriptHeap.ReleaseCachedBlocks(); }
};

TEST_F(ScriptStrCacheTest, ReleasedSmallStringIsReusedByTheNextOfItsClass) {
  TScriptStr* first = ScriptStrNew("a longer text");
  void* const block = first;
  EXPECT_EQ(ScriptStrRelease(first), 0);
  EXPECT_EQ(g_ScriptHeap.GetCachedBlockCount(), 1u);
  // Hit: a shorter text of the same size class takes the same block and
  // reads as itself, whatever the block held before.
  TScriptStr* second = ScriptStrNew("shorter");
  EXPECT_EQ(static_cast<void*>(second), block);
  EXPECT_EQ(g_ScriptHeap.GetCachedBlockCount(), 0u);
  EXPECT_STREQ(second->text, "shorter");
  EXPECT_EQ(ScriptStrLength(second), 7u);
  EXPECT_EQ(second->refCount, 1);
  EXPECT_EQ(ScriptStrFromIndex(second->heapIndex), second);
  // Miss: with the cache empty the next string gets a block of its own.
  TScriptStr* third = ScriptStrNew("shorter");
  EXPECT_NE(third, second);
  ScriptStrRelease(second);
  ScriptStrRelease(third);
  EXPECT_EQ(g_ScriptHeap.GetCachedBlockCount(), 2u);
  g_ScriptHeap.ReleaseCachedBlocks();
  EXPECT_EQ(g_ScriptHeap.GetCachedBlockCount(), 0u);
}

TEST_F(ScriptStrCacheTest, LargeStringsAndFullClassesGoBackToThePool) {
  const std::string large(CScriptHeap::STR_BLOCK_GRAIN * CScriptHeap::STR_BLOCK_CLASSES, 'x');
  ScriptStrRelease(ScriptStrNew(large.c_str()));
  EXPECT_EQ(g_ScriptHeap.GetCachedBlockCount(), 0u);

  std::vector<TScriptStr*> many;
  for (u32 i = 0; i < CScriptHeap::STR_BLOCKS_PER_CLASS + 5; ++i) many.push_back(ScriptStrNew("x"));
  for (TScriptStr* str : many) ScriptStrRelease(str);
  EXPECT_EQ(g_ScriptHeap.GetCachedBlockCount(), CScriptHeap::STR_BLOCKS_PER_CLASS);
}

// The kept length follows the text through every way a string is made or changed.
TEST_F(ScriptStrCacheTest, LengthFollowsTheText) {
  TScriptStr* made = ScriptStrNewN("abcdef", 3);
  EXPECT_STREQ(made->text, "abc");
  EXPECT_EQ(ScriptStrLength(made), 3u);

  // Cut to the capacity of a smaller copy.
  TScriptStr* cut = ScriptStrMakeUnique(ScriptStrAddRef(made), 8);
  EXPECT_STREQ(cut->text, "ab");
  EXPECT_EQ(ScriptStrLength(cut), 2u);

  // A writer ends its text with ScriptStrSetLength.
  TScriptStr* grown = ScriptStrMakeUnique(cut, 20);
  std::memcpy(grown->text + 2, "xyz", 3);
  ScriptStrSetLength(grown, 5);
  EXPECT_STREQ(grown->text, "abxyz");
  EXPECT_EQ(ScriptStrLength(grown), 5u);

  // A count at the limit hands out a copy with the same length.
  made->refCount = SCRIPT_STR_IMMORTAL - 1;
  TScriptStr* copy = ScriptStrAddRef(made);
  EXPECT_NE(copy, made);
  EXPECT_EQ(ScriptStrLength(copy), 3u);
  made->refCount = 1;

  TScriptStr* blank = ScriptStrAlloc(40);
  EXPECT_EQ(ScriptStrLength(blank), 0u);
  EXPECT_EQ(ScriptStrLength(nullptr), 0u);
  for (TScriptStr* str : {made, grown, copy, blank}) ScriptStrRelease(str);
}

TEST(ScriptStrEqual, ComparesTextsWithTheNullStringEmpty) {
  TScriptStr* ab = ScriptStrNew("ab");
  TScriptStr* ab2 = ScriptStrNew("ab");
  TScriptStr* abc = ScriptStrNew("abc");
  TScriptStr* empty = ScriptStrNew("");
  struct Case {
    const char* name;
    const TScriptStr* a;
    const TScriptStr* b;
    bool want;
  };
  const Case cases[] = {
      {"same string", ab, ab, true},       {"same text", ab, ab2, true},   {"prefix", ab, abc, false},
      {"null and empty", nullptr, empty, true}, {"null and text", nullptr, ab, false}, {"both null", nullptr, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScriptStrEqual(c.a, c.b), c.want);
    EXPECT_EQ(ScriptStrEqual(c.b, c.a), c.want);
  }
  for (TScriptStr* str : {ab, ab2, abc, empty}) ScriptStrRelease(str);
}

}  // namespace
