#include "tests/game/queries/QueryFixture.h"

#include <algorithm>
#include <limits>

namespace query_test {

namespace {

// Set for the lifetime of a QueryFixture. World() dereferences it unchecked, so the helpers here
// may be used only while a fixture exists.
TWorld* g_World = nullptr;

CTestObj* AsTest(CHandleObject* object) { return ObjectCast<CTestObj>(object); }

void RegisterTestQuery(CVXClassRegistry& registry) {
  registry.Register(CTestQuery::CLASS_NUMBER, CTestQuery::CLASS_ID,
                    [] { return static_cast<CVXPersistent*>(new CTestQuery); });
}

}  // namespace

TWorld& World() { return *g_World; }

// Destructions are counted per address, which lets a test see that a given query was destroyed and
// how often. The null test covers a query that dies when no fixture is alive. The operands are
// released here, so the query must hold a reference to each.
CTestQuery::~CTestQuery() {
  if (g_World) ++g_World->destroyed[this];
  for (CVXAQuery* operand : operands) ReleaseQuery(operand);
}

// The base refresh runs first and the world's members are appended after whatever it leaves in the
// result. They are added as they stand, duplicates included.
void CTestQuery::Refresh() {
  CVXComplexQuery::Refresh();
  ++World().refreshes;
  for (THandle member : World().computed) result.handles.push_back(member);
}

// With matchesFromWorld set, the answer comes from the world's current list, even if it changed
// since the last refresh; otherwise the base class decides.
bool CTestQuery::Matches(THandle member) {
  if (!matchesFromWorld) return CVXComplexQuery::Matches(member);
  for (THandle entry : World().computed) {
    if (entry == member) return true;
  }
  return false;
}

// The world owns the object through a unique_ptr, so the returned pointer stays good when the
// container grows, until the world drops the object.
CTestObj* NewObj(u32 flags, bool unit) {
  World().objects.push_back(std::make_unique<CTestObj>(flags, unit));
  return World().objects.back().get();
}

// An object that is not a CTestObj counts as alive, as it has no health to look at.
bool TQueryTestObjects::IsDeadOrNull(CHandleObject* object) {
  CTestObj* obj = AsTest(object);
  return !object || (obj && obj->health == 0);
}
u32 TQueryTestObjects::GetFlags(CHandleObject* object) { return AsTest(object) ? AsTest(object)->flags : 0u; }
bool TQueryTestObjects::IsUnit(CHandleObject* object) { return AsTest(object) && AsTest(object)->unit; }
THandle TQueryTestObjects::GetNamedQuery(CHandleObject* object) { return AsTest(object)->namedQuery; }
void TQueryTestObjects::SetNamedQuery(CHandleObject* object, THandle query) { AsTest(object)->namedQuery = query; }
void TQueryTestObjects::SetScriptName(CHandleObject* object, const char* name) { AsTest(object)->names.push_back(name); }
// The copy turns from template into unit by its flags and takes over the experience. It also
// remembers the source's handle, while placement, holder and items are recorded by the separate
// calls below.
CHandleObject* TQueryTestObjects::CloneTemplate(CHandleObject* object) {
  CTestObj* source = AsTest(object);
  CTestObj* copy = NewObj((source->flags & ~OBJFLAG_TEMPLATE) | OBJFLAG_UNIT, true);
  copy->experience = source->experience;
  copy->clonedFrom = source->handle;
  return copy;
}
void TQueryTestObjects::PlaceLikeTemplate(CHandleObject* copy, CHandleObject*) { AsTest(copy)->placed = true; }
void TQueryTestObjects::EnterHolder(CHandleObject* copy, THandle holder) { AsTest(copy)->holder = holder; }
void TQueryTestObjects::CopyItems(CHandleObject* copy, CHandleObject*) { AsTest(copy)->itemsCopied = true; }
i32 TQueryTestObjects::GetExperience(CHandleObject* unit) { return AsTest(unit)->experience; }
void TQueryTestObjects::SetExperience(CHandleObject* unit, i32 experience) { AsTest(unit)->experience = experience; }
// 100 experience a level, level 0 at 0; negative experience gives negative
// levels (floor division).
i32 TQueryTestObjects::LevelForExperience(i32 experience) {
  // Integer division rounds toward zero, so negative values are shifted down by 99 first: -1
  // becomes -100 / 100 = -1, -100 becomes -199 / 100 = -1 and -101 becomes -200 / 100 = -2.
  return experience >= 0 ? experience / 100 : (experience - 99) / 100;
}
i32 TQueryTestObjects::ExperienceForLevel(i32 level) {
  // The product is formed in 64 bits and then clamped: level 30000000 would need 3000000000, so it
  // gives the largest i32 instead of wrapping.
  return static_cast<i32>(std::clamp<i64>(i64{level} * 100, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max()));
}

bool TQueryTestWorldMode::IsEditor() { return World().editor; }
i32 TQueryTestProgram::GetAIEnabled() { return World().aiEnabled; }
void TQueryTestProgram::SetAIEnabled(i32 enabled) { World().aiEnabled = enabled; }
// Logs the AI switch as it stood at the moment of each notice, so a test can tell whether it was
// changed around the addition.
void TQueryTestProgram::AIOnUnitAdded(CHandleObject*) { World().aiSwitchAtNotice.push_back(World().aiEnabled); }

CVXGroupQuery* NewGroup(const std::string& name) {
  CVXGroupQuery* group = CVXGroupQuery::Create();
  (void)g_pGroupRegistry->AddGroup(name, group);
  return group;
}

CVXNamedObjQuery* NewNamedObj(CVXNameRegistry* registry, const std::string& name) {
  CVXNamedObjQuery* query = CVXNamedObjQuery::Create();
  (void)registry->AddNamedObj(name, query);
  return query;
}

// A null list leaves the query outside any instance list. A count of zero or less adds no
// references beyond what creation gives.
CTestQuery* NewComputed(TVXQueryList* list, i32 count) {
  auto* query = new CTestQuery(CVXAQuery::TCreate::ON_GAME);
  query->StartRefreshThread();
  if (list) query->JoinInstanceList(*list);
  for (i32 n = 0; n < count; ++n) query->AddRef();
  return query;
}

std::vector<u8> SaveRegistries() {
  std::vector<u8> buffer(1 << 16);
  CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
  CVXPersistStreamSave save;
  save.Attach(&file);
  PersistNameRegistries(save);
  // The buffer starts at 65536 bytes and is cut down to what was written.
  buffer.resize(file.GetPosition());
  return buffer;
}

// Returns null on success. A stream error arrives as an exception and is turned into its error id,
// and bytes left over after a complete load count as a format error.
TErrorId LoadRegistries(std::vector<u8> bytes) {
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CVXPersistStreamLoad load;
  load.Attach(&file);
  try {
    PersistNameRegistries(load);
    load.Finish();
    if (file.GetPosition() != bytes.size()) return ERR_INVALIDFORMAT;
  } catch (const CVXPersistException& e) {
    return e.error;
  }
  return nullptr;
}

std::vector<THandle> Handles(const ObjList& list) { return {list.handles.begin(), list.handles.end()}; }

// The world comes first because the hooks and test queries read it, and the name registries come
// last, once the classes, timers and hooks are in place.
QueryFixture::QueryFixture() {
  g_World = new TWorld;
  HandleTableReset();
  const TClassRegistrar registrars[] = {&RegisterQueryClasses, &RegisterTestQuery};
  CreateClassRegistry(registrars);
  g_GameTimers = &timers;
  objectsScope.emplace(g_QueryObjects);
  programScope.emplace(g_QueryProgram);
  worldModeScope.emplace(g_WorldMode);
  CreateNameRegistries();
}

// Takes things down in roughly the reverse order. The registries are cleared while g_World is
// still set, so queries destroyed by that are still counted. The world's objects go before the
// last reset, which leaves an empty handle table for the next test.
QueryFixture::~QueryFixture() {
  ClearNameRegistries();
  worldModeScope.reset();
  programScope.reset();
  objectsScope.reset();
  g_GameTimers = nullptr;
  DestroyClassRegistry();
  delete g_World;
  g_World = nullptr;
  HandleTableReset();
}

}  // namespace query_test
