#pragma once

#include <array>

#include "engine/core/ThreadManager.h"
#include "engine/render/CVXVisible.h"
#include "engine/render/CVXVisibleManager.h"

class CVXImage;
struct TVXEntityAnim;
struct TVXEntityDescFull;

// The thread of an entity visible's animation.
inline constexpr u32 ENTITY_ANIM_THREAD_ID = 57;
// stateCode values from here up are static states (state + base).
inline constexpr i32 VISIBLE_STATE_BASE = 28;
// Layers an entity visible can show.
inline constexpr i32 VISIBLE_LAYER_SLOTS = 32;

// The union of two rects; an empty one adds nothing.
TRect UniteRects(const TRect& a, const TRect& b);

// The block used for layers that do not draw with their visible's effects:
// no effects, opaque.
extern TVXDrawEffects g_DefaultDrawEffects;

// The visible of anything an entity description describes: one z-bin entry
// per layer, a static state or a running animation in one of the entity's
// rows (directions), moving across the screen while it animates. The
// animation runs on thread 57 of the visible's own thread manager; a thread
// fires only when a frame changes or, while moving, at least every
// maxMoveStep time units. Without a thread manager the visible shows states
// and the first frame of an animation but does not advance.
class CVXVisibleEntity : public CVXVisible, public CVXThreadable {
 public:
  static constexpr char CLASS_NAME[] = "CVXVisibleEntity";
  static constexpr TClassId CLASS_ID = CLASS_NAME;
  TClassId GetClassId() const override { return CLASS_ID; }
  void* CastTo(TClassId id) override;

  // desc may be null (nothing is drawn); it is borrowed from the entity cache.
  CVXVisibleEntity(TVXEntityDescFull* description, ThreadManager* timerManager);
  // Unlinks the layer entries; the threads end with the threadable.
  ~CVXVisibleEntity() override;

  void Draw(CDC& surface, TVXZBinEntry& entry) override;
  void OnThread(TVXThread& thread) override;
  // Thread 57 and one more for the classes built on this one.
  u32 GetThreadCount() override { return 2; }

  // The handler of thread 57.
  virtual void Animate(TVXThread& thread);
  // Draws one layer entry in static state s.
  virtual void DrawLayer(CDC& surface, const TVXZBinEntry& entry, i32 s);
  // The rect of what is shown now, relative to the position.
  virtual TRect GetCurrentRect();
  // The rect of static state s, relative to the position.
  virtual TRect GetStateRect(i32 s);
  // Moves every layer entry to the position plus the layer's sort offset.
  virtual void UpdateEntries();
  // Shows what the owner wants shown now; nothing here.
  virtual void Start() {}

  // A static state in a row, at *pos when given. Out-of-range states and
  // rows are ignored.
  void SetState(i32 state, i32 newRow, const TPoint* pos = nullptr);
  // Runs animation anim begun at t0 in a row, moving from (fromX, fromY) to
  // (toX, toY) over dur (0: the animation's own duration). An animation
  // already over shows its end state at the destination.
  void StartAnimation(i32 anim, u32 t0, i32 newRow, i32 fromX, i32 fromY, i32 toX, i32 toY, u32 dur);
  // Moves the visible and its running movement by the same amount.
  void MoveTo(i32 nx, i32 ny);
  // Stops animating and shows the frame of the current animation.
  void SetFrame(i32 newFrame);
  void SetLayerOffset(i32 layer, i32 ox, i32 oy);
  // own: the layer draws with this visible's effects; else with the default block.
  void SetLayerEffects(i32 layer, bool own);
  // Hides or shows one layer (0..31): a hidden layer neither draws nor hits.
  void SetLayerHidden(i32 layer, bool on);
  bool IsLayerHidden(i32 layer) const { return layer >= 0 && layer < 32 && (hiddenLayers >> layer) & 1u; }
  // Whether a layer's pixel lies under (sx, sy); *z rises to the highest z hit.
  bool HitTest(i32 sx, i32 sy, i32* z, bool skipShadows);
  // The entity's bounds rect at a point.
  TRect DescBoundsAt(i32 px, i32 py) const;
  // Recomputes rect from the current picture at the position.
  void Refit();

  TVXEntityDescFull* GetDesc() const { return desc; }
  i32 GetLayerCount() const;
  TVXZBinEntry& GetEntry(i32 layer) { return entries[static_cast<size_t>(layer)]; }
  bool IsStatic() const { return stateCode >= VISIBLE_STATE_BASE; }

  TVXEntityDescFull* desc = nullptr;
  i32 animating = 1;
  i32 percent = 100;
  i32 maxMoveStep = 150;
  u32 moveStart = 0;
  u32 moveDuration = 0;
  i32 stateCode = 0;
  i32 frame = 0;
  u32 hiddenLayers = 0;  // bit n: layer n hidden
  i32 row = 0;
  u32 frameStart = 0;
  i32 moveDX = 0;
  i32 moveDY = 0;
  i32 moveX0 = 0;
  i32 moveY0 = 0;
  std::array<TPoint, VISIBLE_LAYER_SLOTS> layerOffset{};
  std::array<TVXZBinEntry, VISIBLE_LAYER_SLOTS> entries{};
  u32 layerEffectsMask = 0xFFFFFFFF;

 protected:
  // Links one entry per layer at the layer's z (after the position is set).
  void InsertLayerEntries();
  void UnlinkLayerEntries();
  // The current time of the visible's thread manager (0 without one).
  u32 Now() const;
  // The animation record of an index, or null.
  const TVXEntityAnim* Anim(i32 anim) const;
  // The description's image of an index, or null.
  CVXImage* ImageAt(i32 index) const;
  // Chooses the block for a layer and sets its strength and opacity.
  const TVXDrawEffects* EffectsFor(i32 layer);
  // Sets the image's column from row and its image row (0 when out of range).
  void SelectFrame(CVXImage& image, i32 imageRow) const;
  // Position, rect, entries during a movement at time t.
  void PlaceAt(u32 t);
  void UpdateMoveBounds();
};
