#pragma once
// Walks of the handle table for fuzz targets that end what an input left
// behind. The walk is the same for every input: a coverage build gives it no
// hooks (they would cost more than the input's own work and tell nothing),
// and it is kept out of line so that no caller's hooks reach into it.
#include "engine/core/CHandleObject.h"

#if defined(__clang__)
#define ZV_FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define ZV_FUZZ_NO_COVERAGE
#endif
#define ZV_FUZZ_TABLE_WALK __attribute__((noinline)) ZV_FUZZ_NO_COVERAGE

// The handles a walk visits, from FuzzWalkFirst() on through FuzzWalkNext()
// while below HANDLE_NONE: since the table last stood fresh only its touched
// stretches can hold objects (every store into an entry touches it), else
// the whole table. The stretches are read at each step of a walk, so that
// objects made further on during it are met too.
ZV_FUZZ_NO_COVERAGE inline u32 FuzzWalkFrom(u32 h) {
  const auto& touched = handle_detail::g_Touched;
  if (!touched.fresh) return h;
  if (h < HANDLE_FIRST_ASYNC) {
    if (h < touched.sync.lo) h = touched.sync.lo;
    if (h <= touched.sync.hi) return h;
    h = HANDLE_FIRST_ASYNC;
  }
  if (h < touched.async.lo) h = touched.async.lo;
  return h <= touched.async.hi ? h : HANDLE_COUNT;
}
ZV_FUZZ_NO_COVERAGE inline u32 FuzzWalkFirst() { return FuzzWalkFrom(0); }
ZV_FUZZ_NO_COVERAGE inline u32 FuzzWalkNext(u32 h) { return FuzzWalkFrom(h + 1); }

// Deletes every object of type T the table holds.
template <class T>
ZV_FUZZ_TABLE_WALK void FuzzDeleteHandleObjectsOf() {
  for (u32 h = FuzzWalkFirst(); h < HANDLE_NONE; h = FuzzWalkNext(h)) {
    if (T* object = ObjectCast<T>(HandleGet(static_cast<THandle>(h)))) delete object;
  }
}

// Deletes every object the table holds and makes the table new again.
ZV_FUZZ_TABLE_WALK inline void FuzzDropHandleObjects() {
  for (u32 h = FuzzWalkFirst(); h < HANDLE_NONE; h = FuzzWalkNext(h)) delete HandleGet(static_cast<THandle>(h));
  HandleTableReset();
}

// Ends what an input's loads left under handles, as every saved-object
// target does after each input: the objects of each listed type first, in
// the order given (holders before what they hold: a holder deletes its own,
// which a walk must not meet again), then every other object, and makes the
// table new again. A failed load leaves what it read under handles, owned
// by nobody: left, each such input would be a leak to libFuzzer.
template <class... TFirst>
void FuzzDropLoadedObjects() {
  (FuzzDeleteHandleObjectsOf<TFirst>(), ...);
  FuzzDropHandleObjects();
}

// Whether the table holds an object of type T.
template <class T>
ZV_FUZZ_TABLE_WALK bool FuzzAnyHandleObject() {
  for (u32 h = FuzzWalkFirst(); h < HANDLE_NONE; h = FuzzWalkNext(h)) {
    if (ObjectCast<T>(HandleGet(static_cast<THandle>(h)))) return true;
  }
  return false;
}
