#pragma once

#include "engine/render/CVXVisible.h"
#include "engine/render/CVXVisibleManager.h"

class CVXMapObj;

// z of the health bars' entry: above the units.
inline constexpr i32 HEALTH_BARS_Z = 1600;

// One visible over the whole view that draws the health bars of every
// visible object in one pass (g_ViewLocal.healthBarMode 0 draws none). It
// stays when the view moves.
class CVXHealthBars : public CVXVisible {
 public:
  static constexpr char CLASS_NAME[] = "CVXHealthBars";
  static constexpr TClassId CLASS_ID = CLASS_NAME;
  TClassId GetClassId() const override { return CLASS_ID; }
  void* CastTo(TClassId id) override { return id == CLASS_ID ? this : CVXVisible::CastTo(id); }

  // Covers the view of g_VisibleManager; sets g_HealthBars.
  CVXHealthBars();
  // Unlinks the entry; clears g_HealthBars when it is this one.
  ~CVXHealthBars() override;

  void Draw(CDC& surface, TVXZBinEntry& drawEntry) override;
  // Follows the view; answers false, so the bars are never deleted with it.
  bool OnViewMoved() override;

  TVXZBinEntry entry;
  // Whether a unit carries an item marked "important" (framed bar end). Null: none does.
  bool (*carriesImportantItem)(CVXMapObj& unit) = nullptr;

 private:
  void FollowView();
};

// The bars of the running view, null without one (the editor has none).
extern CVXHealthBars* g_HealthBars;
