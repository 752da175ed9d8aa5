#pragma once

// The world of the object tools' tests: the settlement tests' world with
// classes of the kinds the feedback and the selection tool tell apart
// ("Object", "Building", "Unit", "Tower", "BaseShipyard", a water unit, a
// cave), each with an entity of its own, and the tool's hooks recorded.

#include <memory>
#include <string>
#include <vector>

#include "editor/tools/CVXDefaultToolWnd.h"
#include "engine/render/EntityDesc.h"
#include "engine/render/CVXVisibleManager.h"
#include "game/buildings/CVXTeleport.h"
#include "tests/game/buildings/SettleFixture.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/VirtualKeys.h"

namespace object_tools_test {

// Holds a modifier key down (as a tool's key message tells it) for its life.
class CHeldKey {
 public:
  explicit CHeldKey(u16 held) : key(held) { CVXToolWnd::NoteModifierKey(UIM_KEYDOWN, key); }
  ~CHeldKey() { CVXToolWnd::NoteModifierKey(UIM_KEYUP, key); }
  CHeldKey(const CHeldKey&) = delete;
  CHeldKey& operator=(const CHeldKey&) = delete;

 private:
  u16 key;
};

class ObjectToolsTest : public settle_test::SettleTest {
 public:
  void SetUp() override;
  void TearDown() override;

  // An object of a test class ("EdHall", "EdHouse", "EdTower", "EdFootman",
  // "EdStatue", "EdShip", "EdShipyard", "EdCave", "EdGrotto", "EdChest",
  // "EdArea") at a point.
  CVXScriptObj* Put(const char* className, TPoint at, i32 player = 0);
  // A town hall founding a settlement of its own at the point.
  CVXSettlement* Town(TPoint at, i32 player, CVXBuilding** hall = nullptr);
  // The screen point of a map point (flat ground).
  static TPoint Screen(TPoint at) { return CVXVisibleManager::MapToScreen(at.x, at.y); }
  // Sets the terrain type of the 64-unit cell under a point.
  void SetTerrain(TPoint at, u32 type);
  bool Alive(CVXMapObj* object, THandle handle) const {
    return handle != HANDLE_NONE && HandleGet(handle) == object;
  }

  std::vector<std::unique_ptr<TVXEntityDescFull>> entities;
  // The questions the tool asked and the answer it gets.
  std::vector<std::string> questions;
  bool answer = false;
  std::function<void()> duringQuestion;
  std::vector<std::string> topics;
};

// The same world with a selection tool made (and deleted at the end).
class DefaultToolTest : public ObjectToolsTest {
 public:
  void SetUp() override;
  void TearDown() override;

  void Click(TPoint at);
  void Drag(TPoint from, TPoint to);
  std::vector<CVXMapObj*> Selected() const { return tool->GetSelection(); }

  CVXDefaultToolWnd* tool = nullptr;
};

}  // namespace object_tools_test
