/*
 * Loads script classes from XML files, indexes them by key, and links them by parent name into
 * trees whose depths it counts. One map serves lookups and holds plain pointers, while a separate
 * list owns the records, so replacing a key does not free the old class. A full load runs reading,
 * then linking, then inheritance, and each stage relies on the one before. Removal undoes the
 * links and shared script pointers before the record is freed.
 */
#include "engine/world/CVXSCRegistry.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "engine/world/CVXMapObj.h"
#include "zovm/file/CFile.h"
#include "zovm/base/SyncGuard.h"

CVXSCRegistry* g_SCRegistry = nullptr;

CVXSCRegistry::~CVXSCRegistry() {
  // A registry that is not the current one leaves the global alone.
  if (g_SCRegistry == this) g_SCRegistry = nullptr;
}

TErrorId CVXSCRegistry::LoadAll(const char* folder) {
  if (loaded) return nullptr;
  if (TErrorId err = Load(folder)) return err;
  // Counted as loaded only once the parents resolve: a bad parent or a loop
  // leaves the registry unloaded, so that the next call checks again.
  if (TErrorId err = ResolveParents()) return err;
  loaded = 1;
  for (const auto& entry : classes) {
    // Inheriting a class's properties first completes its ancestors, so the map's key order does
    // not matter, and meeting a class again under its altid copies no property twice.
    if (TErrorId err = entry.second->InheritProperties()) return err;
    if (TErrorId err = entry.second->InheritMethods()) return err;
  }
  return nullptr;
}

TErrorId CVXSCRegistry::Load(const char* folder) {
  std::string base = folder ? folder : "";
  if (base.empty() || (base.back() != '/' && base.back() != '\\')) base += '/';
  TFindData find;
  if (TErrorId err = FileFindFirst(find, base.c_str())) {
    ScriptClassLog("Empty directory specified for CVXSCRegistry::Load");
    return err;
  }
  static constexpr char SUFFIX[] = ".sc.xml";
  constexpr size_t SUFFIX_LENGTH = sizeof SUFFIX - 1;
  for (;;) {
    const char* found = find.name;
    const size_t length = std::strlen(found);
    // The length test keeps the pointer inside the name. For "unit.sc.xml", 11 characters less 7
    // leaves an offset of 4, where the suffix starts.
    if (length >= SUFFIX_LENGTH && strcasecmp(found + length - SUFFIX_LENGTH, SUFFIX) == 0) {
      if (TErrorId err = AddClass((base + found).c_str())) {
        ScriptClassLog("CVXScriptClass::AddClass failed for %s", found);
        (void)FileFindClose(find);
        // The first bad file ends the load; classes read before it stay registered.
        return err;
      }
    }
    const TErrorId next = FileFindNext(find);
    if (next == ERR_NOTFOUND || next == ERR_FILENOTFOUND || next == ERR_NOMOREFILES) break;
    if (next) {
      (void)FileFindClose(find);
      return next;
    }
  }
  (void)FileFindClose(find);
  return nullptr;
}

void CVXSCRegistry::Register(CVXScriptClass* scriptClass) {
  // The last class registered under a key wins; the one it displaces stays in records, so parent
  // pointers to it remain valid.
  classes[scriptClass->name] = scriptClass;
  if (!scriptClass->altid.empty()) classes[scriptClass->altid] = scriptClass;
}

TErrorId CVXSCRegistry::AddClass(const char* path) {
  auto record = std::make_unique<CVXScriptClass>();
  if (TErrorId err = record->LoadFromFile(path)) {
    ScriptClassLog("Load of script class from file %s failed\n", path);
    return err;
  }
  Register(record.get());
  records.push_back(std::move(record));
  return nullptr;
}

CVXScriptClass& CVXSCRegistry::AddClass(std::unique_ptr<CVXScriptClass> scriptClass) {
  CVXScriptClass& added = *scriptClass;
  // Also marks the record as inherited, so a later InheritProperties leaves its values alone.
  added.ClearUnsetProperties();
  if (added.cppClass.empty()) added.cppClass = "CVXMapObj";
  Register(&added);
  records.push_back(std::move(scriptClass));
  return added;
}

TErrorId CVXSCRegistry::ResolveParents() {
  for (const auto& entry : classes) {
    CVXScriptClass& c = *entry.second;
    if (c.parentName.empty()) continue;
    CVXScriptClass* parent = FindClass(c.parentName.c_str());
    if (!parent) {
      ScriptClassLog("Undefined class specified for parent of class %s", c.name.c_str());
      return ERR_CLASS_INVALID_PARENT;
    }
    c.parent = parent;
  }
  // Each class is walked once: a walk stops at a class whose depth is known,
  // and meeting a class of the walk itself is a loop (whether or not it
  // comes back to the class walked). The first class met in name order whose
  // chain holds a loop is named.
  std::map<const CVXScriptClass*, bool> known;  // true: depth set; false: on the walk
  std::vector<CVXScriptClass*> walk;
  for (const auto& entry : classes) {
    CVXScriptClass* start = entry.second;
    walk.clear();
    CVXScriptClass* c = start;
    for (; c; c = c->parent) {
      const auto [at, fresh] = known.emplace(c, false);
      if (!fresh) {
        if (at->second) break;
        ScriptClassLog("Script class %s derives from itself.", start->name.c_str());
        return ERR_CLASS_INHERITANCE_LOOP;
      }
      walk.push_back(c);
    }
    // A walk that stopped at a known class continues from its depth: under a parent of depth 1,
    // the last class walked gets 2. The reverse order then numbers parents before children.
    u32 depth = c ? c->depth + 1 : 0;
    for (auto it = walk.rbegin(); it != walk.rend(); ++it, ++depth) {
      (*it)->depth = depth;
      known[*it] = true;
    }
  }
  return nullptr;
}

TErrorId CVXSCRegistry::AddClassFile(const char* path, const char* id) {
  if (TErrorId err = AddClass(path)) return err;
  CVXScriptClass* added = FindClass(id);
  if (!added) return ERR_NOTFOUND;
  // All parents are linked again because the new record may have replaced one that other classes
  // name as parent.
  if (TErrorId err = ResolveParents()) return err;
  if (TErrorId err = added->InheritProperties()) return err;
  return added->InheritMethods();
}

TErrorId CVXSCRegistry::RemoveClass(const char* id) {
  const CVXScriptClass* found = FindClass(id);
  if (!found) return ERR_NOTFOUND;
  (void)RemoveRecord(*found);
  return nullptr;
}

bool CVXSCRegistry::RemoveRecord(const CVXScriptClass& scriptClass) {
  const auto held = std::find_if(records.begin(), records.end(),
                                 [&](const std::unique_ptr<CVXScriptClass>& r) { return r.get() == &scriptClass; });
  if (held == records.end()) return false;
  // Matched by record, not by key, since a key of a replaced record may by now belong to another
  // class.
  std::erase_if(classes, [&](const auto& entry) { return entry.second == &scriptClass; });
  // Subclasses share the value scripts of the record that owns them.
  std::array<const TScriptBlock*, CLASS_VALUES> ownedScripts{};
  for (u32 i = 0; i < CLASS_VALUES; ++i) {
    if (scriptClass.values[i].ownsScript) ownedScripts[i] = scriptClass.values[i].script;
  }
  std::vector<CVXScriptClass*> below;
  for (const auto& record : records) {
    CVXScriptClass& c = *record;
    if (&c == &scriptClass) continue;
    // Collected while the parent links are whole; once they are cut, IsKindOf no longer reaches
    // the record from deeper classes.
    if (c.IsKindOf(&scriptClass)) below.push_back(&c);
    for (TClassValue& v : c.values) {
      // Cleared because the record's destructor frees these scripts.
      if (!v.ownsScript && v.script && std::ranges::find(ownedScripts, v.script) != ownedScripts.end()) {
        v.script = nullptr;
      }
    }
  }
  for (CVXScriptClass* c : below) {
    if (c->parent == &scriptClass) c->parent = nullptr;
  }
  // Depths and entities along the shortened chains; a chain longer than the
  // records held is a loop (a registry whose load failed) and stops there.
  for (CVXScriptClass* c : below) {
    u32 depth = 0;
    for (const CVXScriptClass* p = c->parent; p && depth <= records.size(); p = p->parent) ++depth;
    c->depth = depth;
    // The entity may have come from the removed class.
    c->ResetEntity();
  }
  // Last step, as this frees the record that scriptClass refers to.
  records.erase(held);
  return true;
}

CVXScriptClass* CVXSCRegistry::FindClass(const char* id) const {
  if (!id) return nullptr;
  const auto it = classes.find(std::string_view(id));
  return it == classes.end() ? nullptr : it->second;
}

TErrorId CVXSCRegistry::Instantiate(const char* id, CVXMapObj** out) const {
  *out = nullptr;
  CVXScriptClass* scriptClass = FindClass(id);
  if (!scriptClass) {
    ScriptClassLog("Attempting to instanciate an object of undefined class %s", id ? id : "");
    return ERR_NOTFOUND;
  }
  return CVXScriptClass::CreateObject(scriptClass, out);
}

void CVXSCRegistry::ResetEntities() {
  // Goes through the owned records, so replaced classes are reset too and none twice.
  for (const auto& record : records) record->ResetEntity();
}

u32 CVXSCRegistry::GetClassCount() const {
  u32 count = 0;
  ForEachClass([&count](const CVXScriptClass&) { ++count; });
  return count;
}
