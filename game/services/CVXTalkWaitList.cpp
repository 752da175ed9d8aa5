/*
 * Keeps the list of talks that scripts wait for and takes each entry from waiting to met. Add
 * appends an entry with its two sides, StartTalk records a pair of units in it and sends the
 * source off, and Arrive recognises that same pair and sets cango to 1. GetState then hands the
 * pair out, and the entry stays until Remove drops it. StartTalk reads queries as they answer now,
 * while CanTalk and the gathering methods read the last computed result.
 */
#include "game/services/CVXTalkWaitList.h"

#include <algorithm>

#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/CVXMapObj.h"
#include "game/queries/CVXAQuery.h"
#include "game/queries/QueryHooks.h"
#include "game/services/WaitObjects.h"

#include "zovm/base/SyncGuard.h"

CVXTalkWaitList* g_TalkWaitList = nullptr;
TService<IVXWaitObjects> g_WaitObjects;

namespace {

// Serves both as the command sent to a unit and as the name its current command is compared with,
// so StartTalk recognises units it has already sent.
constexpr const char* TALK_METHOD = "go_talk";
// The smallest "WaitInfo" a stream holds: cango and four handles.
constexpr u32 WAIT_INFO_MIN_BYTES = 1 + 4 * 2;

// The script object a handle names, null for anything else.
CVXMapObj* ScriptObjectOf(THandle handle) {
  auto* object = ObjectCast<CVXMapObj>(HandleGet(handle));
  return object && g_QueryKinds->IsScriptObject(object) ? object : nullptr;
}

// The members of a query: at a command's tick as the query answers now;
// for the interface's questions as last computed, so that a look from the
// interface never refreshes a synchronised query at a time of its own.
const ObjList& MembersOf(CVXAQuery& query, ETalkRead read) {
  return read == ETalkRead::NOW ? query.GetList() : query.result;
}
bool QueryHolds(CVXAQuery& query, THandle unit, ETalkRead read) {
  return read == ETalkRead::NOW ? query.Contains(unit) : query.result.Contains(unit);
}

// The units a side holds, in its order.
template <class TEach>
void ForEachHeld(THandle side, ETalkRead read, TEach each) {
  CHandleObject* object = HandleGet(side);
  if (auto* query = ObjectCast<CVXAQuery>(object)) {
    // A copy: the callback may read other queries.
    const ObjList& list = MembersOf(*query, read);
    const std::vector<THandle> members(list.handles.begin(), list.handles.end());
    for (THandle member : members) each(member);
  } else if (ScriptObjectOf(side)) {
    // A single unit is passed on only while its handle still names a script object; a side that is
    // neither that nor a query adds nothing.
    each(side);
  }
}

// Sorted, each handle once, into out.
void SetSortedUnique(ObjList& out, std::vector<THandle>& handles) {
  std::sort(handles.begin(), handles.end());
  // std::unique drops only neighbouring repeats, so the sort must come first: 7, 3, 7 becomes 3,
  // 7, 7 and then 3, 7.
  handles.erase(std::unique(handles.begin(), handles.end()), handles.end());
  out.handles.assign(handles.begin(), handles.end());
}

// The pointer leads into the vector and holds only until entries are added or erased. With
// duplicates the earliest entry is found.
TVXWaitInfo* FindPair(std::vector<TVXWaitInfo>& entries, THandle source, THandle target) {
  for (TVXWaitInfo& entry : entries) {
    if (entry.querysrc == source && entry.querytarget == target) return &entry;
  }
  return nullptr;
}

}  // namespace

bool TalkSideHolds(THandle side, THandle unit, ETalkRead read) {
  CHandleObject* object = HandleGet(side);
  if (auto* query = ObjectCast<CVXAQuery>(object)) return QueryHolds(*query, unit, read);
  return side == unit && ScriptObjectOf(side) != nullptr;
}

// Entries are the outer loop and the selection the inner one, so list order outranks selection
// order. With 5 and 9 selected, entry 0 holding 9 and entry 1 holding 5, the answer is entry 0
// with unit 9. cango is not looked at here, and sourceUnit is left alone when nothing matches.
size_t CVXTalkWaitList::FindMatch(size_t from, THandle target, const ObjList& selection, ETalkRead read,
                                  THandle& sourceUnit) {
  for (size_t i = from; i < entries.size(); ++i) {
    const TVXWaitInfo& entry = entries[i];
    if (!TalkSideHolds(entry.querytarget, target, read)) continue;
    CHandleObject* side = HandleGet(entry.querysrc);
    if (auto* query = ObjectCast<CVXAQuery>(side)) {
      for (THandle selected : selection.handles) {
        if (!QueryHolds(*query, selected, read)) continue;
        sourceUnit = selected;
        return i;
      }
    } else if (ScriptObjectOf(entry.querysrc) && selection.Contains(entry.querysrc)) {
      sourceUnit = entry.querysrc;
      return i;
    }
  }
  return entries.size();
}

bool CVXTalkWaitList::CanTalk(const THandle* target, const ObjList& selection) {
  if (!HandleGet(*target)) return false;
  THandle source = HANDLE_NONE;
  return FindMatch(0, *target, selection, ETalkRead::LAST, source) < entries.size();
}

bool CVXTalkWaitList::StartTalk(const THandle* target, const ObjList& selection) {
  auto* targetUnit = ObjectCast<CVXMapObj>(HandleGet(*target));
  if (!targetUnit) return false;
  for (size_t from = 0;;) {
    THandle source = HANDLE_NONE;
    const size_t at = FindMatch(from, *target, selection, ETalkRead::NOW, source);
    if (at >= entries.size()) return false;
    // The next search begins behind the entry just found, so a rejected entry is not met again and
    // the loop must end.
    from = at + 1;
    // An entry that has met keeps its pair for GetState. One still at 0 may receive a new pair,
    // after which the earlier pair no longer matches it in Arrive.
    if (entries[at].cango != 0) continue;
    CVXMapObj* sourceUnit = ScriptObjectOf(source);
    if (!sourceUnit || QueryIsDeadOrNull(sourceUnit) || !g_QueryKinds->IsInSight(sourceUnit, targetUnit)) continue;
    // A unit already on its way is passed over, so a repeated click does not restart its command.
    if (g_WaitObjects->CurrentCommand(sourceUnit) == TALK_METHOD) continue;
    // The pair is stored before the command goes out, because Arrive can find the entry only
    // through these two handles.
    entries[at].objsource = source;
    entries[at].objtarget = *target;
    // The command's script may end or erase either unit: the entry is
    // reached again by index only if it still exists.
    (void)g_WaitObjects->SendCommand(sourceUnit, TALK_METHOD, *target);
    return true;
  }
}

// The defaults leave cango 0 and both unit handles at HANDLE_NONE, so the entry has no pair until
// StartTalk fills it in.
void CVXTalkWaitList::Add(const THandle* source, const THandle* target) {
  TVXWaitInfo entry;
  entry.querysrc = *source;
  entry.querytarget = *target;
  entries.push_back(entry);
}

bool CVXTalkWaitList::Remove(const THandle* source, const THandle* target) {
  TVXWaitInfo* entry = FindPair(entries, *source, *target);
  if (!entry) return false;
  // The pointer difference is the index. Erasing keeps the order of the rest, which FindMatch
  // relies on for precedence.
  entries.erase(entries.begin() + (entry - entries.data()));
  return true;
}

// Reading does not consume the entry: it stays at 1, and keeps its pair taken in IsPairFree, until
// Remove.
i32 CVXTalkWaitList::GetState(const THandle* source, const THandle* target, THandle* outSource, THandle* outTarget) {
  const TVXWaitInfo* entry = FindPair(entries, *source, *target);
  if (!entry) return 2;
  if (entry->cango == 1) {
    *outSource = entry->objsource;
    *outTarget = entry->objtarget;
  }
  return static_cast<i32>(entry->cango);
}

// Compares the units that met, not the sides asked for; a pair sent off but not yet met still
// counts as free.
i32 CVXTalkWaitList::IsPairFree(const THandle* source, const THandle* target) {
  for (const TVXWaitInfo& entry : entries) {
    if (entry.cango == 1 && entry.objsource == *source && entry.objtarget == *target) return 0;
  }
  return 1;
}

bool CVXTalkWaitList::Arrive(const THandle* source, const THandle* target) {
  if (QueryIsDeadOrNull(HandleGet(*source)) || QueryIsDeadOrNull(HandleGet(*target))) return false;
  for (TVXWaitInfo& entry : entries) {
    // Entries already at 1 are skipped, so if two entries recorded the same pair, one call marks
    // the first and the next call the second.
    if (entry.cango == 0 && entry.objsource == *source && entry.objtarget == *target) {
      entry.cango = 1;
      return true;
    }
  }
  return false;
}

// Entries count whatever their cango. Sides may overlap: queries holding 4, 6 and 6, 9 give 4, 6,
// 9.
void CVXTalkWaitList::GetAllSources(ObjList& out) {
  std::vector<THandle> handles;
  for (const TVXWaitInfo& entry : entries) ForEachHeld(entry.querysrc, ETalkRead::LAST, [&](THandle h) { handles.push_back(h); });
  SetSortedUnique(out, handles);
}

void CVXTalkWaitList::GetAllTargets(ObjList& out) {
  std::vector<THandle> handles;
  for (const TVXWaitInfo& entry : entries) ForEachHeld(entry.querytarget, ETalkRead::LAST, [&](THandle h) { handles.push_back(h); });
  SetSortedUnique(out, handles);
}

void CVXTalkWaitList::GetTargetsOf(CVXMapObj* unit, ObjList& out) {
  std::vector<THandle> handles;
  if (unit) {
    for (const TVXWaitInfo& entry : entries) {
      if (!TalkSideHolds(entry.querysrc, unit->handle, ETalkRead::LAST)) continue;
      ForEachHeld(entry.querytarget, ETalkRead::LAST, [&](THandle h) { handles.push_back(h); });
    }
  }
  // Reached for a null unit too, so out is then emptied instead of keeping its old contents.
  SetSortedUnique(out, handles);
}

void CVXTalkWaitList::Persist(CVXPersistStream& stream) {
  CVXPersistTag list(stream, "WaitList");
  i32 length = static_cast<i32>(entries.size());
  stream.PersistInt(length, "Length");
  if (stream.loading) {
    // Tested before the casts below, where a negative length would turn into a huge count, and
    // before any memory is reserved.
    if (length < 0) throw CVXPersistException(ERR_INVALIDFORMAT);
    stream.CheckCount(static_cast<u64>(length), WAIT_INFO_MIN_BYTES);
    entries.reserve(entries.size() + static_cast<size_t>(length));
  }
  const size_t first = stream.loading ? entries.size() : 0;
  for (i32 i = 0; i < length; ++i) {
    CVXPersistTag info(stream, "WaitInfo");
    TVXWaitInfo read;
    // When saving, this refers to the stored entry. When loading, it is a fresh one, appended only
    // after all five fields are read, so an exception midway leaves no half-filled entry.
    TVXWaitInfo& entry = stream.loading ? read : entries[first + static_cast<size_t>(i)];
    // cango is 32 bits wide in memory but one byte in the stream, hence the copy, written back
    // only on loading.
    u8 cango = static_cast<u8>(entry.cango);
    stream.PersistUChar(cango, "cango");
    stream.PersistUShort(entry.querysrc, "querysrc");
    stream.PersistUShort(entry.querytarget, "querytarget");
    stream.PersistUShort(entry.objsource, "objsource");
    stream.PersistUShort(entry.objtarget, "objtarget");
    if (stream.loading) {
      entry.cango = cango;
      entries.push_back(entry);
    }
  }
}

void CreateTalkWaitList() {
  // An existing list is kept with its entries. As Persist appends, a load that must start empty
  // needs DestroyTalkWaitList first.
  if (!g_TalkWaitList) g_TalkWaitList = new CVXTalkWaitList;
}

void DestroyTalkWaitList() {
  delete g_TalkWaitList;
  g_TalkWaitList = nullptr;
}
