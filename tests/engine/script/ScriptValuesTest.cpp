#include "engine/script/ScriptValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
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

TEST_F(ScriptStrCacheTest, LargeStringsGoBackToThePoolAndTheCacheKeepsItsBudget) {
  const std::string large(CScriptHeap::STR_BLOCK_GRAIN * CScriptHeap::STR_BLOCK_CLASSES, 'x');
  ScriptStrRelease(ScriptStrNew(large.c_str()));
  EXPECT_EQ(g_ScriptHeap.GetCachedBlockCount(), 0u);

  // The cache keeps at most its byte budget; the blocks past it go back.
  const u32 fitting = CScriptHeap::STR_CACHE_BYTES / CScriptHeap::STR_BLOCK_GRAIN;
  std::vector<TScriptStr*> many;
  for (u32 i = 0; i < fitting + 5; ++i) many.push_back(ScriptStrNew("x"));
  for (TScriptStr* str : many) ScriptStrRelease(str);
  EXPECT_EQ(g_ScriptHeap.GetCachedBlockCount(), fitting);
  // A full cache takes no block of another class either.
  ScriptStrRelease(ScriptStrNew("a text of the second size class"));
  EXPECT_EQ(g_ScriptHeap.GetCachedBlockCount(), fitting);
  // Taking blocks out makes room again, newest first.
  TScriptStr* reused = ScriptStrNew("y");
  EXPECT_EQ(reused, many[fitting - 1]);
  EXPECT_STREQ(reused->text, "y");
  ScriptStrRelease(reused);
  EXPECT_EQ(g_ScriptHeap.GetCachedBlockCount(), fitting);

  // The blocks the cache had no room for serve the misses after it runs dry,
  // outside its count: no new memory while freed blocks of the class wait.
  std::vector<TScriptStr*> again;
  for (u32 i = 0; i < fitting + 5; ++i) again.push_back(ScriptStrNew("z"));
  EXPECT_EQ(g_ScriptHeap.GetCachedBlockCount(), 0u);
  std::vector<TScriptStr*> before = many, after = again;
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
  for (TScriptStr* str : again) EXPECT_STREQ(str->text, "z");
  for (TScriptStr* str : again) ScriptStrRelease(str);
}

// Blocks of every class cut from the heap's slabs, across more than one
// slab, each keep their own text while all are alive; freed and made again
// they still do.
TEST_F(ScriptStrCacheTest, BlocksCutFromSlabsKeepTheirTexts) {
  const u32 longest = CScriptHeap::STR_BLOCK_GRAIN * CScriptHeap::STR_BLOCK_CLASSES - 16;
  std::vector<std::string> texts;
  for (u32 round = 0; texts.size() * 64 < 3 * CScriptHeap::STR_SLAB_BYTES; ++round) {
    for (u32 length = 0; length <= longest; length += 7) {
      texts.push_back(std::string(length, static_cast<char>('a' + (round + length) % 26)));
    }
  }
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    std::vector<TScriptStr*> strs;
    for (const std::string& text : texts) {
      strs.push_back(ScriptStrNewN(text.data(), static_cast<u32>(text.size())));
      ASSERT_NE(strs.back(), nullptr);
    }
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(std::string(strs[i]->text), texts[i]) << i;
      EXPECT_EQ(ScriptStrFromIndex(strs[i]->heapIndex), strs[i]);
    }
    for (TScriptStr* str : strs) ScriptStrRelease(str);
  }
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

// The short-text copy and comparison take other paths by length: every
// length up to past the longest short path, a difference at every position.
TEST(ScriptText, CopyAndEqualAgreeWithTheLibraryAtEveryLength) {
  char source[48];
  for (u32 i = 0; i < sizeof(source); ++i) source[i] = static_cast<char>('a' + i % 26);
  for (u32 length = 0; length <= 40; ++length) {
    SCOPED_TRACE(length);
    char copied[48];
    std::memset(copied, '#', sizeof(copied));
    ScriptCopyText(copied, source, length);
    EXPECT_EQ(std::memcmp(copied, source, length), 0);
    EXPECT_EQ(copied[length], '#');  // nothing past the text
    EXPECT_TRUE(ScriptTextEqual(copied, source, length));
    for (u32 at = 0; at < length; ++at) {
      copied[at] = '!';
      EXPECT_FALSE(ScriptTextEqual(copied, source, length)) << "differs at " << at;
      EXPECT_FALSE(ScriptTextEqual(source, copied, length)) << "differs at " << at;
      copied[at] = source[at];
    }
  }
}

TEST(ScriptStrNew, CountsTextsOfAnyLength) {
  for (const std::string& text : {std::string(), std::string(15, 'a'), std::string(16, 'b'), std::string(300, 'c')}) {
    TScriptStr* str = ScriptStrNew(text.c_str());
    ASSERT_NE(str, nullptr);
    EXPECT_EQ(ScriptStrLength(str), text.size());
    EXPECT_EQ(str->text, text);
    ScriptStrRelease(str);
  }
}

// Resolution remembers the memories of recent handles; it must still follow
// whatever the handle table holds now: another memory, an object that is no
// script memory, or a new object where a destroyed memory lay.
TEST(ScriptRefAddress, FollowsTheObjectUnderTheHandle) {
  constexpr THandle H = 65000;
  ASSERT_EQ(HandleGet(H), nullptr);
  u8 bytesA[8] = {};
  u8 bytesB[4] = {};
  alignas(CScriptMemory) unsigned char place[sizeof(CScriptMemory) + sizeof(CHandleObject)];
  auto* first = new (place) CScriptMemory;
  first->bytes = bytesA;
  first->size = 8;
  HandleSet(H, first);
  EXPECT_EQ(ScriptRefAddress({H, 2}, 4), bytesA + 2);
  EXPECT_EQ(ScriptRefAddress({H, 2}, 4), bytesA + 2);

  CScriptMemory second;
  second.bytes = bytesB;
  second.size = 4;
  HandleSet(H, &second);
  EXPECT_EQ(ScriptRefAddress({H, 0}, 4), bytesB);
  EXPECT_EQ(ScriptRefAddress({H, 2}, 4), nullptr);  // past the second memory's end

  CHandleObject plain;
  HandleSet(H, &plain);
  EXPECT_EQ(ScriptRefAddress({H, 0}, 4), nullptr);

  // The first memory again, then destroyed and its place taken by an object
  // that is no script memory.
  HandleSet(H, first);
  EXPECT_EQ(ScriptRefPlainAddress({H, 4}, 4), bytesA + 4);
  first->~CScriptMemory();
  auto* other = new (place) CHandleObject;
  HandleSet(H, other);
  EXPECT_EQ(ScriptRefAddress({H, 0}, 4), nullptr);
  EXPECT_EQ(ScriptRefLinkedAddress({H, 0}, SCRIPT_TYPE_STR), nullptr);
  HandleSet(H, nullptr);
  other->~CHandleObject();
}

}  // namespace
