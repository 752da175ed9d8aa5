#pragma once

#include "zovm/ui/CUIIniReader.h"

class CGlyphFont;

// The readers of the engine's control types. Each creates its control when
// *window is null (a child of parent with an empty rect), chains to the
// reader of its base type and reads its own keys. Controls made through a
// table carry the type's release function as destroy callback, which gives
// back what the readers took from g_ResourceCache.
[[nodiscard]] TErrorId UIReadWindow(CWindow** window, CWindow* parent, CUIIniReader* reader);
[[nodiscard]] TErrorId UIReadControl(CWindow** window, CWindow* parent, CUIIniReader* reader);
[[nodiscard]] TErrorId UIReadDialog(CWindow** window, CWindow* parent, CUIIniReader* reader);
[[nodiscard]] TErrorId UIReadButton(CWindow** window, CWindow* parent, CUIIniReader* reader);
[[nodiscard]] TErrorId UIReadImageButton(CWindow** window, CWindow* parent, CUIIniReader* reader);
[[nodiscard]] TErrorId UIReadSpin(CWindow** window, CWindow* parent, CUIIniReader* reader);
[[nodiscard]] TErrorId UIReadCombobox(CWindow** window, CWindow* parent, CUIIniReader* reader);
[[nodiscard]] TErrorId UIReadFrame(CWindow** window, CWindow* parent, CUIIniReader* reader);
[[nodiscard]] TErrorId UIReadBackground(CWindow** window, CWindow* parent, CUIIniReader* reader);
[[nodiscard]] TErrorId UIReadDarkFrame(CWindow** window, CWindow* parent, CUIIniReader* reader);
[[nodiscard]] TErrorId UIReadScroll(CWindow** window, CWindow* parent, CUIIniReader* reader);
[[nodiscard]] TErrorId UIReadList(CWindow** window, CWindow* parent, CUIIniReader* reader);
[[nodiscard]] TErrorId UIReadTextW(CWindow** window, CWindow* parent, CUIIniReader* reader);

// The release functions: every one gives back the resources the control
// holds (bitmaps, fonts, a text buffer); they differ only in name.
void UIReleaseHeld(CUIControl* control);
void UIReleaseButton(CUIControl* control);
void UIReleaseSpin(CUIControl* control);
void UIReleaseCombobox(CUIControl* control);
void UIReleaseImageButton(CUIControl* control);
void UIReleaseFrame(CUIControl* control);
void UIReleaseScroll(CUIControl* control);
void UIReleaseList(CUIControl* control);
void UIReleaseTextW(CUIControl* control);

// What every reader does with its keys, for the readers of other tables: an
// image value ("file[, x, y]") or a font held by the control until its
// release function runs (null when absent or unloadable); a control refused
// for a missing or unusable key (the fault noted, the line logged when
// given, the control deleted; INVALIDFORMAT).
CBitmap* UIHoldImage(CUIIniReader* reader, CUIControl* control, const char* key, TWinPoint* point);
CGlyphFont* UIHoldFont(CUIIniReader* reader, CUIControl* control, const char* key);
[[nodiscard]] TErrorId UIRefuseControl(CWindow** window, CUIIniReader* reader, const char* key, const char* logLine);
// A line of the process log (while it is enabled).
void UILogLine(const char* line);

// The engine's control-type table (15 records and the end record).
extern const TUIControlType g_UIControlTypes[];
