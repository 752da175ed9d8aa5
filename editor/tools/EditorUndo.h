#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "engine/world/Geometry.h"

class CVXMap;

// The grids an undo record holds, as bits.
inline constexpr u32 UNDO_TERRAIN = 1;
inline constexpr u32 UNDO_HEIGHTS = 2;  // the heights and the light made from them
inline constexpr u32 UNDO_DECORATIONS = 4;
inline constexpr u32 UNDO_PASSABILITY = 8;
inline constexpr u32 UNDO_ALL_LAYERS = 15;
// The memory the editor's stack may hold before it drops its oldest records.
inline constexpr u64 EDITOR_UNDO_BUDGET = 0x400000;

// A snapshot of one map rectangle (map units, both edges inclusive, clamped
// to the map when taken) in up to four grids: every cell of the grid the
// rectangle touches, row by row from the top, each row from the left.
// group ties the records of one brush stroke.
struct TVXUndoRecord {
  i32 left = 0;
  i32 top = 0;
  i32 right = -1;
  i32 bottom = -1;
  u32 layers = 0;
  u32 group = 0;
  std::vector<u8> terrain;
  std::vector<u8> heights;
  // The light under the height points: a map lit by other means than the
  // heights' own formula gets its light back unchanged.
  std::vector<u8> light;
  std::vector<u16> decorations;
  // 0 or 1 per 16-unit cell.
  std::vector<u8> passability;

  TRect GetRect() const { return {left, top, right, bottom}; }
  // The bytes its snapshots hold.
  u64 GetSize() const;
};

// Takes a record of the map's rectangle (clamped to the map; a rectangle off
// the map gives one that holds nothing).
std::unique_ptr<TVXUndoRecord> CaptureUndoRecord(CVXMap& map, const TRect& rect, u32 group, u32 layers);
// Writes the record's snapshots back: terrain, heights with their light,
// decorations; without a passability snapshot the terrain's blocked cells
// are marked again over the rectangle; the passability snapshot last.
void RestoreUndoRecord(CVXMap& map, const TVXUndoRecord& record);

// The editor's undo stack: records of rectangles taken before each change,
// newest first, undone and redone a record or a stroke (group) at a time.
// The undone records stay at the front of the undo list until a push drops
// them; the redo list holds the snapshots undo took of what it replaced.
// The budget is kept at each push by dropping the oldest records of the undo
// list (never the record being pushed); the redo snapshots count towards it
// until they are redone or dropped. Main thread only.
class CVXUndoStack {
 public:
  explicit CVXUndoStack(u64 budgetBytes);
  CVXUndoStack(const CVXUndoStack&) = delete;
  CVXUndoStack& operator=(const CVXUndoStack&) = delete;
  ~CVXUndoStack();

  // Snapshots the rectangle before a change. The undone records and the
  // whole redo list go first. The record joins the newest record's group,
  // or opens the next group with newGroup.
  void Push(CVXMap& map, const TRect& rect, bool newGroup, u32 layers);
  // Undoes the newest record not undone, and with wholeGroup the rest of its
  // group; false when there was nothing to undo.
  bool Undo(CVXMap& map, bool wholeGroup);
  // Redoes the most recently undone record, and with wholeGroup the rest of
  // its group; false when there was nothing to redo.
  bool Redo(CVXMap& map, bool wholeGroup);
  // Drops every record. The stack also drops them by itself when it is
  // used on another map than the one its records were taken of.
  void Clear();

  u64 GetHeldBytes() const { return heldBytes; }
  u64 GetBudget() const { return budget; }
  u32 GetUndoneCount() const { return undoneCount; }
  u32 GetUndoCount() const { return static_cast<u32>(undoList.size()); }
  u32 GetRedoCount() const { return static_cast<u32>(redoList.size()); }
  // The area the last undo or redo changed (empty before the first); the
  // tools redraw it.
  const TRect& GetChangedRect() const { return changed; }
  // The newest record of the undo list, null when empty.
  const TVXUndoRecord* GetNewest() const { return undoList.empty() ? nullptr : undoList.front().get(); }

 private:
  void DropUndone();
  // True when the records belong to map; else drops them and takes map.
  bool KeepsRecordsOf(const CVXMap& map);

  std::deque<std::unique_ptr<TVXUndoRecord>> undoList;
  std::deque<std::unique_ptr<TVXUndoRecord>> redoList;
  u64 heldBytes = 0;
  u64 budget = 0;
  u32 undoneCount = 0;
  TRect changed;
  const CVXMap* recordsMap = nullptr;
};

// The editor session's stack (made when it starts, gone when it closes);
// null otherwise.
extern CVXUndoStack* g_UndoStack;

// The operations of the map tools on g_UndoStack and g_CurrentMap; nothing
// (0) without either.
void EditorUndoPush(i32 left, i32 top, i32 right, i32 bottom, bool newGroup, u32 layers);
void EditorUndoPushAround(i32 x, i32 y, i32 radius, bool newGroup, u32 layers);
i32 EditorUndo(bool wholeGroup);
i32 EditorRedo(bool wholeGroup);
