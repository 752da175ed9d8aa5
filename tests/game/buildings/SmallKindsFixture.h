#pragma once

// The world of the small building kinds' tests: the building tests' world
// with the classes of tests/fixtures/kinds (teleports with and without an
// exit vector, a barrack whose training takes 300, an outpost with two tower
// points, a tavern, town halls of kinds "BaseVillage", "Inn" and of no
// tribute kind), the orders "tribute", "stoptribute", "getloan", "getloanR"
// and "repayloan", the teleport functions, and notifications whose text is
// their key.

#include <string>
#include <vector>

#include "engine/world/WorldServices.h"
#include "game/buildings/CVXBuildingKinds.h"
#include "game/buildings/CVXTeleport.h"
#include "game/buildings/CVXTownHall.h"
#include "game/services/CVXNotifications.h"
#include "tests/game/buildings/BldgFixture.h"
#include "tests/support/SeamScopes.h"

namespace kinds_test {

// The screen offsets of the outpost's tower points.
inline constexpr TPoint OUTPOST_TOWER_LEFT{-150, 0};
inline constexpr TPoint OUTPOST_TOWER_RIGHT{150, 0};

// The running game's side of notifications: every line printed is kept.
struct TKindsNoticeParts : IVXNotificationParts {
  void PrintConsole(const std::string& text) override { lines.push_back(text); }
  std::string LastConsoleLine() override { return lines.empty() ? std::string() : lines.back(); }
  std::vector<std::string> lines;
};

// The editor's switch as the lower layers see it (on unless switched off).
struct TEditorMode : IVXWorldMode {
  bool IsEditor() override { return editor; }
  bool editor = true;
};

class KindsTest : public bldg_test::BldgTest {
 public:
  std::vector<TScriptRegistrar> MoreNatives() const override;
  void SetUp() override;
  void TearDown() override;

  // An object of the class made as the game makes it, as a T (null and a
  // failure when it is none).
  template <class T>
  T* MakeAs(const char* className, i32 player = 0, TPoint pos = {1000, 1000}) {
    T* object = ObjectCast<T>(Make(className, player, pos));
    EXPECT_NE(object, nullptr) << className;
    return object;
  }
  // The interface command's id by name (a failure when it is missing).
  static i32 CmdId(const char* name);
  // Saves the objects, loads them into a fresh world and saves them again:
  // the second save. The first save is in `first`.
  Bytes SaveLoadSave(Bytes& first);
  // With ZV_WRITE_CORPUS=1, writes the object alone as the seed `name` of
  // the fuzz corpus folder, without its script threads (the saved-object
  // targets run no scripts, and a thread they cannot find would refuse the
  // seed before the object's own fields).
  static void WriteSeed(CVXScriptObj& object, const char* folder, const char* name);

  std::unique_ptr<TServiceScope<IVXNotificationParts, TKindsNoticeParts>> notices;
};

}  // namespace kinds_test
