#pragma once

#include <memory>
#include <vector>

#include "engine/core/ThreadManager.h"
#include "engine/render/CVXVisible.h"
#include "engine/render/CVXVisibleManager.h"
#include "zovm/gfx/TWinRect.h"

class CGlyphFont;
class CHashIni;

// z of the console lines: above everything else of the view.
inline constexpr i32 CONSOLE_LINE_Z = 100000;
// z of the dark band: just below the console lines.
inline constexpr i32 DARK_RECT_Z = 99999;
// Bytes of text a console line keeps (a longer text is cut on a character
// boundary).
inline constexpr u32 CONSOLE_LINE_BYTES = 255;
// Characters WrapLine gives one console line at most.
inline constexpr i32 CONSOLE_LINE_CHARS = 255;
// The formatting buffer of CVXConsole::Printf; longer messages are cut.
inline constexpr u32 CONSOLE_BUFFER_BYTES = 1024;
// The console's scroll thread.
inline constexpr u32 CONSOLE_SCROLL_THREAD_ID = 0;

// How a console line is placed against its x.
enum EVXConsoleAlign : i32 {
  CONSOLE_ALIGN_LEFT = 0,
  CONSOLE_ALIGN_RIGHT = 1,
  CONSOLE_ALIGN_CENTRE = 2,
};

// The line height of a font in whole pixels (ascent + descent); 0 without one.
i32 ConsoleFontHeight(const CGlyphFont* font);

// One line of white text with a dark outline at a place of the view (x, y
// relative to its top-left corner). It follows the view and is never
// deleted by the visibles manager.
class CVXConsoleLine : public CVXVisible {
 public:
  static constexpr char CLASS_NAME[] = "CVXConsoleLine";
  static constexpr TClassId CLASS_ID = CLASS_NAME;
  TClassId GetClassId() const override { return CLASS_ID; }
  void* CastTo(TClassId id) override { return id == CLASS_ID ? this : CVXVisible::CastTo(id); }

  // font: borrowed, may be null (the line then draws and measures nothing).
  CVXConsoleLine(i32 viewX, i32 viewY, CGlyphFont* lineFont, i32 lineAlign);
  ~CVXConsoleLine() override;

  // Replaces the text (UTF-8). More than 255 bytes keep the longest prefix
  // of whole characters that fits.
  void SetText(const char* utf8);
  void SetPosition(i32 viewX, i32 viewY, i32 lineAlign);

  void Draw(CDC& surface, TVXZBinEntry& drawEntry) override;
  // The text at a point: each line-feed piece outlined in black under white,
  // one font height apart.
  virtual void DrawText(CDC& surface, TPoint p);
  // The text at (offsetX + offset.x, offsetY + offset.y): the zoom map shows
  // the consoles on its own picture.
  virtual void DrawAt(CDC& surface, TPoint offset);
  // Follows the view; answers false.
  bool OnViewMoved() override;

  const char* GetText() const { return text; }
  i32 GetCharCount() const { return charCount; }
  i32 GetWidth() const { return width; }
  TPoint GetViewPos() const { return {offsetX, offsetY}; }
  TVXZBinEntry& GetEntry() { return entry; }
  CGlyphFont* GetFont() const { return font; }

 private:
  void Layout();

  char text[CONSOLE_LINE_BYTES + 1] = {};
  i32 charCount = 0;
  // Text width + 2 pixels; 0 without a font.
  i32 width = 0;
  TVXZBinEntry entry;
  i32 offsetX = 0;
  i32 offsetY = 0;
  i32 align = CONSOLE_ALIGN_LEFT;
  CGlyphFont* font = nullptr;
};

// The console values of the constants file, section "GamePlay". A key the
// file lacks keeps the value given here.
struct TVXConsoleConstants {
  i32 scroll = 0;              // "ConsoleScroll": non-zero scrolls on its own
  i32 scrollTime = 5000;       // "ConsoleScrollTime": time between scroll steps
  i32 noScrolledLines = 0;     // "ConsoleNoScrolledLines": lines the timer leaves
};
void LoadConsoleConstants(const CHashIni& ini, TVXConsoleConstants& out);

// What one console line takes of a UTF-16 text (WrapLine).
struct TVXWrappedLine {
  i32 consumed = 0;  // characters to move past, the line break included
  i32 shown = 0;     // characters that the line shows
};

// Cuts the next console line from text (length -1: to the terminator): the
// characters before the first CR or LF, at most maxChars, and as many as fit
// width pixels with the font, broken after the last blank (below 33, or the
// ideographic space) before the first character that passes the width. A
// CR LF (or LF CR) right after the line is consumed with it. A line that
// starts with text always shows at least one character, so a narrow width
// cannot stall the caller.
TVXWrappedLine WrapLine(const char16_t* text, i32 length, i32 maxChars, i32 width, const CGlyphFont* font);

// A fixed number of lines near a corner of the view: Printf wraps a message
// to two thirds of the display width and appends it at the bottom, the
// oldest lines scrolling up; thread 0 scrolls on its own while more than
// "ConsoleNoScrolledLines" lines are used. Runs on the game's real-time
// manager and has no handle.
class CVXConsole : public CVXThreadable {
 public:
  // Line i at (x, y + i * h * 4 / 3) for font height h, left-aligned.
  CVXConsole(CGlyphFont* lineFont, i32 x, i32 y, i32 lineCount, ThreadManager* timerManager,
             const TVXConsoleConstants& consoleConstants = {});
  ~CVXConsole() override;

  // Clears the schedule; with scrolling on, the first step after ScrollTime.
  void Start();
  // Formats (at most 1023 bytes) and prints.
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Prints a UTF-8 text as it stands (no format).
  void Print(const char* utf8);
  // Every line empty.
  void Clear();
  // Moves every line up by one: the last used line becomes empty.
  void ScrollUp();
  // Shows or hides every line (the text stays and messages still arrive).
  void SetShown(bool shown);
  bool IsShown() const { return shown; }
  void DrawAt(CDC& surface, TPoint offset);

  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return 1; }

  i32 GetLineCount() const { return static_cast<i32>(lines.size()); }
  i32 GetUsedLines() const { return usedLines; }
  CVXConsoleLine& GetLine(i32 i) { return *lines[static_cast<size_t>(i)]; }

  TVXConsoleConstants constants;

 private:
  void ScheduleScroll();

  std::vector<std::unique_ptr<CVXConsoleLine>> lines;
  i32 usedLines = 0;
  bool shown = true;
  char buffer[CONSOLE_BUFFER_BYTES] = {};
};

// A band of the view (relative to its top-left corner) drawn at half
// brightness behind the help texts.
class CVXDarkRect : public CVXVisible {
 public:
  static constexpr char CLASS_NAME[] = "CVXDarkRect";
  static constexpr TClassId CLASS_ID = CLASS_NAME;
  TClassId GetClassId() const override { return CLASS_ID; }
  void* CastTo(TClassId id) override { return id == CLASS_ID ? this : CVXVisible::CastTo(id); }

  explicit CVXDarkRect(const TWinRect& viewRect);
  ~CVXDarkRect() override;

  void Draw(CDC& surface, TVXZBinEntry& drawEntry) override;
  void DrawAt(CDC& surface, TPoint offset);
  // Follows the view, marking the old and new place dirty; answers false.
  bool OnViewMoved() override;

 private:
  void Layout();
  void Darken(CDC& surface, TRect area) const;

  TWinRect band;
  TVXZBinEntry entry;
};

// The band behind the help texts from section "HelpText" of the constants
// file: when "DarkRect" is set, the window's width and "DarkH" pixels high,
// ending 80 pixels above the window's bottom (window: relative to the view's
// top-left corner). Null when "DarkRect" is 0 or missing, or "DarkH" is
// missing (logged).
std::unique_ptr<CVXDarkRect> MakeHelpTextDarkRect(const CHashIni& ini, const TWinRect& window);
