#include "game/services/CVXEnvironment.h"

#include "engine/core/CVXPersistStream.h"

#include "zovm/base/SyncGuard.h"

CVXEnvironment* g_Environment = nullptr;

void CVXEnvironment::Persist(CVXPersistStream&) {}

TErrorId CVXEnvironment::LoadInitial(const char*) {
  values.clear();
  return nullptr;
}
