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

// The handles a walk visits: since the table last stood fresh only the
// touched stretch can hold objects (every store into an entry touches it),
// else the whole table. Read at each step of a walk, so that objects made
// further on during it are met too.
ZV_FUZZ_NO_COVERAGE inline u32 FuzzWalkFirst() {
  const auto& touched = handle_detail::g_Touched;
  return touched.fresh ? touched.lo : 0;
}
ZV_FUZZ_NO_COVERAGE inline u32 FuzzWalkEnd() {
  const auto& touched = handle_detail::g_Touched;
  if (!touched.fresh || touched.hi >= HANDLE_NONE) return HANDLE_NONE;
  return touched.hi + 1;
}

// Deletes every object of type T the table holds.
template <class T>
ZV_FUZZ_TABLE_WALK void FuzzDeleteHandleObjectsOf() {
  for (u32 h = FuzzWalkFirst(); h < FuzzWalkEnd(); ++h) {
    if (T* object = ObjectCast<T>(HandleGet(static_cast<THandle>(h)))) delete object;
  }
}

// Deletes every object the table holds and makes the table new again.
ZV_FUZZ_TABLE_WALK inline void FuzzDropHandleObjects() {
  for (u32 h = FuzzWalkFirst(); h < FuzzWalkEnd(); ++h) delete HandleGet(static_cast<THandle>(h));
  HandleTableReset();
}

// Whether the table holds an object of type T.
template <class T>
ZV_FUZZ_TABLE_WALK bool FuzzAnyHandleObject() {
  for (u32 h = FuzzWalkFirst(); h < FuzzWalkEnd(); ++h) {
    if (ObjectCast<T>(HandleGet(static_cast<THandle>(h)))) return true;
  }
  return false;
}
