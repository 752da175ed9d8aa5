#pragma once

#include <cstddef>

#include "zovm/base/CObject.h"
#include "zovm/base/Sort.h"

// Disposes of an element that a container drops; user is the container's user
// value.
using TDestroyFn = void (*)(void* element, void* user);

// A link after the memory it points into moved by displacement bytes (the
// Rebase of the intrusive containers); null stays null.
inline void* RebasedLink(void* p, std::ptrdiff_t displacement) {
  return p ? static_cast<u8*>(p) + displacement : nullptr;
}

// An intrusive singly linked list: elements are the caller's records, threaded
// through a next-pointer at a byte offset inside each element. The list never
// copies elements; dropped ones go to the destroy callback when one is set.
class CLinkList {
 public:
  CLinkList(TDestroyFn destroy, u32 linkOffset) : destroy_(destroy), linkOffset_(linkOffset) {}
  // Hands every remaining element to the destroy callback, head first.
  virtual ~CLinkList();
  CLinkList(const CLinkList&) = delete;
  CLinkList& operator=(const CLinkList&) = delete;

  // Drops every element, head first.
  virtual void Clear();
  // After null: appends.
  virtual TErrorId InsertAfter(void* element, void* after);
  // Before null: before the head. BADPARAMS when before is not in the list
  // (the element's link is set then, the list unchanged).
  [[nodiscard]] virtual TErrorId InsertBefore(void* element, void* before);
  // Previous null: removes the head. Nothing happens when previous is the last
  // element.
  virtual TErrorId RemoveAfter(void* previous);
  // Null for the head and for an element not in the list.
  virtual void* Prev(void* element) const;
  virtual void* Next(void* element) const { return Link(element); }
  // ALLOCFAIL when the temporary array cannot be had; OUTOFRANGE when the chain
  // does not hold exactly the counted elements.
  [[nodiscard]] virtual TErrorId Sort(TCompareFn compare);
  // Moves the head, tail and links by displacement bytes after the caller has
  // moved every element as one block.
  virtual void Rebase(std::ptrdiff_t displacement);

  void* GetHead() const { return head_; }
  void* GetTail() const { return tail_; }
  u32 GetCount() const { return count_; }
  void SetUserValue(void* user) { user_ = user; }

 protected:
  void*& Link(void* element) const { return At(element, linkOffset_); }
  static void*& At(void* element, u32 offset) {
    return *reinterpret_cast<void**>(static_cast<u8*>(element) + offset);
  }
  void Drop(void* element) {
    if (destroy_) destroy_(element, user_);
  }

  u32 count_ = 0;
  void* head_ = nullptr;
  void* tail_ = nullptr;
  TDestroyFn destroy_;
  u32 linkOffset_;
  void* user_ = nullptr;
};

// The doubly linked variant: a previous-pointer at a second offset. Remove
// elements with Remove (RemoveAfter does not keep previous-pointers).
class CDLinkList : public CLinkList {
 public:
  CDLinkList(TDestroyFn destroy, u32 nextOffset, u32 prevOffset) : CLinkList(destroy, nextOffset), prevOffset_(prevOffset) {}

  TErrorId InsertAfter(void* element, void* after) override;
  // Never fails.
  [[nodiscard]] TErrorId InsertBefore(void* element, void* before) override;
  void* Prev(void* element) const override { return PrevLink(element); }
  [[nodiscard]] TErrorId Sort(TCompareFn compare) override;
  void Rebase(std::ptrdiff_t displacement) override;
  // Unlinks in constant time and hands the element to the destroy callback.
  void Remove(void* element);

 private:
  void*& PrevLink(void* element) const { return At(element, prevOffset_); }

  u32 prevOffset_;
};
