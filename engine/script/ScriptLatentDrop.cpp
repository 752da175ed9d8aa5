/*
 * Keeps a duplicate-free list of plain function pointers and calls them in the order they were
 * added, passing on the interpreter whose latent call was dropped.
 */
#include "engine/script/ScriptLatentDrop.h"

#include <algorithm>
#include <vector>

#include "zovm/base/SyncGuard.h"

namespace {

std::vector<TScriptLatentDropped>& Observers() {
  static std::vector<TScriptLatentDropped> observers;
  return observers;
}

}  // namespace

void ScriptAddLatentDropObserver(TScriptLatentDropped observer) {
  auto& observers = Observers();
  if (observer && std::find(observers.begin(), observers.end(), observer) == observers.end()) {
    observers.push_back(observer);
  }
}

void ScriptRemoveLatentDropObserver(TScriptLatentDropped observer) { std::erase(Observers(), observer); }

// An observer removed during the round is still called in it; one added waits for the next round.
void ScriptNotifyLatentDropped(const CInterpreter& interpreter) {
  // A copy: an observer may remove itself.
  const std::vector<TScriptLatentDropped> observers = Observers();
  for (TScriptLatentDropped observer : observers) observer(interpreter);
}
