// Which class's value script the information bar runs for a selection's
// class: a developer's watch on the class or on any ancestor goes before the
// class's own script; without one the nearest class that defines a script.

#include <gtest/gtest.h>

#include <string>

#include "engine/script/TScriptBlock.h"
#include "engine/world/CVXScriptClass.h"
#include "game/ui/InfobarControls.h"

namespace {

constexpr u32 WATCH = 2;  // the state a watch gives a value

struct TWatchCase {
  const char* what;
  u32 grandState;  // the value's state in the grandparent, parent and child (0: none)
  u32 parentState;
  u32 childState;
  int want;  // 0 grandparent, 1 parent, 2 child, -1 none
};

TEST(InfobarWatch, AWatchAnywhereUpTheChainGoesFirst) {
  // The scripts are never run: any non-null block marks a defined value.
  alignas(8) static unsigned char blockBytes[64] = {};
  auto* block = reinterpret_cast<TScriptBlock*>(blockBytes);
  const TWatchCase cases[] = {
      {"the child's own script", 0, 0, 1, 2},
      {"a watch on the parent beats the child's own", 0, WATCH, 1, 1},
      {"a watch on the grandparent beats both", WATCH, 1, 1, 0},
      {"the nearest watch wins", WATCH, WATCH, 1, 1},
      {"a watch on the child itself", 1, 0, WATCH, 2},
      {"the parent's own when the child has none", 0, 1, 0, 1},
      {"nothing defined", 0, 0, 0, -1},
  };
  for (const TWatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    CVXScriptClass grand;
    CVXScriptClass parent;
    CVXScriptClass child;
    parent.parent = &grand;
    child.parent = &parent;
    CVXScriptClass* chain[] = {&grand, &parent, &child};
    const u32 states[] = {c.grandState, c.parentState, c.childState};
    for (int i = 0; i < 3; ++i) {
      TClassValue& value = chain[i]->values[1];
      value.state = states[i];
      value.script = states[i] ? block : nullptr;
      value.ownsScript = states[i] ? 1 : 0;
    }
    const CVXScriptClass* got = EntryScriptClass(&child, 1);
    EXPECT_EQ(got, c.want < 0 ? nullptr : chain[c.want]);
    for (CVXScriptClass* owner : chain) owner->values[1].script = nullptr;
  }
}

}  // namespace
