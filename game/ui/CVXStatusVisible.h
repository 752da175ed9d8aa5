#pragma once
// The status lines in the upper right corner of the map view: the game time
// and the replay's state, the local player's status lines and the
// announcements for everyone and for the local player.

#include <string>
#include <vector>

#include "engine/render/CVXVisible.h"
#include "engine/render/CVXVisibleManager.h"

class CGlyphFont;
class CVXTeamStatus;

inline constexpr i32 STATUS_LINES_Z = 10000;
inline constexpr i32 STATUS_LINES_WIDTH = 300;
inline constexpr i32 STATUS_LINES_TOP = 10;

// What the lines are made from besides the panel.
struct TStatusLineState {
  i32 localPlayer = -1;  // -1: none
  bool full = false;     // full (game time, all entries, "$" announcements) or short
  bool replay = false;   // a replay plays back
  bool replayFinished = false;
  u32 gameTime = 0;  // ms
};

// How many lines the rectangle is laid out for: the shown announcements of
// everyone's set and the local player's (with the "$" ones and the game time
// in full mode), the local player's non-empty status entries (important
// ones only in short mode), and one during a replay.
i32 StatusLineCount(const CVXTeamStatus& status, const TStatusLineState& state);
// The lines drawn, top to bottom: in full mode the game time and the
// replay's line (nothing at all for a local player above 7 outside a
// replay), the status entries, then the announcements ("$" ones first in
// full mode; everyone's before the player's). Game time and replay texts
// are translated; the rest is drawn as it stands.
std::vector<std::string> StatusLines(const CVXTeamStatus& status, const TStatusLineState& state);
// "Game time: %s1:%s2:%s3" with hours, minutes and seconds of two digits,
// translated when the game has a translation table.
std::string StatusGameTimeLine(u32 gameTimeMs);

class CVXStatusVisible : public CVXVisible {
 public:
  static constexpr char CLASS_NAME[] = "CVXStatusVisible";
  static constexpr TClassId CLASS_ID = CLASS_NAME;
  TClassId GetClassId() const override { return CLASS_ID; }
  void* CastTo(TClassId id) override { return id == CLASS_ID ? this : CVXVisible::CastTo(id); }

  // Hidden; the font is borrowed and may be null (nothing is drawn then).
  CVXStatusVisible(CVXTeamStatus& status, CGlyphFont* linesFont);
  ~CVXStatusVisible() override;

  void Draw(CDC& surface, TVXZBinEntry& drawEntry) override;
  // Lays out again unless hidden; never deleted with the view.
  bool OnViewMoved() override;

  // The rectangle below the view's top right corner for the lines; the old
  // and the new one marked dirty.
  void Layout();
  // The lines with the rectangle moved by offset.
  void DrawAt(CDC& surface, TPoint offset);
  // The running game's state of the lines in this mode.
  TStatusLineState CurrentState() const;

  i32 Lines() const { return lineCount; }
  bool full = false;

 private:
  void DrawLines(CDC& surface, const TRect& area);
  float LineHeight() const;

  CVXTeamStatus* owner = nullptr;
  CGlyphFont* font = nullptr;
  TVXZBinEntry entry;
  i32 lineCount = 1;
};
