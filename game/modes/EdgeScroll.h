#pragma once

#include "game/modes/ScrollSettings.h"
#include "zovm/ui/CMessageHeap.h"

// The directions the map view scrolls in.
inline constexpr u32 SCROLL_DOWN = 1;
inline constexpr u32 SCROLL_UP = 2;
inline constexpr u32 SCROLL_RIGHT = 4;
inline constexpr u32 SCROLL_LEFT = 8;
// The map view's scroll step, posted to itself; param1 is the sequence it
// was posted at, and only a step of the current sequence moves the view.
inline constexpr u32 SCROLL_STEP_MESSAGE = 0x19a87453;
// Told after a scroll step moved the map view, with the move in screen
// units (the editor's current tool follows it); null: nobody.
using TViewScrolledHook = void (*)(i32 dx, i32 dy);
extern TViewScrolledHook g_ViewScrolledHook;
// The scroll speed range (pixels per second) the options' percentage picks from.
inline constexpr i32 SCROLL_SPEED_MIN = 512;
inline constexpr i32 SCROLL_SPEED_MAX = 2048;

// The scrolling of the whole program: the held directions, the sequence that
// makes older steps stale, when the view last moved and the distance carried
// over from the last step (it may be negative), the last pointer position.
struct TVXScrollState {
  u32 flags = 0;
  u32 sequence = 0;
  u32 lastMoveTime = 0;
  i32 carried = 0;
  i32 mouseX = 0;
  i32 mouseY = 0;
};
extern TVXScrollState g_ScrollState;

// The speed for the options' scroll speed percentage.
i32 ScrollSpeedForPercent(i32 percent);

// One step: the carried distance plus what the speed covers in elapsed ms,
// at most the largest step, rounded to the nearest multiple of the
// alignment; what rounding left over is carried to the next step.
struct TVXScrollStep {
  i32 step = 0;
  i32 carried = 0;
};
TVXScrollStep ComputeScrollStep(i32 carried, i32 speed, u32 elapsed, const TVXScrollSettings& settings);

// The view's offset for a step in the held directions: right wins over left,
// down over up.
void ScrollOffset(u32 flags, i32 step, i32& dx, i32& dy);

// The edges a screen point touches (SCROLL_ flags).
u32 EdgeFlagsAt(i32 x, i32 y, i32 screenWidth, i32 screenHeight, i32 borderWidth);

// The message filter that scrolls the map view (g_MapWnd) with the arrow keys
// and while the pointer rests at a screen edge, with g_ScrollSettings; the
// screen, the focus and the clock are those of the map view's desktop. Answers 0 (consumed) for a step that
// may not move the view, 1 for everything else.
i32 EdgeScrollFilter(TMessage* message, i32* result);

// 1 while EdgeScrollFilter is installed.
extern u8 g_EdgeScrollInstalled;
// Installs the filter at priority 0 unless it is installed; the heap's error.
TErrorId InstallEdgeScrollFilter(CMessageHeap& heap);
// Removes it when it is installed.
void RemoveEdgeScrollFilter(CMessageHeap& heap);
