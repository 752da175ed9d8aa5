#pragma once

// The script class registry: every class of the class folder by id (and by
// altid), linked into one inheritance tree; makes the objects of a class.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/world/CVXScriptClass.h"

class CVXSCRegistry {
 public:
  CVXSCRegistry() = default;
  ~CVXSCRegistry();
  CVXSCRegistry(const CVXSCRegistry&) = delete;
  CVXSCRegistry& operator=(const CVXSCRegistry&) = delete;

  // Reads the folder once ("data/classes"), links the parents and inherits
  // properties and methods. 0 at once when already loaded. A class counts as
  // loaded only once its parents resolve: a failing parent or loop leaves the
  // registry unloaded, so a later call checks again.
  [[nodiscard]] TErrorId LoadAll(const char* folder);
  // Reads every ".sc.xml" file of one folder, in the file service's order.
  [[nodiscard]] TErrorId Load(const char* folder);
  // Reads one class file and registers it under its id and altid (replacing).
  [[nodiscard]] TErrorId AddClass(const char* path);
  // Registers a record made in code (tests, tools) under its name and altid;
  // its unset properties become 0 or empty (ClearUnsetProperties), and
  // without a cpp_class its objects are plain map objects ("CVXMapObj").
  CVXScriptClass& AddClass(std::unique_ptr<CVXScriptClass> scriptClass);
  // Links every class to its parent and counts its depth; "Invalid parent"
  // or "Loop in inheritance tree".
  [[nodiscard]] TErrorId ResolveParents();
  // The editors' way to add one class after the load: reads it, links the
  // parents again and inherits for the class registered under id (NOTFOUND
  // when the file did not register it).
  [[nodiscard]] TErrorId AddClassFile(const char* path, const char* id);
  // Removes the class registered under id and frees its record (NOTFOUND
  // when no class has that key); RemoveRecord says what goes with it.
  [[nodiscard]] TErrorId RemoveClass(const char* id);
  // Frees a record the registry holds, registered or replaced under every key
  // it had, and drops those keys (its id, its altid). Its subclasses stay,
  // unlinked: their parent is null until ResolveParents finds a class of
  // their parent's name again, their depth counts the parents left, they
  // look their entity up again, and the value scripts they shared with the
  // record are dropped; what they inherited otherwise is their own copy and
  // stays. No object of the class may be alive, nor a pointer to it held
  // outside the registry. false when the registry does not hold the record.
  bool RemoveRecord(const CVXScriptClass& scriptClass);

  CVXScriptClass* FindClass(const char* id) const;
  bool Exists(const char* id) const { return FindClass(id) != nullptr; }
  // A new object of the class registered under id; NOTFOUND (with a log line)
  // for an unknown id, else CVXScriptClass::CreateObject's answer.
  [[nodiscard]] TErrorId Instantiate(const char* id, CVXMapObj** out) const;
  // Every class forgets its resolved entity.
  void ResetEntities();

  bool IsLoaded() const { return loaded != 0; }
  // Keys (ids and altids).
  u32 GetKeyCount() const { return static_cast<u32>(classes.size()); }
  // Distinct classes reachable by their own id.
  u32 GetClassCount() const;
  // Calls visit(class) for every class under its own id, in id order.
  template <class TVisit>
  void ForEachClass(TVisit&& visit) const {
    for (const auto& entry : classes) {
      if (entry.second->name == entry.first) visit(*entry.second);
    }
  }
  // Calls visit(key, class) for every key, altids included, in key order.
  template <class TVisit>
  void ForEachKey(TVisit&& visit) const {
    for (const auto& entry : classes) visit(entry.first, *entry.second);
  }

 private:
  void Register(CVXScriptClass* scriptClass);

  // Key -> class (byte-wise order); altid keys point at the same record.
  std::map<std::string, CVXScriptClass*, std::less<>> classes;
  // Every record ever registered; replaced ones live until shutdown.
  std::vector<std::unique_ptr<CVXScriptClass>> records;
  u32 loaded = 0;
};

// The running program's registry, null when none (set by the start-up).
extern CVXSCRegistry* g_SCRegistry;
