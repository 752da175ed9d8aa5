/*
 * Keeps at most one console line in a private owner and publishes it through a raw pointer that is
 * set and cleared along with it.
 */
#include "game/modes/GameStatusLine.h"

#include <memory>

#include "engine/render/CVXConsole.h"
#include "zovm/base/SyncGuard.h"

CVXConsoleLine* g_StatusLine = nullptr;

namespace {

constexpr i32 STATUS_LINE_FROM_RIGHT = 400;
constexpr i32 STATUS_LINE_FROM_BOTTOM = 40;

// Built on first use, so it does not depend on the order in which other files' statics are
// initialised.
std::unique_ptr<CVXConsoleLine>& Owner() {
  static std::unique_ptr<CVXConsoleLine> owner;
  return owner;
}

}  // namespace

void CreateStatusLine(i32 viewWidth, i32 viewHeight, CGlyphFont* font) {
  DestroyStatusLine();
  // A view of 1024 by 768 puts the line at 624, 728.
  Owner() = std::make_unique<CVXConsoleLine>(viewWidth - STATUS_LINE_FROM_RIGHT, viewHeight - STATUS_LINE_FROM_BOTTOM,
                                             font, CONSOLE_ALIGN_LEFT);
  g_StatusLine = Owner().get();
}

void DestroyStatusLine() {
  Owner().reset();
  g_StatusLine = nullptr;
}
