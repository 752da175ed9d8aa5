#pragma once

// A monospaced test font and a scene that types into the focus window, for
// the tests of the text control, lists, dialogs and combo boxes.

#include <memory>
#include <string>

#include "tests/zovm/gfx/FontTestSupport.h"
#include "tests/zovm/ui/ControlTestSupport.h"
#include "zovm/ui/VirtualKeys.h"

// Every character from " " to "~" and U+3000 advances 6 pixels (A 0, B 5,
// C 1); visible glyphs are a full 5 x 8 box. Ascent 8 and descent 2: lines
// are 10 pixels high, the caret 2 wide.
inline fonttest::Bytes MonoFontBytes() {
  fonttest::TTestRange ascii;
  for (u32 code = 0x20; code <= 0x7E; ++code) {
    fonttest::TTestGlyph glyph{code, 0, 5, 1, TGlyphBox{0, 0, 4, 7}, {}};
    if (code != 0x20) glyph.runs = fonttest::Runs(7, 40);
    else glyph.box = TGlyphBox{};
    ascii.glyphs.push_back(glyph);
  }
  fonttest::TTestRange ideographic;
  ideographic.glyphs.push_back(fonttest::TTestGlyph{0x3000, 0, 5, 1, TGlyphBox{}, {}});
  fonttest::TAbcfSpec spec;
  spec.ranges = {ascii, ideographic};
  return fonttest::BuildAbcf(spec);
}
inline std::unique_ptr<CAAFont> MakeMonoFont() { return fonttest::OpenAbcf(MonoFontBytes()); }
inline constexpr i16 MONO_ADVANCE = 6;
inline constexpr i16 MONO_LINE = 10;

// A control scene that also holds keys down and plays key scripts to the
// focus window: plain characters are typed; "{Name}" presses a key (Left,
// Right, Up, Down, Home, End, PgUp, PgDn, Back, Del, Enter, Esc, Tab, Ins),
// prefixed "S-" for Shift and "C-" for Ctrl; "^X" sends the control
// character of Ctrl+X (as key translation does).
struct TKeyScene : TControlScene {
  void Hold(u16 key, bool down) { app.keysDown[key] = down; }
  void Press(u16 key, u32 modifiers = 0) {
    Hold(VKEY_SHIFT, modifiers & KEYMOD_SHIFT);
    Hold(VKEY_CONTROL, modifiers & KEYMOD_CTRL);
    Notify(UIM_KEYDOWN, std::uintptr_t{key} << 16, modifiers);
    if (const u16 c = ControlCharacterForKey(key, modifiers)) Notify(UIM_CHAR, c, modifiers);
    Notify(UIM_KEYUP, std::uintptr_t{key} << 16, modifiers);
    Hold(VKEY_SHIFT, false);
    Hold(VKEY_CONTROL, false);
    Idle();
  }
  void Char(char16_t c, u32 modifiers = 0) {
    Hold(VKEY_CONTROL, modifiers & KEYMOD_CTRL);
    Notify(UIM_CHAR, c, modifiers);
    Hold(VKEY_CONTROL, false);
    Idle();
  }
  void Play(const std::u16string& script) {
    for (size_t i = 0; i < script.size(); ++i) {
      if (script[i] == u'^' && i + 1 < script.size()) {
        Char(static_cast<char16_t>(script[++i] - u'A' + 1), KEYMOD_CTRL);
        continue;
      }
      if (script[i] != u'{') {
        Char(script[i]);
        continue;
      }
      const size_t close = script.find(u'}', i);
      std::u16string name = script.substr(i + 1, close - i - 1);
      i = close;
      u32 modifiers = 0;
      while (name.size() > 2 && name[1] == u'-') {
        modifiers |= name[0] == u'S' ? KEYMOD_SHIFT : KEYMOD_CTRL;
        name = name.substr(2);
      }
      struct TName {
        const char16_t* name;
        u16 key;
      };
      static const TName keys[] = {{u"Left", VKEY_LEFT}, {u"Right", VKEY_RIGHT}, {u"Up", VKEY_UP},
                                   {u"Down", VKEY_DOWN}, {u"Home", VKEY_HOME},   {u"End", VKEY_END},
                                   {u"PgUp", VKEY_PRIOR}, {u"PgDn", VKEY_NEXT},  {u"Back", VKEY_BACK},
                                   {u"Del", VKEY_DELETE}, {u"Enter", VKEY_RETURN}, {u"Esc", VKEY_ESCAPE},
                                   {u"Tab", VKEY_TAB},    {u"Ins", VKEY_INSERT},  {u"Space", VKEY_SPACE}};
      for (const TName& k : keys) {
        if (name == k.name) Press(k.key, modifiers);
      }
    }
  }
};
