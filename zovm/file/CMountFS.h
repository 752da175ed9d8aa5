#pragma once

#include <map>
#include <set>
#include <string>

#include "zovm/file/CFile.h"

// The mount table. Each entry is a prefix and the service that owns every path
// starting with it; the longest case-insensitive prefix match wins. Entries
// stand in ascending case-insensitive prefix order; a prefix equal to an
// existing one is placed after it, so the first registered owns the paths.

// Allocates room for capacity entries (the program asks for 32). Returns 0, or
// ALLOCFAIL when the table cannot be allocated. A second call keeps the entries
// and only makes room.
[[nodiscard]] TErrorId FileSystemInit(u16 capacity);
// Destroys the service of every entry still registered and frees the table.
TErrorId FileSystemShutdown();
// Inserts an entry at its sorted place. The table keeps the prefix pointer
// itself, so it must live as long as the entry. A full table grows (up to
// 65535 entries); BADPARAMS for a null prefix or service, ALLOCFAIL when the
// table cannot grow. A refused entry is not registered and stays the caller's.
[[nodiscard]] TErrorId RegisterFileService(const char* prefix, CFileService* service);
// Removes the entry whose prefix is the whole path and hands back its service
// (not destroyed: the caller destroys it and frees the prefix), or null when no
// entry's prefix matches the whole path.
CFileService* UnregisterFileService(const char* path);
// Resolves *path to the service that owns it. Callers pass *index 0 and *limit
// 0xFFFF. On a match *path is advanced past the prefix, *limit holds the prefix
// length and *index the entry's index; otherwise null is returned.
CFileService* FindFileService(const char** path, u16* limit, u16* index);

// A singly linked list of pointers. Items are not owned.
class CPtrList {
 public:
  CPtrList() = default;
  ~CPtrList();
  CPtrList(const CPtrList&) = delete;
  CPtrList& operator=(const CPtrList&) = delete;

  // Puts the item at the head; returns it, or null when no node could be made.
  void* Add(void* item);
  // Appends the item; returns it, or null when no node could be made.
  void* AddTail(void* item);
  // Unlinks the first node holding item; returns it, or null when absent.
  void* Remove(void* item);
  // The item at index, null when index is not below the count.
  void* GetAt(u32 index) const;
  void RemoveHead();
  // The first item, with the cursor placed there; null for an empty list.
  void* First();
  // The item after the cursor, moving the cursor; null at the end and after it.
  void* Next();
  u32 GetCount() const { return count; }

 private:
  struct TNode {
    void* item;
    TNode* next;
  };
  TNode* MakeNode(void* item);

  u32 count = 0;
  TNode* head = nullptr;
  TNode* cursor = nullptr;
};

// A service that merges several services: each operation is tried on the
// listed services in list order. A merged listing shows each name once (names
// equal but for case count as one), from the first service that has it.
class CMountFS : public CFileService {
 public:
  // With a null list the service makes and owns an empty one. The services in
  // the list are never destroyed by this object.
  CMountFS(CPtrList* list, bool ownsList);
  ~CMountFS() override;

  CPtrList& GetList() { return *list; }

  TFilePtr Open(const char* path, u16 mode, TErrorId* error) override;
  int Exists(const char* path) override;
  [[nodiscard]] TErrorId Delete(const char* path) override;
  [[nodiscard]] TErrorId Rename(const char* oldPath, const char* newPath) override;
  [[nodiscard]] TErrorId MakeDir(const char* parent, const char* name) override;
  [[nodiscard]] TErrorId RemoveDir(const char* parent, const char* name) override;
  [[nodiscard]] TErrorId FindFirst(TFindData& find, const char* directory) override;
  [[nodiscard]] TErrorId FindNext(TFindData& find) override;
  [[nodiscard]] TErrorId FindClose(TFindData& find) override;
  [[nodiscard]] TErrorId GetInfo(const char* path, u32 id, void* out) override;
  [[nodiscard]] TErrorId SetInfo(const char* path, u32 id, uintptr_t value) override;

 private:
  struct TNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  // One running merged search. Searches are kept per record, so nested
  // searches (tree walks and copies) through one merged service stay apart.
  struct TSearch {
    CFileService* current = nullptr;       // the service listing now
    u32 currentIndex = 0;                  // its place in the list
    CFileService* currentField = nullptr;  // what it keeps in the record's service field
    std::string directory;                 // the searched path
    std::set<std::string, TNameLess> names;
    // The service that answers the search's next names and its close: the
    // one that put itself into the record (an alias's search is its
    // target's), else the listed one.
    CFileService* Answering() const { return currentField ? currentField : current; }
  };
  // Starts the services from list index `first` on the saved directory until
  // one lists, and makes it the current one.
  TErrorId StartFrom(TFindData& find, TSearch& search, u32 first, TErrorId lastError);
  // Moves on until a name not listed yet arrives; NOMOREFILES at the end.
  TErrorId Advance(TFindData& find, TSearch& search);

  CPtrList* list = nullptr;
  bool ownsList = false;
  std::map<const TFindData*, TSearch> searches;
};
