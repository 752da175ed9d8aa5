#pragma once
// Whole-table walks of the handle table for fuzz targets that end what an
// input left behind. The walk is the same for every input: a coverage build
// gives it no hooks (they would cost more than the input's own work and
// tell nothing), and it is kept out of line so that no caller's hooks reach
// into it.
#include "engine/core/CHandleObject.h"

#if defined(__clang__)
#define ZV_FUZZ_TABLE_WALK __attribute__((noinline, no_sanitize("coverage")))
#else
#define ZV_FUZZ_TABLE_WALK __attribute__((noinline))
#endif

// Deletes every object of type T the table holds.
template <class T>
ZV_FUZZ_TABLE_WALK void FuzzDeleteHandleObjectsOf() {
  for (u32 h = 0; h < HANDLE_NONE; ++h) {
    if (T* object = ObjectCast<T>(HandleGet(static_cast<THandle>(h)))) delete object;
  }
}

// Deletes every object the table holds and makes the table new again.
ZV_FUZZ_TABLE_WALK inline void FuzzDropHandleObjects() {
  for (u32 h = 0; h < HANDLE_NONE; ++h) delete HandleGet(static_cast<THandle>(h));
  HandleTableReset();
}

// Whether the table holds an object of type T.
template <class T>
ZV_FUZZ_TABLE_WALK bool FuzzAnyHandleObject() {
  for (u32 h = 0; h < HANDLE_NONE; ++h) {
    if (ObjectCast<T>(HandleGet(static_cast<THandle>(h)))) return true;
  }
  return false;
}
