#pragma once

#include <deque>

#include "engine/core/CVXPersistStream.h"

// The engine's list of game objects held by handle. It is the member list of
// every query and group, and the value behind the script type "ObjList".
// Handles stay in insertion order, oldest first; a handle may occur twice
// and may name an object that is gone (only the script functions filter).
// It has no class number: its holder persists it in place.
class ObjList : public CVXPersistent {
  ZV_CLASS(ObjList, CVXPersistent)

 public:
  ObjList() = default;
  ~ObjList() override = default;
  ObjList(const ObjList&) = delete;
  ObjList& operator=(const ObjList&) = delete;

  // Section "objlist" with "count" and each "obj_handle", then "owned" and
  // "refcount" outside the section. Loading replaces the handles; the count
  // read is checked against the bytes left before anything is allocated.
  void Persist(CVXPersistStream& stream) override;

  // Drops one script reference; an unowned list whose count reaches 0 is
  // deleted. Answers whether the list still lives.
  bool Release();
  void AddRef() { ++refcount; }

  std::deque<THandle> handles;
  // Script values that hold the list.
  i32 refcount = 0;
  // Non-zero: the holder frees the list itself, whatever the count.
  i32 owned = 0;
};
