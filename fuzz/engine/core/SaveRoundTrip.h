#pragma once
// The round trip every saved-object fuzz target checks: an object that
// loaded is saved, the handles are dropped, the bytes load into a fresh table
// and save again to the same bytes. Returns the object of the second load;
// null when the first save is refused (the handles are dropped then too).
// Anything else stops the target.
#include "engine/core/CVXPersistStream.h"
#include "tests/engine/core/PersistBytes.h"

template <class T, class Save, class Load, class Drop>
T* FuzzSaveRoundTrip(T* loaded, Save save, Load load, Drop drop) {
  Bytes saved;
  try {
    saved = save(loaded);
  } catch (const CVXPersistException&) {
    drop(loaded);
    return nullptr;
  }
  drop(loaded);
  T* again = load(saved);
  if (!again || save(again) != saved) __builtin_trap();
  return again;
}
