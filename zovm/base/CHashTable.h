#pragma once

#include <cstddef>

#include "zovm/base/CLinkList.h"
#include "zovm/base/CObject.h"
#include "zovm/base/Sort.h"

// The bucket of a key, below bucketCount.
using THashFn = u32 (*)(const void* key, u32 bucketCount);
// Called for every element by ForEach.
using TVisitFn = void (*)(void* element, void* user);

// An intrusive chained hash table. Elements are threaded through a
// next-pointer at linkOffset; the compare callback receives (key, address of
// the element's key field at keyOffset) and answers 0 for equal. Duplicates
// are kept; the one added last is found first.
class CHashTable {
 public:
  // Without memory for the buckets the table has none and refuses every Add.
  CHashTable(u32 bucketCount, THashFn hash, TCompareFn compare, TDestroyFn destroy, u32 linkOffset, u32 keyOffset);
  virtual ~CHashTable();
  CHashTable(const CHashTable&) = delete;
  CHashTable& operator=(const CHashTable&) = delete;

  // "Unknown error" for a null element or a table without buckets.
  [[nodiscard]] virtual TErrorId Add(void* element);
  // The first element whose key compares equal, or null. slot, when given,
  // receives the address of the link pointing at the result (the chain's end
  // when nothing was found), for unlinking or inserting there.
  virtual void* Find(const void* key, void*** slot = nullptr);
  // As Find within one bucket, without hashing; null for a bucket out of range.
  virtual void* FindInBucket(const void* key, u32 bucket, void*** slot = nullptr);
  // Unlinks the first equal element and hands it out; NOTFOUND, or "Unknown
  // error" for a null key or a table without buckets.
  [[nodiscard]] virtual TErrorId Detach(const void* key, void** element);
  // As Detach, handing the element to the destroy callback.
  [[nodiscard]] virtual TErrorId Delete(const void* key);
  // Moves the bucket and link pointers by displacement bytes after the caller
  // has moved every element as one block.
  virtual void Rebase(std::ptrdiff_t displacement);
  // Moves every element into bucketCount new buckets; among equal keys the
  // one found first stays first. BADPARAMS for 0 buckets or more than a u32
  // of bytes, ALLOCFAIL (the table as it was) without memory.
  [[nodiscard]] TErrorId Resize(u32 bucketCount);
  // Drops every element (to the destroy callback when one is set).
  void Clear();
  // Bucket by bucket, in chain order.
  void ForEach(TVisitFn visit, void* user);

  u32 GetCount() const { return count_; }
  u32 GetBucketCount() const { return buckets_ ? bucketCount_ : 0; }
  void SetUserValue(void* user) { user_ = user; }

 private:
  void*& Link(void* element) const { return *reinterpret_cast<void**>(static_cast<u8*>(element) + linkOffset_); }
  const void* KeyOf(void* element) const { return static_cast<u8*>(element) + keyOffset_; }
  u32 Bucket(const void* key) const;
  TErrorId Unlink(const void* key, void** element);

  void** buckets_ = nullptr;
  u32 bucketCount_;
  u32 count_ = 0;
  THashFn hash_;
  TCompareFn compare_;
  TDestroyFn destroy_;
  u32 linkOffset_;
  u32 keyOffset_;
  void* user_ = nullptr;
};

// String and byte hashes, each reduced modulo n at the end (n 0 answers 0).
// h starts at 0; for each byte c:
// h += c as a signed 8-bit value.
u32 StrSumHashMod(const char* text, u32 n);
// h += the upper-case of c (C locale).
u32 StrISumHashMod(const char* text, u32 n);
// h += rotr32(h, 1) + (c < 0x80 ? 2 * c : 0xFFFFFFFF).
u32 StrHashMod(const char* text, u32 n);
// h += rotr32(h, 1) + 2 * c + (c >> 7), c unsigned.
u32 MemHashMod(const void* data, u32 length, u32 n);
