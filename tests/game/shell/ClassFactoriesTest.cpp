// The factories of every class number over the game modules' registry: the
// blank object each one makes, and a load whose factory finds no memory.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/ThreadManager.h"
#include "game/shell/GameModules.h"
#include "tests/engine/core/PersistFixture.h"

namespace {

// While set, every allocation that may answer null does.
bool g_FailNothrowNew = false;

}  // namespace

// The factories allocate through the nothrow form; this binary's own one can
// refuse. Memory it gives comes from the ordinary form, so the ordinary
// delete releases it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (g_FailNothrowNew) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

class ClassFactories : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(InitGameModules(""), nullptr);
    HandleTableReset();
  }
  void TearDown() override {
    g_FailNothrowNew = false;
    EXPECT_EQ(ShutdownGameModules(), nullptr);
    HandleTableReset();
  }
};

bool HandleTableEmpty() {
  for (u32 h = 0; h < HANDLE_COUNT; ++h) {
    if (HandleGet(static_cast<THandle>(h))) return false;
  }
  return true;
}

// Every number of the table, 11 to 90 without a gap, makes a blank object of
// its own class: it answers the word registered under its number (the
// exploration record its own word, saved under the same number), holds no
// handle and is on no thread manager until its Persist.
TEST_F(ClassFactories, EveryNumberMakesABlankObjectOfItsClass) {
  u16 expected = 11;
  for (const TClassNumber& row : GetClassNumberTable()) {
    SCOPED_TRACE(std::to_string(row.number) + " " + row.name);
    EXPECT_EQ(row.number, expected++);
    CVXPersistent* object = g_ClassRegistry->Create(row.number);
    ASSERT_NE(object, nullptr);
    const char* word = object->GetClassId();
    if (row.number == 66) {
      EXPECT_STREQ(word, "CVXExploration");
    } else {
      EXPECT_STREQ(word, row.name);
    }
    EXPECT_EQ(g_ClassRegistry->GetNumber(word), row.number);
    if (auto* handleObject = ObjectCast<CHandleObject>(object)) {
      EXPECT_EQ(handleObject->handle, HANDLE_NONE);
    }
    if (auto* threadable = ObjectCast<CVXThreadable>(object)) {
      EXPECT_EQ(threadable->GetThreadManager(), nullptr);
      EXPECT_EQ(threadable->GetThreadTableCount(), 0u);
    }
    EXPECT_TRUE(HandleTableEmpty());
    object->Destroy(1);
  }
  EXPECT_EQ(expected, 91);
  // Number 66 also stands for the threadable word, whose objects save under it.
  EXPECT_EQ(g_ClassRegistry->GetNumber(CVXThreadable::CLASS_ID), 66);
}

// A factory that finds no memory answers null, and the load ends with
// "Unknown error" for every class, leaving nothing behind.
TEST_F(ClassFactories, AFailedAllocationEndsTheLoadWithUnknownError) {
  for (const TClassNumber& row : GetClassNumberTable()) {
    SCOPED_TRACE(row.name);
    g_FailNothrowNew = true;
    EXPECT_EQ(g_ClassRegistry->Create(row.number), nullptr);
    const Bytes bytes{static_cast<u8>(row.number), 0, 1, 2, 3};
    EXPECT_EQ(PersistFixture::Load(bytes, [](CVXPersistStream& s) { (void)s.PersistObject(nullptr, "object"); }),
              ERR_UNKNOWN);
    g_FailNothrowNew = false;
    EXPECT_TRUE(HandleTableEmpty());
  }
}

}  // namespace
