#pragma once

#include "engine/render/CVXVisibleEntity.h"

class CVXDecorObj;

// The thread that starts a decoration's animation from time to time.
inline constexpr u32 DECOR_PLAY_THREAD_ID = 56;
// Decorations playing at once, at most.
inline constexpr i32 DECOR_MAX_PLAYING = 12;

// The visible of a decoration: a cell of the map's decoration grid or a
// CVXDecorObj. Runs on the game's real-time thread manager; decorations that
// have animations play them now and then, at most 12 at once.
class CVXVisibleDecorObj : public CVXVisibleEntity {
 public:
  static constexpr char CLASS_NAME[] = "CVXVisibleDecorObj";
  static constexpr TClassId CLASS_ID = CLASS_NAME;
  TClassId GetClassId() const override { return CLASS_ID; }
  void* CastTo(TClassId id) override { return id == CLASS_ID ? this : CVXVisibleEntity::CastTo(id); }

  // A decoration-grid cell: value (type in the low byte, place in the cell
  // in the high byte) at the cell's corner.
  CVXVisibleDecorObj(TPoint cell, u32 value);
  // A decoration object; sets its visible pointer.
  CVXVisibleDecorObj(CVXDecorObj& object, i32 variation, i32 animIndex, i32 idleDelay);
  // Clears the object's visible pointer and leaves the players' count.
  ~CVXVisibleDecorObj() override;

  void OnThread(TVXThread& thread) override;
  // Resets the threads, shows state 0 in its row and, when the entity has
  // animations, starts the play thread at once.
  void Start() override;
  // The handler of thread 56.
  void Play(TVXThread& thread);

  CVXDecorObj* GetDecorObj() const { return decorObj; }

  // A grid decoration's cell corner and cell value (the editor's decoration
  // tool marks them by cell); (-1, -1) and 0 for a decoration object's.
  TPoint gridCell{-1, -1};
  u32 gridValue = 0;
  i32 variation = 0;
  i32 animIndex = 0;
  i32 idleDelay = 0;
  u8 playing = 0;

 private:
  CVXDecorObj* decorObj = nullptr;
};

// The screen rect of a decoration cell without a visible; empty when the
// type has no entity.
void DecorScreenRect(u32 value, i32 x, i32 y, TRect* out);
// Makes and starts the visible of a decoration cell when its screen rect
// meets the view and, when previousView is given, not that rect.
void CreateDecorCellVisible(u32 value, TPoint cell, const TRect* previousView);
// After a map load, an edit or a season change: the grid's decoration
// visibles are made again for everything the scroll bounds hold, and the
// objects near the view get new visibles.
void RefreshDecorVisibles();
