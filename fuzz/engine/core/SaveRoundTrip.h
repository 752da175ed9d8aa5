#pragma once
// The round trip every saved-object fuzz target checks: an object that
// loaded is saved, the handles are dropped, the bytes load into a fresh table
// and save again to the same bytes. Returns the object of the second load;
// null when the first save is refused (the handles are dropped then too).
// Anything else stops the target.
#include "engine/core/CHandleObject.h"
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

// The record most targets save their object as: one object named "obj".
inline Bytes FuzzSaveObjRecord(CVXPersistent* object) {
  return PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(object, "obj"); });
}

// Loads a record "obj" whose object `fits` takes; null when the load fails.
// The object must stand in the handle table under its own handle: one the
// table does not hold has no owner, and the stream destroys it as it ends.
inline CVXPersistent* FuzzLoadObjRecord(const Bytes& bytes, TObjectFit fits) {
  CVXPersistent* loaded = nullptr;
  const TErrorId error = PersistLoad(bytes, [&](CVXPersistStream& s) {
    loaded = s.PersistObject(nullptr, "obj", fits);
    const auto* handled = dynamic_cast<const CHandleObject*>(loaded);
    if (!handled || handled->handle == HANDLE_NONE || HandleGet(handled->handle) != handled) loaded = nullptr;
  });
  return error ? nullptr : loaded;
}

// The round trip of an object saved as a record "obj", loaded again by `load`.
template <class T, class Load, class Drop>
T* FuzzObjRecordRoundTrip(T* loaded, Load load, Drop drop) {
  return FuzzSaveRoundTrip(loaded, [](T* object) { return FuzzSaveObjRecord(object); }, load, drop);
}
