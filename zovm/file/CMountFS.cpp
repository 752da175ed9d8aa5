/*
 * Routes paths to file services in two ways. A process-wide table maps path prefixes to services
 * and picks the longest prefix that matches; it owns the services registered in it until they are
 * unregistered or FileSystemShutdown deletes them. CMountFS instead holds a CPtrList of services
 * and asks them in list order, so that they look like one file system. Its directory searches run
 * through the services one after another, with the state kept per TFindData between FindFirst and
 * FindClose.
 */
#include "zovm/file/CMountFS.h"

#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"

// ---- The mount table ----

namespace {

// The prefix is the caller's pointer and not a copy, so the string has to outlive the
// registration.
struct TMountEntry {
  const char* prefix;
  CFileService* service;
};

// The first count entries are sorted by prefix without regard to case, equal prefixes in order of
// registration. FindFileService relies on this order.
struct TMountTable {
  TMountEntry* entries = nullptr;
  u16 count = 0;
  u16 capacity = 0;
};

// The one mount table of the process, set up by FileSystemInit.
TMountTable& Table() {
  static TMountTable table;
  return table;
}

// Makes room for at least `wanted` entries; false when memory or the 16-bit
// count runs out.
bool Reserve(TMountTable& table, u32 wanted) {
  if (wanted <= table.capacity) return true;
  if (wanted > 0xFFFF) return false;
  // Doubling keeps repeated registrations cheap. The result is held to what the u16 field can
  // store: 40000 entries grow to 65535, not 80000.
  u32 capacity = table.capacity < 8 ? 8u : table.capacity * 2u;
  if (capacity < wanted) capacity = wanted;
  if (capacity > 0xFFFF) capacity = 0xFFFF;
  void* grown = GetDefaultPtrPool()->Realloc(table.entries, capacity * static_cast<u32>(sizeof(TMountEntry)));
  // The old array stays in the table until the new one is known to exist, so a failure loses no
  // registration.
  if (!grown) return false;
  table.entries = static_cast<TMountEntry*>(grown);
  MemSet(table.entries + table.capacity, 0, (capacity - table.capacity) * static_cast<u32>(sizeof(TMountEntry)));
  table.capacity = static_cast<u16>(capacity);
  return true;
}

}  // namespace

TErrorId FileSystemInit(u16 capacity) {
  TMountTable& table = Table();
  if (!table.entries) {
    if (capacity == 0) capacity = 1;
    table.entries = static_cast<TMountEntry*>(GetDefaultPtrPool()->Alloc(capacity * static_cast<u32>(sizeof(TMountEntry))));
    if (!table.entries) return ERR_ALLOCFAIL;
    MemSet(table.entries, 0, capacity * static_cast<u32>(sizeof(TMountEntry)));
    table.capacity = capacity;
    table.count = 0;
    return nullptr;
  }
  // A second call keeps what is registered and only makes room.
  return Reserve(table, capacity) ? nullptr : ERR_ALLOCFAIL;
}

// Deletes the registered services, so no pointer to one may be used afterwards. The emptied table
// lets FileSystemInit start afresh.
TErrorId FileSystemShutdown() {
  TMountTable& table = Table();
  for (u16 i = 0; i < table.count; ++i) {
    CFileService* service = table.entries[i].service;
    // A service registered under several prefixes is destroyed once.
    bool seen = false;
    for (u16 j = 0; j < i && !seen; ++j) seen = table.entries[j].service == service;
    if (!seen) delete service;
  }
  GetDefaultPtrPool()->Free(table.entries);
  table = TMountTable{};
  return nullptr;
}

// On success the table takes over the service; on an error it stays with the caller. A prefix
// equal to an existing one goes after it, so the earlier registration is found first.
TErrorId RegisterFileService(const char* prefix, CFileService* service) {
  if (!prefix || !service) return ERR_BADPARAMS;
  TMountTable& table = Table();
  // The table grows rather than writing past its end.
  if (!Reserve(table, table.count + 1u)) return ERR_ALLOCFAIL;
  u16 at = 0;
  while (at < table.count && StrICmp(table.entries[at].prefix, prefix) <= 0) ++at;
  MemMove(table.entries + at + 1, table.entries + at, (table.count - at) * static_cast<u32>(sizeof(TMountEntry)));
  table.entries[at] = TMountEntry{prefix, service};
  ++table.count;
  return nullptr;
}

// Hands the service back to the caller, who then owns it unless it is still registered under
// another prefix. The path has to be a registered prefix in full: with "data:" registered,
// "data:a" leaves a rest and removes nothing. Of equal prefixes the first goes.
CFileService* UnregisterFileService(const char* path) {
  if (!path) return nullptr;
  const char* rest = path;
  u16 limit = 0xFFFF;
  u16 index = 0;
  CFileService* service = FindFileService(&rest, &limit, &index);
  if (!service || *rest != 0) return nullptr;
  TMountTable& table = Table();
  MemMove(table.entries + index, table.entries + index + 1,
          (table.count - index - 1) * static_cast<u32>(sizeof(TMountEntry)));
  --table.count;
  table.entries[table.count] = TMountEntry{nullptr, nullptr};
  return service;
}

// Finds the longest prefix of *path that is at most *limit long, looking from entry *index on.
// With "data:" and "data:maps/" registered, "data:maps/a" gives the second, the rest "a" and limit
// 10; with a limit of 9 on entry it gives the first and the rest "maps/a". Without a match path,
// limit and index keep their values.
CFileService* FindFileService(const char** path, u16* limit, u16* index) {
  TMountTable& table = Table();
  const char* text = *path;
  // Below zero, so that an empty prefix, which matches every path with length 0, still counts as a
  // find.
  i32 bestLength = -1;
  u16 best = *index;
  for (u16 i = *index; i < table.count; ++i) {
    const char* prefix = table.entries[i].prefix;
    u32 n = StrLength(prefix);
    if (n != 0 && StrNICmp(text, prefix, n) != 0) continue;
    if (static_cast<i32>(n) <= bestLength) continue;
    // Matching prefixes of one path are sorted from short to long, so none after this one can be
    // within the limit.
    if (n > *limit) break;
    bestLength = static_cast<i32>(n);
    best = i;
  }
  *index = best;
  if (bestLength < 0) return nullptr;
  *path = text + bestLength;
  *limit = static_cast<u16>(bestLength);
  return table.entries[best].service;
}

// ---- CPtrList ----

CPtrList::~CPtrList() {
  while (head) RemoveHead();
}

CPtrList::TNode* CPtrList::MakeNode(void* item) {
  auto* node = static_cast<TNode*>(GetDefaultPtrPool()->Alloc(sizeof(TNode)));
  if (node) *node = TNode{item, nullptr};
  return node;
}

void* CPtrList::Add(void* item) {
  TNode* node = MakeNode(item);
  if (!node) return nullptr;
  node->next = head;
  head = node;
  ++count;
  return item;
}

void* CPtrList::AddTail(void* item) {
  TNode* node = MakeNode(item);
  if (!node) return nullptr;
  TNode** link = &head;
  while (*link) link = &(*link)->next;
  *link = node;
  ++count;
  return item;
}

// Takes out the first node holding the item; further ones stay. The item itself is not freed.
void* CPtrList::Remove(void* item) {
  for (TNode** link = &head; *link; link = &(*link)->next) {
    TNode* node = *link;
    if (node->item != item) continue;
    *link = node->next;
    // A walk standing on the freed node ends here: Next returns null until First is called again.
    if (cursor == node) cursor = nullptr;
    GetDefaultPtrPool()->Free(node);
    --count;
    return item;
  }
  return nullptr;
}

// Walks from the head, so the cost grows with the index.
void* CPtrList::GetAt(u32 index) const {
  if (index >= count) return nullptr;
  TNode* node = head;
  while (index-- > 0) node = node->next;
  return node->item;
}

void CPtrList::RemoveHead() {
  if (!head) return;
  TNode* node = head;
  head = node->next;
  if (cursor == node) cursor = nullptr;
  GetDefaultPtrPool()->Free(node);
  --count;
}

void* CPtrList::First() {
  cursor = head;
  return cursor ? cursor->item : nullptr;
}

void* CPtrList::Next() {
  if (!cursor) return nullptr;
  cursor = cursor->next;
  return cursor ? cursor->item : nullptr;
}

// ---- CMountFS ----

bool CMountFS::TNameLess::operator()(const std::string& a, const std::string& b) const {
  return StrICmp(a.c_str(), b.c_str()) < 0;
}

// Without a list it makes an empty one and owns it, whatever newOwnsList says. Deleting an owned
// list frees its nodes but not the services in them.
CMountFS::CMountFS(CPtrList* newList, bool newOwnsList) : list(newList), ownsList(newOwnsList) {
  if (!this->list) {
    this->list = new CPtrList();
    this->ownsList = true;
  }
}

CMountFS::~CMountFS() {
  if (ownsList) delete list;
}

// The operations walk the list by index rather than with its cursor, so a
// nested call on the same list cannot move another walk's place.

TFilePtr CMountFS::Open(const char* path, u16 mode, TErrorId* error) {
  TErrorId last = ERR_UNKNOWN;
  for (u32 i = 0; i < list->GetCount(); ++i) {
    auto* service = static_cast<CFileService*>(list->GetAt(i));
    TErrorId err = nullptr;
    if (TFilePtr file = service->Open(path, mode, &err)) {
      if (error) *error = nullptr;
      return file;
    }
    // The caller gets the error of the last service asked, ERR_OPENFAIL if that one named none, or
    // ERR_UNKNOWN for an empty list.
    last = err ? err : ERR_OPENFAIL;
  }
  if (error) *error = last;
  return nullptr;
}

int CMountFS::Exists(const char* path) {
  for (u32 i = 0; i < list->GetCount(); ++i) {
    if (static_cast<CFileService*>(list->GetAt(i))->Exists(path)) return 1;
  }
  return 0;
}

namespace {

// The first success of op over the list, else the last failure.
template <class TOp>
TErrorId FirstSuccess(CPtrList& list, TOp op) {
  TErrorId last = ERR_UNKNOWN;
  for (u32 i = 0; i < list.GetCount(); ++i) {
    last = op(static_cast<CFileService*>(list.GetAt(i)));
    if (!last) return nullptr;
  }
  return last;
}

}  // namespace

// Stops at the first service that succeeds, so a file of the same path in a later service remains.
TErrorId CMountFS::Delete(const char* path) {
  return FirstSuccess(*list, [&](CFileService* s) { return s->Delete(path); });
}

TErrorId CMountFS::Rename(const char* oldPath, const char* newPath) {
  return FirstSuccess(*list, [&](CFileService* s) { return s->Rename(oldPath, newPath); });
}

TErrorId CMountFS::MakeDir(const char* parent, const char* name) {
  // A service that makes no folders at all (a pack) has nothing to say about
  // this one: the word of the first that tried is the one reported.
  TErrorId reported = ERR_UNKNOWN;
  for (u32 i = 0; i < list->GetCount(); ++i) {
    const TErrorId err = static_cast<CFileService*>(list->GetAt(i))->MakeDir(parent, name);
    if (!err || err == ERR_ALREADYEXISTS) return err;
    // Only the two placeholder values are replaced: after NOTIMPLEMENTED, OPENFAIL and a third
    // error, OPENFAIL is reported.
    if (reported == ERR_UNKNOWN || reported == ERR_NOTIMPLEMENTED) reported = err;
  }
  return reported;
}

TErrorId CMountFS::RemoveDir(const char* parent, const char* name) {
  return FirstSuccess(*list, [&](CFileService* s) { return s->RemoveDir(parent, name); });
}

TErrorId CMountFS::GetInfo(const char* path, u32 id, void* out) {
  return FirstSuccess(*list, [&](CFileService* s) { return s->GetInfo(path, id, out); });
}

TErrorId CMountFS::SetInfo(const char* path, u32 id, uintptr_t value) {
  return FirstSuccess(*list, [&](CFileService* s) { return s->SetInfo(path, id, value); });
}

// Starts the search in the first service from index first on that accepts the directory. The
// service may put its own value in find.service; that is saved in currentField and replaced by
// this, so that the caller's next call comes back here. If none accepts, current is null, which
// marks the search as finished.
TErrorId CMountFS::StartFrom(TFindData& find, TSearch& search, u32 first, TErrorId lastError) {
  for (u32 i = first; i < list->GetCount(); ++i) {
    auto* service = static_cast<CFileService*>(list->GetAt(i));
    find.service = nullptr;
    TErrorId err = service->FindFirst(find, search.directory.c_str());
    if (!err) {
      search.current = service;
      search.currentIndex = i;
      search.currentField = find.service;
      find.service = this;
      return nullptr;
    }
    lastError = err;
  }
  search.current = nullptr;
  search.currentField = nullptr;
  find.service = this;
  return lastError;
}

// Moves to the next entry whose name has not been given yet. Services holding a, b and b, c
// together yield a, b, c.
TErrorId CMountFS::Advance(TFindData& find, TSearch& search) {
  while (search.current) {
    // The inner service has to see the value it left there, not this.
    find.service = search.currentField;
    TErrorId err = search.Answering()->FindNext(find);
    if (err) {
      // This service is done (packs end with FILENOTFOUND, others with
      // NOMOREFILES): close it and go on with the services after it.
      find.service = search.currentField;
      (void)search.Answering()->FindClose(find);
      // Comes after the close because the next service reuses the same find. On success find
      // already holds that service's first entry, which goes through the name check below like any
      // other.
      if (StartFrom(find, search, search.currentIndex + 1, err)) return ERR_NOMOREFILES;
    } else {
      search.currentField = find.service;
      find.service = this;
    }
    if (search.names.insert(find.name ? find.name : "").second) return nullptr;
  }
  find.service = this;
  return ERR_NOMOREFILES;
}

TErrorId CMountFS::FindFirst(TFindData& find, const char* directory) {
  // The search is keyed by the address of find, so the caller must keep the same object, unmoved,
  // until FindClose.
  TSearch& search = searches[&find];
  search = TSearch{};
  // Kept as a copy because later FindNext calls start further services with it.
  search.directory = directory ? directory : "";
  if (TErrorId err = StartFrom(find, search, 0, ERR_UNKNOWN)) {
    // A failed FindFirst leaves no search behind, so it needs no FindClose.
    searches.erase(&find);
    find.service = nullptr;
    return err;
  }
  search.names.insert(find.name ? find.name : "");
  return nullptr;
}

TErrorId CMountFS::FindNext(TFindData& find) {
  auto it = searches.find(&find);
  if (it == searches.end()) return ERR_BADPARAMS;
  return Advance(find, it->second);
}

// Closing a find without a search does nothing and succeeds, so a second close is harmless.
TErrorId CMountFS::FindClose(TFindData& find) {
  auto it = searches.find(&find);
  if (it == searches.end()) return nullptr;
  TErrorId result = nullptr;
  // Null once all services are used up; Advance has then closed the last one already.
  if (it->second.current) {
    find.service = it->second.currentField;
    result = it->second.Answering()->FindClose(find);
  }
  searches.erase(it);
  find.service = nullptr;
  find.name = nullptr;
  return result;
}
