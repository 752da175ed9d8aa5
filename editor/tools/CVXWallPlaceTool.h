#pragma once

#include <string>
#include <vector>

#include "editor/tools/CVXObjectFeedback.h"
#include "editor/tools/CVXToolWnd.h"

class CVXScriptClass;
class CVXSettlement;

// The wall tool's page controls: the tower choice and the owner line.
inline constexpr u32 WALL_PAGE_TOWER_COMBO = 0xA0004;
inline constexpr u32 WALL_PAGE_OWNER_TEXT = 0xB001;
// A chain end this near an existing tower takes that tower; a segment this
// near an existing wall is not proposed.
inline constexpr i32 WALL_SNAP_DISTANCE = 35;

// One wall or gate class of a wall set: the offsets (map units, from the
// position) of its two ends (its entity's building points of kind 7, in the
// order met) and of its inside (kind 8: the side that faces the settlement).
struct TWallSegmentRecord {
  TPoint endA{0, 0};
  TPoint endB{0, 0};
  TPoint inside{0, 0};
  CVXScriptClass* scriptClass = nullptr;
};
// The record of a class from its entity's points (missing points stay 0).
TWallSegmentRecord MakeWallSegmentRecord(CVXScriptClass& scriptClass);

// Builds the fortifications of one wall set (the classes sharing a
// "wall_set"): the first left click places a tower, which must pass the
// usual placement checks and fixes the chain's settlement; from then on
// each move proposes the wall segment (a gate while Ctrl is held) whose free
// end lies nearest the cursor and a tower at that end, and each left click
// places them and moves the chain's end there. Shift puts the walls' inside
// away from the settlement. A right click stops the chain; another leaves
// the tool. The previews are shown by the tool's placement feedback and kept
// by handle.
class CVXWallPlaceTool : public CVXToolWnd {
  ZV_CLASS(CVXWallPlaceTool, CVXToolWnd)

 public:
  // The set's towers, walls and gates from the class registry (sorted by
  // set name, then class name). Shift's state is read now.
  explicit CVXWallPlaceTool(const std::string& wallSet);
  // The previews still shown are deleted.
  ~CVXWallPlaceTool() override;

  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  // Starts the feedback and fills the tower choice ("Auto" first).
  void Activate() override;
  void DrawFeedback(CDC& surface) override {}
  void UpdateStatus() override;
  void ReadOptions(CUIDialog* panel) override;
  void WriteOptions(CUIDialog* panel) override;
  void OnMouseMove(i32 x, i32 y) override;
  void OnLeftDown(i32 x, i32 y) override {}
  void OnLeftDrag(i32 x, i32 y) override {}
  void OnLeftUp(i32 x, i32 y) override;
  void OnRightDown(i32 x, i32 y) override {}
  void OnRightDrag(i32 x, i32 y) override {}
  void OnRightUp(i32 x, i32 y) override;
  void OnLeftDoubleClick(i32 x, i32 y) override {}
  void OnRightDoubleClick(i32 x, i32 y) override {}
  // The segment and tower previews go (a snapped tower is let go); the next
  // proposal is made again at the last pointer.
  void StashPreviews() override;
  void RestorePreviews() override;

  // The first chain tower goes through the feedback's checks; everything
  // after it is accepted (given the chain settlement's owner).
  bool IsPlacementValid(CVXMapObj& object);

  const std::vector<TWallSegmentRecord>& GetWalls() const { return walls; }
  const std::vector<TWallSegmentRecord>& GetGates() const { return gates; }
  const std::vector<CVXScriptClass*>& GetTowers() const { return towers; }
  bool IsChainStarted() const { return chainStarted != 0; }
  TPoint GetAnchor() const { return anchor; }
  CVXSettlement* GetChainSettlement() const;
  CVXMapObj* GetSegmentPreview() const { return Kept(segmentPreview); }
  CVXMapObj* GetTowerPreview() const { return Kept(towerPreview); }
  CVXMapObj* GetSnappedTower() const { return Kept(snappedTower); }
  const TWallSegmentRecord* GetChosenRecord() const { return chosen; }
  i32 GetChosenEnd() const { return chosenEnd; }
  i32 GetPlayer() const { return player; }
  bool IsFlipped() const { return flip != 0; }
  bool UsesGates() const { return gateMode != 0; }
  CVXObjectFeedback& GetFeedback() { return feedback; }
  // Picks a tower class by its place in the choice (0 Auto).
  void ChooseTower(i32 index);

 private:
  // The feedback whose verdict is the tool's.
  class CWallFeedback : public CVXObjectFeedback {
   public:
    explicit CWallFeedback(CVXWallPlaceTool& owner) : tool(owner) {}
    bool IsPlacementValid(CVXMapObj& object) override { return tool.IsPlacementValid(object); }
    bool BaseIsPlacementValid(CVXMapObj& object) { return CVXObjectFeedback::IsPlacementValid(object); }

   private:
    CVXWallPlaceTool& tool;
  };
  // An object kept by handle; null once it is gone.
  struct TKept {
    THandle handle = HANDLE_NONE;
    CVXMapObj* object = nullptr;
  };
  static CVXMapObj* Kept(const TKept& kept);
  static TKept Keep(CVXMapObj* object);

  // The map point of a screen point held into the view.
  static TPoint MapPointOf(i32 x, i32 y);
  // Proposes the segment and the tower for the map point.
  void Propose(TPoint at);
  // The tower preview (or the snapped tower) at the chain end q.
  void TowerStep(TPoint q);
  CVXScriptClass* AutoTowerClass(TPoint q) const;
  void DropSegmentPreview();
  void DropTowerPreview();
  void ForgetSnappedTower();
  // Marks the placed object's footprint, joins it to the chain settlement
  // and lets the feedback go of it.
  void Settle(CVXMapObj& object);

  std::vector<TWallSegmentRecord> walls;
  std::vector<TWallSegmentRecord> gates;
  std::vector<CVXScriptClass*> towers;
  // The chain settlement's slot on the map; -1 for none.
  i32 chainSettlement = -1;
  i32 chainStarted = 0;
  TPoint anchor{0, 0};
  CVXScriptClass* chosenTower = nullptr;
  TKept segmentPreview;
  TKept towerPreview;
  TKept snappedTower;
  const TWallSegmentRecord* chosen = nullptr;
  i32 lastX = 0;
  i32 lastY = 0;
  i32 player = 0;
  i32 flip = 0;
  i32 chosenEnd = 0;
  // The attached end of the segment preview.
  i32 segmentEnd = 0;
  // Ctrl held: gates in place of walls.
  i32 gateMode = 0;
  // The tower choice's texts (the combo box keeps their pointers).
  std::vector<std::string> choiceTexts;
  CWallFeedback feedback{*this};
};

// Whether the object's class is of the kind "Tower", or "Wall".
bool IsTowerClassObject(const CVXMapObj& object);
bool IsWallClassObject(const CVXMapObj& object);
// Fills the map tools dialog's wall set slot with this tool.
void RegisterWallToolFactory();
