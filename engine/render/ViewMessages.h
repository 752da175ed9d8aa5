#pragma once

#include "zovm/base/Seams.h"
#include "zovm/base/Types.h"

struct TRect;

// The map view moved or was resized: newView and oldView are the view rects in
// map pixels after and before. Sent by the view (CVXVisibleManager::SetViewRect)
// once it has moved its picture and dropped the visibles that left it; the
// terrain view it holds has followed before. Local: each machine has its own
// view. Subscribers are heard in the order of the numbers below.
extern TSignal<const TRect&, const TRect&>& g_ViewMoved;
namespace ViewMovedOrder {
constexpr i32 VISIBLES = 100;
constexpr i32 COVER_GRID = 200;
constexpr i32 FOG = 300;
constexpr i32 SOUND = 400;
}  // namespace ViewMovedOrder
