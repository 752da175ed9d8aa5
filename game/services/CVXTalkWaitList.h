#pragma once

#include <vector>

#include "engine/core/CHandleObject.h"

class CVXPersistStream;
class CVXMapObj;
class ObjList;

// How a side's query is read: as it answers now (at a command's tick), or as
// last computed (the interface's questions, which must not refresh a
// synchronised query at a time of their own).
enum class ETalkRead : u8 { NOW, LAST };

// One talk a script waits for: who may start it (querysrc), with whom
// (querytarget), each a query or a single script object; the pair of units
// sent to talk, and whether they have met.
struct TVXWaitInfo {
  u32 cango = 0;  // 0 waiting for a talker, 1 met and waiting to be collected
  THandle querysrc = HANDLE_NONE;
  THandle querytarget = HANDLE_NONE;
  THandle objsource = HANDLE_NONE;
  THandle objtarget = HANDLE_NONE;
};

// The talks scripts wait for, in the order they were asked for. The script
// functions add and collect entries, the player's right click sends a unit
// off with "go_talk", and that unit's script reports its arrival. Part of the
// synchronised state: saved with the game as "WaitList". Main thread only.
class CVXTalkWaitList {
 public:
  virtual ~CVXTalkWaitList() = default;

  // Whether some entry's target side holds the unit and its source side a
  // unit of the selection (the queries as last computed: the interface asks).
  virtual bool CanTalk(const THandle* target, const ObjList& selection);
  // Sends the first fit source unit of the selection to the target with
  // "go_talk"; whether one was sent.
  virtual bool StartTalk(const THandle* target, const ObjList& selection);
  // Appends a waiting entry (the same pair may be added twice).
  virtual void Add(const THandle* source, const THandle* target);
  // Removes the first entry of exactly this pair; whether there was one.
  virtual bool Remove(const THandle* source, const THandle* target);
  // 2 when no entry has this pair; else its cango, and with cango 1 the units
  // that met in the outs (which are left alone otherwise).
  virtual i32 GetState(const THandle* source, const THandle* target, THandle* outSource, THandle* outTarget);
  // 0 while an entry with cango 1 links exactly these two units, else 1.
  virtual i32 IsPairFree(const THandle* source, const THandle* target);
  // Marks the entry the two units were sent for as met; false when either
  // unit is missing or dead or no such waiting entry exists.
  virtual bool Arrive(const THandle* source, const THandle* target);
  // Every unit a source side holds / a target side holds / the target side
  // of entries whose source side holds the unit: sorted, each once (the
  // queries as last computed: the conversation marks ask).
  virtual void GetAllSources(ObjList& out);
  virtual void GetAllTargets(ObjList& out);
  virtual void GetTargetsOf(CVXMapObj* unit, ObjList& out);
  // "WaitList": "Length", then a "WaitInfo" per entry. Loading appends to
  // what the list holds; a length the stream cannot hold fails the load.
  virtual void Persist(CVXPersistStream& stream);

  const std::vector<TVXWaitInfo>& Entries() const { return entries; }

 private:
  // The first entry from `from` on whose target side holds the target and
  // whose source side a unit of the selection; its index (entries.size()
  // when none) and that unit.
  size_t FindMatch(size_t from, THandle target, const ObjList& selection, ETalkRead read, THandle& sourceUnit);

  std::vector<TVXWaitInfo> entries;
};

// The list of the running world, null while there is none.
extern CVXTalkWaitList* g_TalkWaitList;
// Makes an empty list when there is none (a new world, or before a load).
void CreateTalkWaitList();
void DestroyTalkWaitList();

// Whether a side (a query's handle or a script object's) holds the unit: the
// query contains its handle, or the side is the unit itself.
bool TalkSideHolds(THandle side, THandle unit, ETalkRead read);
