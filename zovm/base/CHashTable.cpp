/*
 * Keeps caller-owned elements in bucket chains threaded through a link field inside each element,
 * so that adding one allocates nothing. The key's hash picks the bucket, and lookups walk that
 * chain with the compare callback. Detach and Delete share one unlinking step that works on the
 * address of the link found by Find. Hash and compare must agree: keys that compare equal have to
 * hash to the same bucket, or lookups miss them. The string and byte hashes at the end can back a
 * hash callback.
 */
#include "zovm/base/CHashTable.h"

#include <cctype>

#include "zovm/base/Assert.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"

namespace {

// The remainder by 0 is undefined, hence the test.
u32 Reduce(u32 h, u32 n) { return n ? h % n : 0; }

u32 RotateRight(u32 h) { return (h >> 1) | (h << 31); }

}  // namespace

CHashTable::CHashTable(u32 bucketCount, THashFn hash, TCompareFn compare, TDestroyFn destroy, u32 linkOffset,
                       u32 keyOffset)
    : bucketCount_(bucketCount),
      hash_(hash),
      compare_(compare),
      destroy_(destroy),
      linkOffset_(linkOffset),
      keyOffset_(keyOffset) {
  const u64 bytes = static_cast<u64>(bucketCount) * sizeof(void*);
  // Leaves buckets_ null, which the other methods test before touching a chain.
  if (bucketCount == 0 || bytes > 0xFFFFFFFFu) return;
  buckets_ = static_cast<void**>(GetDefaultPtrPool()->Alloc(static_cast<u32>(bytes)));
  if (buckets_) MemSet(buckets_, 0, static_cast<u32>(bytes));
}

CHashTable::~CHashTable() {
  Clear();
  GetDefaultPtrPool()->Free(buckets_);
}

u32 CHashTable::Bucket(const void* key) const {
  const u32 bucket = hash_(key, bucketCount_);
  // The hash callback is ours: it must reduce by the bucket count.
  ZV_ASSERT(bucket < bucketCount_);
  return bucket;
}

TErrorId CHashTable::Add(void* element) {
  if (!element || !buckets_) return ERR_UNKNOWN;
  void*& head = buckets_[Bucket(KeyOf(element))];
  // Pushing at the head makes the newest duplicate the first one found. An element must not be
  // added again while it is in the table: at the head of its chain, its link would point to itself
  // and the walk would never end.
  Link(element) = head;
  head = element;
  ++count_;
  return nullptr;
}

void* CHashTable::Find(const void* key, void*** slot) {
  if (!buckets_) {
    if (slot) *slot = nullptr;
    return nullptr;
  }
  return FindInBucket(key, Bucket(key), slot);
}

void* CHashTable::FindInBucket(const void* key, u32 bucket, void*** slot) {
  if (slot) *slot = nullptr;
  if (!buckets_ || bucket >= bucketCount_) return nullptr;
  // Walks the addresses of links, not elements, so a match at the head and one further down can be
  // unlinked by the same assignment.
  void** link = &buckets_[bucket];
  while (*link && compare_(key, KeyOf(*link)) != 0) link = &Link(*link);
  if (slot) *slot = link;
  return *link;
}

TErrorId CHashTable::Unlink(const void* key, void** element) {
  if (!key || !buckets_) return ERR_UNKNOWN;
  void** link = nullptr;
  void* found = Find(key, &link);
  if (!found) return ERR_NOTFOUND;
  *link = Link(found);
  // The found element's own link field is left as it was; only the chain stops pointing to it.
  --count_;
  *element = found;
  return nullptr;
}

TErrorId CHashTable::Detach(const void* key, void** element) {
  void* found = nullptr;
  if (TErrorId err = Unlink(key, &found)) return err;
  // With a null element argument the element is still unlinked, but the caller is not told which
  // one it was.
  if (element) *element = found;
  return nullptr;
}

TErrorId CHashTable::Delete(const void* key) {
  void* found = nullptr;
  if (TErrorId err = Unlink(key, &found)) return err;
  // Runs after unlinking, so the callback may free the element.
  if (destroy_) destroy_(found, user_);
  return nullptr;
}

void CHashTable::Rebase(std::ptrdiff_t displacement) {
  if (!buckets_) return;
  for (u32 b = 0; b < bucketCount_; ++b) {
    buckets_[b] = RebasedLink(buckets_[b], displacement);
    // Each link is corrected before the loop steps along it, so e always holds a new address. With
    // a displacement of 0x100, a head stored as 0x1000 is followed at 0x1100.
    for (void* e = buckets_[b]; e; e = Link(e)) Link(e) = RebasedLink(Link(e), displacement);
  }
}

TErrorId CHashTable::Resize(u32 bucketCount) {
  const u64 bytes = static_cast<u64>(bucketCount) * sizeof(void*);
  if (bucketCount == 0 || bytes > 0xFFFFFFFFu) return ERR_BADPARAMS;
  // The new array is obtained before any chain is touched, which is why a failure leaves the table
  // intact.
  auto** fresh = static_cast<void**>(GetDefaultPtrPool()->Alloc(static_cast<u32>(bytes)));
  if (!fresh) return ERR_ALLOCFAIL;
  MemSet(fresh, 0, static_cast<u32>(bytes));
  // Testing buckets_ lets a table that never got its buckets receive them here.
  for (u32 b = 0; buckets_ && b < bucketCount_; ++b) {
    // Equal keys share a chain, newest first. Reversed, the chain runs oldest
    // first, and pushing each element on its new chain's head puts them
    // newest first again.
    void* oldestFirst = nullptr;
    // A chain C, B, A with A oldest becomes A, B, C here; the pushes below turn it back into C, B,
    // A.
    for (void* e = buckets_[b]; e;) {
      void* next = Link(e);
      Link(e) = oldestFirst;
      oldestFirst = e;
      e = next;
    }
    for (void* e = oldestFirst; e;) {
      void* next = Link(e);
      // Calls hash_ directly because Bucket would still reduce by the old count.
      const u32 bucket = hash_(KeyOf(e), bucketCount);
      ZV_ASSERT(bucket < bucketCount);
      Link(e) = fresh[bucket];
      fresh[bucket] = e;
      e = next;
    }
  }
  GetDefaultPtrPool()->Free(buckets_);
  buckets_ = fresh;
  bucketCount_ = bucketCount;
  return nullptr;
}

void CHashTable::Clear() {
  if (!buckets_) return;
  for (u32 b = 0; b < bucketCount_; ++b) {
    void* e = buckets_[b];
    // The bucket is emptied before its elements are destroyed, so it never points to freed ones.
    buckets_[b] = nullptr;
    while (e && destroy_) {
      // Read first, since the callback may free the element and its link with it.
      void* next = Link(e);
      destroy_(e, user_);
      e = next;
    }
  }
  count_ = 0;
}

void CHashTable::ForEach(TVisitFn visit, void* user) {
  if (!buckets_) return;
  for (u32 b = 0; b < bucketCount_; ++b) {
    for (void* e = buckets_[b]; e;) {
      // The visitor may free the element it is given.
      void* next = Link(e);
      // The following element is already chosen, so the visitor must not free that one.
      visit(e, user);
      e = next;
    }
  }
}

u32 StrSumHashMod(const char* text, u32 n) {
  u32 h = 0;
  // The sum ignores order: "ab" and "ba" both give 195, which is bucket 5 for n 10. A byte of 0xFF
  // counts as -1 and lowers the sum.
  for (const char* p = text; *p; ++p) h += static_cast<u32>(static_cast<i32>(static_cast<i8>(*p)));
  return Reduce(h, n);
}

u32 StrISumHashMod(const char* text, u32 n) {
  u32 h = 0;
  // The cast to u8 matters: toupper is undefined for negative values other than EOF.
  for (const char* p = text; *p; ++p) h += static_cast<u32>(std::toupper(static_cast<u8>(*p)));
  return Reduce(h, n);
}

u32 StrHashMod(const char* text, u32 n) {
  u32 h = 0;
  for (const char* p = text; *p; ++p) {
    const auto c = static_cast<u8>(*p);
    // The rotation makes order count. For "ab", h is 194 after the first byte, then 194 + 97 + 196
    // = 487. Adding 0xFFFFFFFF is the same as subtracting 1.
    h += RotateRight(h) + (c < 0x80 ? 2u * c : 0xFFFFFFFFu);
  }
  return Reduce(h, n);
}

u32 MemHashMod(const void* data, u32 length, u32 n) {
  const auto* bytes = static_cast<const u8*>(data);
  u32 h = 0;
  for (u32 i = 0; i < length; ++i) {
    const u32 c = bytes[i];
    // Below 0x80 this adds the same as StrHashMod, so both agree on such text; 0x80 adds 257.
    h += RotateRight(h) + (c * 2 + (c >> 7));
  }
  return Reduce(h, n);
}
