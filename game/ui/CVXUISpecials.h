#pragma once

#include <map>
#include <string>
#include <utility>

#include "zovm/ui/CUIControl.h"

class CBitmap;
class CHashIni;
class CUIButton;
class CUITextW;
class CVXScriptObj;

// The window's children by id.
inline constexpr u32 SPECIALS_FIRST_BUTTON = 2112;
inline constexpr u32 SPECIALS_SECOND_BUTTON = 2113;
inline constexpr u32 SPECIALS_FIRST_CAPTION = 2114;
inline constexpr u32 SPECIALS_SECOND_CAPTION = 2115;
inline constexpr u32 SPECIALS_EXTRA_TEXT = 2111;
// The special of units whose class eats at "feeding_speed" 2 or more.
inline constexpr i32 SPECIAL_FEEDING = 14;
inline constexpr i32 SPECIAL_FEEDING_SPEED = 2;
inline constexpr char SPECIALS_FILE[] = "gameini/infobar/Specials.ini";

// One line of "Specials Map": the picture (held from the resource cache),
// the caption's text key and the help topic; int1 and int2 are kept as
// read and used by nothing here.
struct TVXSpecial {
  CBitmap* image = nullptr;
  std::string captionKey;
  std::string helpTopic;
  i32 int1 = 0;
  i32 int2 = 0;
};

// A small window of the inventory that shows up to two specialities of the
// one selected unit when it carries no items: a picture button with its
// caption each; a right click after the pointer rested opens the special's
// help topic. Made of "gameini/infobar/Specials.ini".
class CVXUISpecials : public CUIControl {
  ZV_CLASS(CVXUISpecials, CUIControl)

 public:
  CVXUISpecials(CWindow* parent, const TWinRect* rect, u32 style);
  // Gives every special's picture back to the resource cache.
  ~CVXUISpecials() override;

  // Reads the file: the children of "Specials Objects", the map of
  // "Specials Map", then the window's rect around the children.
  [[nodiscard]] TErrorId Load(const char* path);
  // The same from a file already read (the fuzzer, tests).
  [[nodiscard]] TErrorId LoadFrom(CHashIni& ini);
  // The unit's specials shown, or the window hidden (null, none found).
  void ShowFor(const CVXScriptObj* unit);
  // Shows the specials of those numbers (0: none; a number without a record
  // shows nothing in its place), or hides the window without a first one.
  void ShowNumbers(i32 first, i32 second);
  // The window and its direct children invisible.
  void Hide();
  void OnMouse(u32 event, const TWinPoint* point) override;

  // The two special numbers of a flags word and a class's feeding speed
  // (0: none).
  static std::pair<i32, i32> SpecialsOf(u32 unitFlags, i32 feedingSpeed);
  // The people's name that replaces "%r" in the picture names: the local
  // player's ("Gaul" without one).
  static const char* PeopleName(i32 race);

  const std::map<i32, TVXSpecial>& GetMap() const { return specials; }
  const TVXSpecial* GetFirstShown() const { return firstShown; }
  const TVXSpecial* GetSecondShown() const { return secondShown; }
  const TWinRect& GetFirstRect() const { return firstRect; }
  const TWinRect& GetSecondRect() const { return secondRect; }

 private:
  void ReadMap(CHashIni& ini);
  void ReleaseImages();
  void FindChildren();
  TWinRect LayOut(const TVXSpecial& special, CUIButton* button, CUITextW* caption);
  u32 Now() const;

  std::map<i32, TVXSpecial> specials;
  CUIButton* firstButton = nullptr;
  CUIButton* secondButton = nullptr;
  CUITextW* firstCaption = nullptr;
  CUITextW* secondCaption = nullptr;
  CUITextW* extraText = nullptr;
  const TVXSpecial* firstShown = nullptr;
  const TVXSpecial* secondShown = nullptr;
  TWinRect firstRect{1, 1, 0, 0};
  TWinRect secondRect{1, 1, 0, 0};
};
