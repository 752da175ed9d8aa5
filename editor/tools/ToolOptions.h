#pragma once

#include "zovm/base/Types.h"

class CUIDialog;

// The height pages' level field (the size list and the density are the
// tools dialog's TOOL_PAGE_SIZE_LIST and TOOL_PAGE_DENSITY).
inline constexpr u32 TOOL_LEVEL_TEXT_ID = 0x6662;

// The current entry of the page's size list (a combo box or a list); fallback
// without the list or with none current.
i32 ReadSizeList(CUIDialog* panel, i32 fallback);
// Makes the step (held to the list's entries) the list's current entry and
// repaints it; nothing without the list.
void WriteSizeList(CUIDialog* panel, i32 step);
// The decimal number of a text control held to minimum..maximum; fallback
// without the control or a number in it.
i32 ReadNumberText(CUIDialog* panel, u32 id, i32 fallback, i32 minimum, i32 maximum);
// Writes the number in decimal; with a range, the control's number limits
// become it first.
void WriteNumberText(CUIDialog* panel, u32 id, i32 value);
void SetNumberTextRange(CUIDialog* panel, u32 id, i32 minimum, i32 maximum);

// The session's modified flag, which the editor sets from here: every edit a
// tool makes calls NoteToolEdit. Without a handler (tests) nothing happens.
using TToolEditHandler = void (*)();
void SetToolEditHandler(TToolEditHandler handler);
void NoteToolEdit();
