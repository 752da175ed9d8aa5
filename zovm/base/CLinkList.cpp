/*
 * Links and unlinks the caller's records in place, keeping head_, tail_ and count_ in step with
 * the pointers stored inside the elements. Removing and clearing end in Drop, which passes the
 * element to the destroy callback if there is one. CDLinkList builds on the singly linked code:
 * its InsertAfter, Sort and Rebase let the base class settle the next links first and then bring
 * the previous links into line.
 */
#include "zovm/base/CLinkList.h"

#include "zovm/base/CPtrPool.h"
#include "zovm/base/SortImpl.h"

CLinkList::~CLinkList() { CLinkList::Clear(); }

void CLinkList::Clear() {
  void* e = head_;
  // The list is already empty when the first callback runs, and each link is read before Drop
  // because the callback may free the element.
  head_ = tail_ = nullptr;
  count_ = 0;
  while (e) {
    void* next = Link(e);
    Drop(e);
    e = next;
  }
}

TErrorId CLinkList::InsertAfter(void* element, void* after) {
  if (!after) after = tail_;
  if (!after) {
    Link(element) = nullptr;
    head_ = tail_ = element;
  } else {
    Link(element) = Link(after);
    Link(after) = element;
    if (after == tail_) tail_ = element;
  }
  ++count_;
  return nullptr;
}

TErrorId CLinkList::InsertBefore(void* element, void* before) {
  if (!before) before = head_;
  Link(element) = before;
  if (before == head_) {
    head_ = element;
    if (!tail_) tail_ = element;
  } else {
    void* p = Prev(before);
    if (!p) return ERR_BADPARAMS;
    Link(p) = element;
  }
  ++count_;
  return nullptr;
}

TErrorId CLinkList::RemoveAfter(void* previous) {
  void* removed = previous ? Link(previous) : head_;
  if (!removed) return nullptr;
  if (previous) {
    Link(previous) = Link(removed);
  } else {
    head_ = Link(removed);
  }
  if (removed == tail_) tail_ = previous;
  --count_;
  Drop(removed);
  return nullptr;
}

void* CLinkList::Prev(void* element) const {
  for (void* e = head_; e; e = Link(e)) {
    if (Link(e) == element) return e;
  }
  return nullptr;
}

TErrorId CLinkList::Sort(TCompareFn compare) {
  if (count_ == 0) return nullptr;
  CPtrPool* pool = GetDefaultPtrPool();
  const u64 bytes = static_cast<u64>(count_) * sizeof(void*);
  auto* array = bytes <= 0xFFFFFFFFu ? static_cast<void**>(pool->Alloc(static_cast<u32>(bytes))) : nullptr;
  if (!array) return ERR_ALLOCFAIL;
  u32 n = 0;
  for (void* e = head_; e; e = Link(e)) {
    // Stopping at the count keeps a cycle or an overlong chain from overrunning the array; with a
    // count of 2 and a chain of 3, the check below then finds a non-null link in array[1].
    if (n == count_) break;
    array[n++] = e;
  }
  if (n != count_ || Link(array[n - 1]) != nullptr) {
    pool->Free(array);
    return ERR_OUTOFRANGE;
  }
  sort_impl::QuickSortBy(reinterpret_cast<u8*>(array), sizeof(void*), count_, [compare](const u8* a, const u8* b) {
    return compare(*reinterpret_cast<void* const*>(a), *reinterpret_cast<void* const*>(b));
  });
  for (u32 i = 0; i + 1 < count_; ++i) Link(array[i]) = array[i + 1];
  Link(array[count_ - 1]) = nullptr;
  head_ = array[0];
  tail_ = array[count_ - 1];
  pool->Free(array);
  return nullptr;
}

void CLinkList::Rebase(std::ptrdiff_t displacement) {
  head_ = RebasedLink(head_, displacement);
  tail_ = RebasedLink(tail_, displacement);
  // The loop steps through the link just rewritten, so it follows the new address and not the old
  // one.
  for (void* e = head_; e; e = Link(e)) Link(e) = RebasedLink(Link(e), displacement);
}

TErrorId CDLinkList::InsertAfter(void* element, void* after) {
  if (!after) after = tail_;
  // Both neighbours are taken now, as the base call overwrites Link(after) and may move tail_. For
  // an insertion between A and C, next holds C, whose previous link then becomes the new element.
  void* next = after ? Link(after) : nullptr;
  CLinkList::InsertAfter(element, after);
  PrevLink(element) = after;
  if (next) PrevLink(next) = element;
  return nullptr;
}

TErrorId CDLinkList::InsertBefore(void* element, void* before) {
  if (!before) before = head_;
  if (!before) {
    // An empty list: the element is both ends.
    Link(element) = PrevLink(element) = nullptr;
    head_ = tail_ = element;
    ++count_;
    return nullptr;
  }
  void* previous = PrevLink(before);
  Link(element) = before;
  PrevLink(element) = previous;
  if (previous) {
    Link(previous) = element;
  } else {
    head_ = element;
  }
  PrevLink(before) = element;
  ++count_;
  return nullptr;
}

// The element must be in this list: a null previous link is taken to mean that it is the head.
void CDLinkList::Remove(void* element) {
  void* previous = PrevLink(element);
  void* next = Link(element);
  if (previous) {
    Link(previous) = next;
  } else {
    head_ = next;
  }
  if (next) {
    PrevLink(next) = previous;
  } else {
    tail_ = previous;
  }
  --count_;
  Drop(element);
}

TErrorId CDLinkList::Sort(TCompareFn compare) {
  // On an error the base has changed no link, so the previous links still fit.
  if (TErrorId err = CLinkList::Sort(compare)) return err;
  void* previous = nullptr;
  for (void* e = head_; e; e = Link(e)) {
    PrevLink(e) = previous;
    previous = e;
  }
  tail_ = previous;
  return nullptr;
}

void CDLinkList::Rebase(std::ptrdiff_t displacement) {
  CLinkList::Rebase(displacement);
  for (void* e = head_; e; e = Link(e)) PrevLink(e) = RebasedLink(PrevLink(e), displacement);
}
