#pragma once

// The store bin: script objects kept alive while they are off the map (the
// party's units between two maps of an adventure, objects scripts put away).
// It holds handles, oldest first; the objects stay in the handle table while
// they are in it. Handles that no longer resolve and dead objects are pruned
// by each operation before it works. The bin is saved with the game objects,
// and the map's destruction deletes what is still in it.

#include "engine/core/CVXPersistStream.h"
#include "engine/script/CScriptVM.h"
#include "game/queries/ObjList.h"

class CVXMap;
class CVXScriptObj;

extern ObjList g_ScriptObjStoreBin;

// Drops the entries whose handle resolves to no live script object.
void PruneStoreBin();
// Prunes, then appends the object's handle unless it is held.
void AddToStoreBin(CVXScriptObj& object);
// Erases the first occurrence of the object's handle, then prunes.
void RemoveFromStoreBin(CVXScriptObj& object);
// Prunes; the first stored object whose script name is name, else the last
// stored object of like's script class; null when none.
CVXScriptObj* FindInStoreBin(const CVXScriptObj& like, const char* name);
// Section "ScriptObjStoreBin" (tag "properties" with "count", then per entry
// tag "object" with u16 "list"), then per entry the object reference
// "store_bin_obj". Loading empties the bin first and keeps the handles of the
// objects read (the saved handles only hold the places), each once, and none
// of an entry whose object is missing or dead; a refused load leaves the bin
// empty.
void PersistStoreBin(CVXPersistStream& stream);
// Deletes every stored object that resolves and empties the bin.
void ClearStoreBin();
// The map's destruction: clears the bin when its objects were stored while
// that map was current (the last add or load names the map); other maps
// (map info, the map scene, previews) leave it alone.
void StoreBinMapDestroying(const CVXMap& map);
// The bin's entries through the debug trace.
void DumpStoreBin();

// "Obj::AddToStoreBin" and "Obj::RemoveFromStoreBin" (void, Obj): an
// invalid object changes nothing.
void RegisterStoreBinBindings(CScriptVM& vm);
