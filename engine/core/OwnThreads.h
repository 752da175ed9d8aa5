#pragma once

#include <algorithm>
#include <initializer_list>

#include "engine/core/CVXPersistStream.h"
#include "engine/core/ThreadManager.h"

// A loaded threadable's table holds only ids its class arms. Any other id
// takes the room of one of them: a periodic step it displaces never comes
// back, and arming one of them later would find the table full. The load
// refuses (INVALIDFORMAT) a table holding an id that owns(id) rejects.
template <class TOwns>
void RefuseThreadsNotOwned(const CVXThreadable& object, TOwns&& owns) {
  for (u32 n = 0; n < object.GetThreadTableCount(); ++n) {
    if (!owns(object.GetThreadAt(n)->id)) throw CVXPersistException(ERR_INVALIDFORMAT);
  }
}

inline bool ThreadIdAmong(std::initializer_list<u32> ids, u32 id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The check for a class whose ids are a fixed list.
inline void RefuseForeignThreads(const CVXThreadable& object, std::initializer_list<u32> ownIds) {
  RefuseThreadsNotOwned(object, [ownIds](u32 id) { return ThreadIdAmong(ownIds, id); });
}
