#pragma once

#include <memory>
#include <vector>

#include "editor/tools/CVXObjectFeedback.h"
#include "editor/tools/CVXToolWnd.h"
#include "game/buildings/CVXTeleport.h"
#include "game/randommap/CVXSettlementLayouts.h"

class CVXBuilding;
class CVXScriptClass;

// The placing page's controls: the owner, the block controls (labels and
// fields) and the two spacing fields among them.
inline constexpr u32 PLACE_OWNER_COMBO = 0x6000;
inline constexpr u32 PLACE_BLOCK_FIRST = 0x6660;
inline constexpr u32 PLACE_BLOCK_LAST = 0x6669;
inline constexpr u32 PLACE_SPACING_X = 0x6662;
inline constexpr u32 PLACE_SPACING_Y = 0x6663;
// The players the owner list offers.
inline constexpr i32 PLACE_OWNER_COUNT = 8;
// A unit block never holds more units than this; a spacing never exceeds
// the second figure.
inline constexpr i32 PLACE_BLOCK_MAX_UNITS = 400;
inline constexpr i32 PLACE_SPACING_MAX = 4096;
// A shipyard keeps this much map on every side.
inline constexpr i32 SHIPYARD_EDGE_MARGIN = 1024;

// What all placing tools share, over tool changes: the owner of new objects
// (a player index) and the spacings of unit blocks in map units.
struct TPlaceToolShared {
  i32 player = 0;
  i32 spacingX = 10;
  i32 spacingY = 10;
};
extern TPlaceToolShared g_PlaceToolShared;
// The owner of newly placed objects (g_PlaceToolShared.player).
extern i32& g_EditorPlayer;

// The settlement layouts the editor session holds (null without the
// settlements pack): classes naming one import it where they are placed.
extern CVXSettlementLayouts* g_EditorSettlementLayouts;

// Places new map objects of one class: a preview in its owner's colour
// follows the cursor, tinted by whether it may stand; a left click places
// it (its footprint marked; a town hall founds a settlement and imports the
// layout its class names; any other building joins the settlement it
// stands in; a cave takes two clicks, the second linking both sides, each
// with a settlement of its own) and a fresh preview takes its place. A
// left drag with a unit class lays out a block of units at the block
// spacings. The right button goes back to "Edit objects". Objects are kept
// by handle; whatever a preview is still showing goes with the tool.
class CVXObjPlaceTool : public CVXToolWnd {
  ZV_CLASS(CVXObjPlaceTool, CVXToolWnd)

 public:
  explicit CVXObjPlaceTool(CVXScriptClass& placed);
  // The preview goes; a pending cave side that was not handed on too.
  ~CVXObjPlaceTool() override;

  void DrawFeedback(CDC& surface) override {}
  // "Place the other side of the cave" while a side is pending.
  void UpdateStatus() override;
  // The preview (off the map until the cursor moves), the page's controls
  // for the class shown or hidden, the page written.
  void Activate() override;
  void ReadOptions(CUIDialog* panel) override;
  void WriteOptions(CUIDialog* panel) override;
  void OnMouseMove(i32 x, i32 y) override;
  void OnLeftDown(i32 x, i32 y) override;
  void OnLeftDrag(i32 x, i32 y) override;
  void OnLeftUp(i32 x, i32 y) override;
  // Back to "Edit objects" (posted: the switch deletes this tool).
  void OnRightDown(i32 x, i32 y) override;
  void OnRightDrag(i32 x, i32 y) override {}
  void OnRightUp(i32 x, i32 y) override {}
  void OnLeftDoubleClick(i32 x, i32 y) override {}
  void OnRightDoubleClick(i32 x, i32 y) override {}
  // A pending cave side passes to a next tool that places caves.
  void OnDeactivate(CVXToolWnd* next) override;

  // Around a save: the previews leave the map (their places kept) and come
  // back afterwards, so that no preview is saved.
  void StashPreviews() override;
  void RestorePreviews() override;

  // Whether the object may stand: shipyards keep SHIPYARD_EDGE_MARGIN of
  // map on every side, then the feedback's checks; an owner taken from a
  // settlement becomes g_EditorPlayer.
  bool IsPlacementValid(CVXMapObj& object);

  CVXScriptClass& GetClass() const { return *placedClass; }
  CVXMapObj* GetPreview() const { return MapObjectOf(preview); }
  std::vector<CVXMapObj*> GetBlock() const;
  CVXTeleport* GetPendingCave() const { return ObjectCast<CVXTeleport>(MapObjectOf(pendingCave)); }
  CVXObjectFeedback& GetFeedback() { return feedback; }
  // The unit block's step for a class radius and a spacing, away from 0.
  static i32 BlockStep(i32 radius, i32 spacing);

 private:
  // The feedback whose verdict is the tool's.
  class CPlaceFeedback : public CVXObjectFeedback {
   public:
    explicit CPlaceFeedback(CVXObjPlaceTool& owner) : tool(owner) {}
    bool IsPlacementValid(CVXMapObj& object) override { return tool.IsPlacementValid(object); }
    bool BaseVerdict(CVXMapObj& object);

   private:
    CVXObjPlaceTool& tool;
  };

  // The cursor's map point after clamping the screen point to the view.
  TPoint CursorMapPoint(i32 x, i32 y) const;
  void LayOutBlock(TPoint to);
  void ClearBlock(bool erase);
  // A placed building: settlements, caves, imports. False when the preview
  // stays (a layout was imported in its place).
  bool PlaceBuilding(CVXBuilding& building);
  void ShowPageControls();
  void NewPreview(TPoint at);

  CVXScriptClass* placedClass;
  THandle preview = HANDLE_NONE;
  std::vector<THandle> block;
  std::vector<TPoint> savedBlockPoints;
  TPoint savedPreviewPoint{-1, -1};
  bool previewStashed = false;
  TPoint pressPoint{-1, -1};
  THandle pendingCave = HANDLE_NONE;
  bool handedOver = false;
  CPlaceFeedback feedback{*this};
};

// A new settlement of the building's class for the player in the map's
// first free slot, with the building in it; null when none could be made.
CVXSettlement* FoundSettlement(CVXBuilding& building, i32 player);

// What the editor session holds while its map tools run: the settlement
// layouts (taken; may be null) and the teleports' view of the placing tool
// (the pending cave side brightened).
class CVXPlaceToolSession {
 public:
  explicit CVXPlaceToolSession(std::unique_ptr<CVXSettlementLayouts> layouts);
  ~CVXPlaceToolSession();
  CVXPlaceToolSession(const CVXPlaceToolSession&) = delete;
  CVXPlaceToolSession& operator=(const CVXPlaceToolSession&) = delete;

 private:
  class CSelection : public IVXEditorPlaceTool {
   public:
    const CVXMapObj* SelectedPlacingObject() override;
  };
  std::unique_ptr<CVXSettlementLayouts> held;
  CSelection selection;
  TServiceRegistration<IVXEditorPlaceTool> registration;
};

// Fills the map tools dialog's object class slot with this tool.
void RegisterPlaceObjectToolFactory();
