#pragma once

#include <deque>

#include "engine/core/CHandleObject.h"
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
  // Leaves the script heap and the table of embedded lists.
  ~ObjList() override;
  ObjList(const ObjList&) = delete;
  ObjList& operator=(const ObjList&) = delete;

  // Section "objlist" with "count" and each "obj_handle", then "owned" and
  // "refcount" outside the section. Loading replaces the handles; the count
  // read is checked against the bytes left before anything is allocated.
  void Persist(CVXPersistStream& stream) override;

  // Drops one script reference; an unowned list (or one its values hold)
  // whose count reaches 0 is deleted. Answers whether the list still lives.
  bool Release();
  void AddRef() { ++refcount; }

  // Whether the list holds handle: a walk in list order, as the queries and
  // the script functions ask.
  bool Contains(THandle handle) const;
  // Appends, in other's order, each handle of other the list does not hold
  // yet (a handle twice in other comes once).
  void AddList(const ObjList& other);

  // Script values name a list by a 32-bit index into g_ScriptHeap (a
  // pointer does not fit their layout on 64-bit machines). The entry is
  // made on first use and kept until the list dies; 0 when the table is full.
  u32 GetScriptIndex();
  // The live list of a heap index, null for 0 or any other entry.
  static ObjList* FromScriptIndex(u32 index);

  // Declares the list a member of the object under owner at byte offset
  // inside it (owned set): script values holding owner and offset find it,
  // also after loading. Values never compute an address from a handle and
  // an offset; they find only lists declared here.
  void EmbedIn(THandle owner, u32 offset);
  // The list embedded in owner at offset, null when the owner is gone or
  // declared none there.
  static ObjList* FindEmbedded(THandle owner, u32 offset);
  // The owner EmbedIn declared (HANDLE_NONE for a free-standing list) and the offset in it.
  THandle GetOwner() const { return embedOwner; }
  u32 GetOwnerOffset() const { return embedOffset; }

  std::deque<THandle> handles;
  // Script values that hold the list.
  i32 refcount = 0;
  // Non-zero: the holder frees the list itself, whatever the count.
  i32 owned = 0;
  // Set on lists that script values made (construction, natives, loading):
  // their values own them, so the last one frees them even when a loaded
  // owned flag is set.
  u8 heldByValues = 0;

 private:
  void LeaveOwner();

  u32 scriptIndex = 0;
  THandle embedOwner = HANDLE_NONE;
  u32 embedOffset = 0;
};
