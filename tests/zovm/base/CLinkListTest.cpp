/*
 * Tests two intrusive lists: CLinkList, which is given only the offset of the next pointer, and
 * CDLinkList, which also maintains a prev pointer. The nodes belong to the test, and removing one
 * unlinks it and passes it to the drop callback, after which it may be inserted again. Forward and
 * Backward turn a list into a string of values, so one comparison checks order, length and both
 * ends. Sorting and rebasing are followed by backward walks or further inserts, because head, tail
 * and links all have to agree afterwards.
 */
#include "zovm/base/CLinkList.h"

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct TNode {
  int value = 0;
  TNode* next = nullptr;
  TNode* prev = nullptr;
};

constexpr u32 NEXT = offsetof(TNode, next);
constexpr u32 PREV = offsetof(TNode, prev);

void RecordListDrop(void* element, void* user) {
  static_cast<std::vector<int>*>(user)->push_back(static_cast<TNode*>(element)->value);
}

i16 CompareNodes(const void* a, const void* b) {
  const int va = static_cast<const TNode*>(a)->value;
  const int vb = static_cast<const TNode*>(b)->value;
  return static_cast<i16>((va > vb) - (va < vb));
}

// Values are written without separators, so the tests that use this keep them to one digit per
// node.
std::string Forward(const CLinkList& list) {
  std::string s;
  for (void* e = list.GetHead(); e; e = list.Next(e)) s += std::to_string(static_cast<TNode*>(e)->value);
  return s;
}

std::string Backward(const CLinkList& list) {
  std::string s;
  for (void* e = list.GetTail(); e; e = list.Prev(e)) s += std::to_string(static_cast<TNode*>(e)->value);
  return s;
}

TEST(CLinkList, InsertRemoveAndDrop) {
  TNode n[6];
  for (int i = 0; i < 6; ++i) n[i].value = i;
  std::vector<int> dropped;
  {
    CLinkList list(RecordListDrop, NEXT);
    list.SetUserValue(&dropped);
    list.InsertAfter(&n[1], nullptr);  // onto the empty list
    list.InsertAfter(&n[3], nullptr);  // appends
    // A null position has a different meaning per call: InsertAfter appends at the tail,
    // InsertBefore puts the element before the head, and RemoveAfter takes the head. With a real
    // position, as here, the list goes from 1 3 to 1 2 3.
    list.InsertAfter(&n[2], &n[1]);
    EXPECT_EQ(list.InsertBefore(&n[0], nullptr), nullptr);  // before the head
    EXPECT_EQ(list.InsertBefore(&n[4], &n[3]), nullptr);
    EXPECT_EQ(Forward(list), "01243");
    EXPECT_EQ(Backward(list), "34210");
    EXPECT_EQ(list.GetCount(), 5u);
    EXPECT_EQ(list.GetTail(), &n[3]);

    // The refused insert must leave the count alone; Prev likewise answers null for an element
    // that is not in the list, as it does for the head.
    EXPECT_EQ(list.InsertBefore(&n[5], &n[5]), ERR_BADPARAMS);  // not in the list
    EXPECT_EQ(list.GetCount(), 5u);
    EXPECT_EQ(list.Prev(&n[5]), nullptr);
    EXPECT_EQ(list.Prev(&n[0]), nullptr);

    list.RemoveAfter(&n[3]);  // the tail: nothing happens
    EXPECT_EQ(list.GetCount(), 5u);
    // Taking the last element has to move the tail back to its predecessor, or the append further
    // down would link to a removed node.
    list.RemoveAfter(&n[4]);  // removes the tail
    EXPECT_EQ(list.GetTail(), &n[4]);
    list.RemoveAfter(nullptr);  // removes the head
    EXPECT_EQ(Forward(list), "124");
    EXPECT_EQ(dropped, (std::vector<int>{3, 0}));
    // n[0] was dropped a moment ago and goes in again, so its value shows up twice in the log at
    // the end.
    list.InsertAfter(&n[0], nullptr);
    EXPECT_EQ(Forward(list), "1240");
  }
  // The destructor drops the rest, head first.
  EXPECT_EQ(dropped, (std::vector<int>{3, 0, 1, 2, 4, 0}));
}

TEST(CLinkList, RemovingTheOnlyElementEmptiesTheList) {
  TNode a;
  CLinkList list(nullptr, NEXT);
  list.InsertAfter(&a, nullptr);
  list.RemoveAfter(nullptr);
  EXPECT_EQ(list.GetHead(), nullptr);
  EXPECT_EQ(list.GetTail(), nullptr);
  EXPECT_EQ(list.GetCount(), 0u);
  // Removing from the empty list must not take the count below 0.
  list.RemoveAfter(nullptr);
  EXPECT_EQ(list.GetCount(), 0u);
}

TEST(CLinkList, SortRelinksAndKeepsAppending) {
  std::vector<TNode> nodes(20);
  CLinkList list(nullptr, NEXT);
  EXPECT_EQ(list.Sort(CompareNodes), nullptr);
  for (int i = 0; i < 20; ++i) {
    // 7 and 20 share no factor, so the values are 0 to 19, each once, and the sorted list can be
    // checked by counting up.
    nodes[i].value = (i * 7) % 20;
    list.InsertAfter(&nodes[i], nullptr);
  }
  ASSERT_EQ(list.Sort(CompareNodes), nullptr);
  int expected = 0;
  for (void* e = list.GetHead(); e; e = list.Next(e)) EXPECT_EQ(static_cast<TNode*>(e)->value, expected++);
  // Catches a chain that was cut short, which the loop above would pass without complaint.
  EXPECT_EQ(expected, 20);
  TNode extra;
  extra.value = 99;
  // Appending relies on the tail, so this fails if the sort relinks the nodes but keeps the old
  // tail.
  list.InsertAfter(&extra, nullptr);
  EXPECT_EQ(list.GetTail(), &extra);
  EXPECT_EQ(static_cast<TNode*>(list.Prev(&extra))->value, 19);
}

TEST(CLinkList, SortRefusesABrokenChain) {
  TNode a;
  TNode b;
  TNode c;
  CLinkList list(nullptr, NEXT);
  list.InsertAfter(&a, nullptr);
  list.InsertAfter(&b, nullptr);
  b.next = &c;  // the chain now holds one element more than counted
  EXPECT_EQ(list.Sort(CompareNodes), ERR_OUTOFRANGE);
  // Puts the chain back to the two counted elements before the list is destroyed.
  b.next = nullptr;
}

TEST(CDLinkList, KeepsBothDirections) {
  TNode n[6];
  for (int i = 0; i < 6; ++i) n[i].value = i;
  std::vector<int> dropped;
  CDLinkList list(RecordListDrop, NEXT, PREV);
  list.SetUserValue(&dropped);
  EXPECT_EQ(list.InsertBefore(&n[2], nullptr), nullptr);  // onto the empty list
  list.InsertAfter(&n[4], nullptr);
  EXPECT_EQ(list.InsertBefore(&n[0], nullptr), nullptr);
  list.InsertAfter(&n[3], &n[2]);
  EXPECT_EQ(list.InsertBefore(&n[1], &n[2]), nullptr);
  list.InsertAfter(&n[5], &n[4]);
  EXPECT_EQ(Forward(list), "012345");
  EXPECT_EQ(Backward(list), "543210");

  // Head, tail and a middle element in turn: the first two must also move an end of the list, the
  // third must join its neighbours 2 and 4 in both directions.
  list.Remove(&n[0]);
  list.Remove(&n[5]);
  list.Remove(&n[3]);
  EXPECT_EQ(Forward(list), "124");
  EXPECT_EQ(Backward(list), "421");
  EXPECT_EQ(list.GetCount(), 3u);
  EXPECT_EQ(dropped, (std::vector<int>{0, 5, 3}));

  // The order is now 9 2 4, so sorting moves the head to the end, and the prev links have to be
  // rebuilt along with the next links.
  n[1].value = 9;
  ASSERT_EQ(list.Sort(CompareNodes), nullptr);
  EXPECT_EQ(Forward(list), "249");
  EXPECT_EQ(Backward(list), "942");
  EXPECT_EQ(list.GetHead(), &n[2]);
  // n[2] had a predecessor before the sort; as the new head it must have none.
  EXPECT_EQ(n[2].prev, nullptr);
  // From 2 4 9 this removes the head, then the tail, then the only element left.
  list.Remove(&n[2]);
  list.Remove(&n[1]);
  list.Remove(&n[4]);
  EXPECT_EQ(list.GetHead(), nullptr);
  EXPECT_EQ(list.GetTail(), nullptr);
}

TEST(CDLinkList, RebaseFollowsAMovedBlock) {
  TNode block[3];
  TNode moved[3];
  CDLinkList list(nullptr, NEXT, PREV);
  for (int i = 0; i < 3; ++i) {
    block[i].value = i;
    list.InsertAfter(&block[i], nullptr);
  }
  // The copies still hold links into block; the list's head and tail point there too.
  for (int i = 0; i < 3; ++i) moved[i] = block[i];
  // The distance is in bytes, hence the casts. It is added to head, tail and the links between
  // nodes, while the null links at both ends stay null, or the backward walk would not stop.
  list.Rebase(reinterpret_cast<u8*>(moved) - reinterpret_cast<u8*>(block));
  EXPECT_EQ(list.GetHead(), &moved[0]);
  EXPECT_EQ(list.GetTail(), &moved[2]);
  EXPECT_EQ(moved[1].next, &moved[2]);
  EXPECT_EQ(moved[1].prev, &moved[0]);
  EXPECT_EQ(Backward(list), "210");
}

}  // namespace
