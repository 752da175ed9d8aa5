/*
 * Checks that a cast by class id climbs from the object's real class through its bases and yields
 * null for an unrelated class, and that error words are told apart by address, not by text.
 */
#include "zovm/base/CObject.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

class CBase : public CObject {
  ZV_CLASS(CBase, CObject)
};

class CDerived : public CBase {
  ZV_CLASS(CDerived, CBase)
};

class COther : public CObject {
  ZV_CLASS(COther, CObject)
};

ZV_ERROR_WORD(ERR_TEST_TWIN, "NOTFOUND");

TEST(CObject, CastToFollowsTheChain) {
  CDerived object;
  CObject* root = &object;
  EXPECT_EQ(root->GetClassId(), CDerived::CLASS_ID);
  EXPECT_EQ(root->CastTo(CDerived::CLASS_ID), static_cast<void*>(&object));
  EXPECT_EQ(root->CastTo(CBase::CLASS_ID), static_cast<void*>(static_cast<CBase*>(&object)));
  EXPECT_EQ(root->CastTo(CObject::CLASS_ID), static_cast<void*>(root));
  EXPECT_EQ(root->CastTo(COther::CLASS_ID), nullptr);
  EXPECT_EQ(ObjectCast<CBase>(root), &object);
  EXPECT_EQ(ObjectCast<COther>(root), nullptr);
  EXPECT_EQ(ObjectCast<CBase>(nullptr), nullptr);
}

TEST(CObject, ErrorWordsCompareByIdentity) {
  // Equal text, different words: different errors.
  EXPECT_STREQ(ERR_TEST_TWIN, ERR_NOTFOUND);
  // This compares pointers, so code that tests for an error must use the word itself, never a
  // string of equal text.
  EXPECT_NE(ERR_TEST_TWIN, ERR_NOTFOUND);
}

}  // namespace
