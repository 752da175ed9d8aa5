#pragma once

#include "game/buildings/CVXBuilding.h"
#include "zovm/base/SeamServices.h"

class CVXMapObj;

// The editor's current tool as a teleport sees it: the object selected in
// the object-placing tool while that tool is the current one. The editor
// answers it; the default answers that no such tool is active.
class IVXEditorPlaceTool {
 public:
  virtual ~IVXEditorPlaceTool() = default;
  // The object-placing tool's selected object when that tool is the
  // editor's current tool; null otherwise. Default: null.
  virtual const CVXMapObj* SelectedPlacingObject() { return nullptr; }
};
extern TService<IVXEditorPlaceTool> g_EditorPlaceTool;

// The draw effect that marks the teleport selected in the editor's tool.
inline constexpr i32 TELEPORT_EDITOR_BRIGHTEN = 8;

// A building paired with one other teleport, its destination: units that use
// it leave at the destination along the exit vector. It remembers which
// players traversed it (their see flags), so that the destination shows only
// to them. Scripts and the AI move the units; the building keeps the pairing,
// the exit vector and the traversed mask. Class number 59, factory row
// "CVXTeleport", script type Teleport. Cannot be cloned.
class CVXTeleport : public CVXBuilding {
  ZV_CLASS(CVXTeleport, CVXBuilding)

 public:
  CVXTeleport() = default;
  // The building, and the exit vector from the class.
  explicit CVXTeleport(CVXScriptClass* scriptClass);
  // A partner still leading here is left unpaired: its handle would
  // otherwise name whatever takes this one's handle next.
  ~CVXTeleport() override;

  // ---- virtual operations a teleport overrides, in slot order

  // Section "Teleport": the building part, "destination", "traversed"; the
  // exit vector from the class again afterwards.
  void Persist(CVXPersistStream& stream) override;
  // A teleport gives no copy: null, and the other object stays as it was.
  CVXMapObj* Clone() override { return nullptr; }
  CVXMapObj* CopyStateTo(CVXMapObj& other) override {
    (void)other;
    return nullptr;
  }
  // The building's update; in the editor, brightened (8) while it is the
  // object-placing tool's selected object.
  void UpdateVisibleAnim() override;
  // The building's attributes, then "destination_set": the index of a map
  // settlement whose first building, a teleport, becomes the pair. Missing
  // or -1: "Incorrect teleport dest" in the debug log.
  [[nodiscard]] TErrorId ReadXml(const TXmlElement& element) override;
  // "destination_set" with the destination's settlement id when paired,
  // then the building's attributes.
  [[nodiscard]] TErrorId WriteXml(CFile& file) override;

  // ---- further operations

  // Pairs both ways: this one leads to other and other to this one.
  void LinkTo(CVXTeleport& other);
  THandle GetDestination() const { return destination; }
  // The paired teleport; null when unpaired or when the handle names no teleport.
  CVXTeleport* GetDestinationTeleport() const;
  TPoint GetExitVector() const { return exitVector; }
  // Whether the traversed mask meets the see flags of the player index
  // (0..15); false for another index.
  bool WasTraversedBy(i32 index) const;
  // ORs the see flags of the player index (0..15) into the traversed mask;
  // nothing for another index.
  void Traverse(i32 index);

  // ---- fields, in the order of the record

  THandle destination = HANDLE_NONE;  // the paired teleport
  TPoint exitVector{0, 0};            // the class's "exit_vector_x", "exit_vector_y"
  u32 traversed = 0;                  // see flags of the players that traversed it

 private:
  // The exit vector from the class (the class reader's marker when unset).
  void TakeExitVector();
};
