/*
 * Plays key scripts, mouse steps, clipboard contents and clock time into a text control and checks
 * text, caret, selection, notices, layout and pixels. TTextScene attaches the control to a buffer
 * it owns, gives it the focus that typed keys need and clears the notices from setup. When a scene
 * ends, its destructor checks the marked units behind the buffer, so each test that uses the scene
 * also checks the control's writes. Clipboard tests create a CSdlVideo first, because SDL's
 * clipboard needs its video part running. Line breaks are single line feeds in the text and CR LF
 * in clipboard copies and GetRange.
 */
#include "zovm/ui/CUITextW.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/zovm/ui/TextTestSupport.h"
#include "zovm/base/OsServices.h"
#include "zovm/os/SdlVideo.h"

namespace {

// The field sits at (10, 10), 60 x 30: ten characters by three lines of the
// monospaced font. A guard of marked units follows the buffer.
constexpr u32 GUARD = 8;
constexpr char16_t GUARD_UNIT = 0xBEEF;

struct TTextScene : TKeyScene {
  explicit TTextScene(u32 style = TEXTW_EDIT | TEXTW_UNDO, u32 bufSize = 128, const char16_t* filter = nullptr,
                      u32 undoSize = 4096)
      : font(MakeMonoFont()), storage(bufSize + GUARD, GUARD_UNIT) {
    const TWinRect where{10, 10, 69, 39};
    edit = MakeWindow<CUITextW>(owner, &where, style | WS_VISIBLE, 7, 0);
    // The control is told bufSize without the guard, so a write past its own end lands in the
    // marked units and not in foreign memory.
    EXPECT_EQ(edit->Attach(storage.data(), bufSize, font.get(), filter, undoSize), nullptr);
    desktop->SetFocus(edit);
    Idle();
    owner->notes.clear();
  }
  ~TTextScene() {
    for (u32 i = 0; i < GUARD; ++i) EXPECT_EQ(storage[storage.size() - 1 - i], GUARD_UNIT) << "written past the buffer";
  }
  std::u16string Text() const { return edit->GetTextW(); }
  std::pair<i32, i32> Sel() const { return {edit->GetSelStart(), edit->GetSelEnd()}; }
  // The middle of the character's cell on the given line.
  // The desktop hands a double-click only to a window still hovered since
  // the first press; releasing the capture ends that, so double-clicks go
  // straight to the control.
  void Click(u32 id, i32 column, i32 line = 0) {
    // x falls on the left edge of the column's cell, so a press at column n puts the caret before
    // character n, or at the end of a shorter text.
    const TWinPoint at{static_cast<i16>(10 + column * MONO_ADVANCE), static_cast<i16>(10 + line * MONO_LINE + 5)};
    if (id == UIM_LBUTTONDBLCLK) {
      edit->OnMouse(id, &at);
      Idle();
      return;
    }
    Mouse(id, at.x, at.y);
  }

  std::unique_ptr<CAAFont> font;
  std::vector<char16_t> storage;
  CUITextW* edit = nullptr;
};

TEST(CUITextW, TypingAndKeysEditTheText) {
  struct Case {
    const char* name;
    u32 style;
    std::u16string script;
    std::u16string want;
    i32 caret;
    std::pair<i32, i32> sel;
  };
  const u32 edit = TEXTW_EDIT;
  const u32 multi = TEXTW_EDIT | TEXTW_MULTILINE;
  // An empty selection has both ends at the caret. In the second case the caret stands at 2, Back
  // removes b and Del removes c, leaving "ad" with the caret at 1. In the column case Up passes
  // through the short line "ef" and still returns to column 4; after x is typed, two Downs end
  // behind "ghij", the end of a shorter line. A word move to the right also takes the blank after
  // the word, hence 0..4.
  const Case cases[] = {
      {"typing", edit, u"abc", u"abc", 3, {3, 3}},
      {"backspace and delete", edit, u"abcd{Left}{Left}{Back}{Del}", u"ad", 1, {1, 1}},
      {"home and end", edit, u"bc{Home}a{End}d", u"abcd", 4, {4, 4}},
      {"shift-left selects, typing replaces", edit, u"hello{S-Left}{S-Left}p", u"help", 4, {4, 4}},
      {"left collapses a selection to its start", edit, u"abc{S-Left}{S-Left}{Left}x", u"axbc", 2, {2, 2}},
      {"ctrl-left moves by words", edit, u"one two{C-Left}_", u"one _two", 5, {5, 5}},
      {"ctrl-shift-right selects a word", edit, u"one two{C-Home}{C-S-Right}", u"one two", 4, {0, 4}},
      {"enter in a multi-line editor", multi, u"ab{Enter}c", u"ab\nc", 4, {4, 4}},
      {"up and down keep the column", multi, u"abcd{Enter}ef{Enter}ghij{Up}{Up}x{Down}{Down}y", u"abcdx\nef\nghijy", 14,
       {14, 14}},
      {"enter in a field inserts nothing", edit, u"ab{Enter}", u"ab", 2, {2, 2}},
      {"tab goes to the parent", edit, u"a{Tab}b", u"ab", 2, {2, 2}},
      {"tab with ALLOWTAB", edit | TEXTW_ALLOWTAB, u"a{Tab}b", u"a\tb", 3, {3, 3}},
      {"select all and delete", edit, u"abc^A{Del}", u"", 0, {0, 0}},
      {"a label ignores keys", TEXTW_SELECTION, u"abc", u"", 0, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTextScene s(c.style);
    s.Play(c.script);
    EXPECT_EQ(s.Text(), c.want);
    EXPECT_EQ(s.edit->GetCaret(), c.caret);
    EXPECT_EQ(s.Sel(), c.sel);
  }
}

TEST(CUITextW, NoticesReachTheTarget) {
  TTextScene s;
  s.Play(u"a{Enter}{Up}{Esc}");
  s.desktop->SetFocus(nullptr);
  s.Idle();
  const TNotes got = s.owner->Only({UIM_TEXT_CHANGED, UIM_TEXT_ENTER, UIM_TEXT_UPKEY, UIM_TEXT_ESCAPE,
                                    UIM_TEXT_KILLFOCUS});
  // One change is expected, from the "a": Enter in a single-line field is reported but inserts
  // nothing.
  EXPECT_EQ(got, (TNotes{{UIM_TEXT_CHANGED, 0, 0}, {UIM_TEXT_ENTER, 0, 0}, {UIM_TEXT_UPKEY, 0, 0},
                         {UIM_TEXT_ESCAPE, 0, 0}, {UIM_TEXT_KILLFOCUS, 0, 0}}));
  // Escape still goes up to the parent; Enter's release does not.
  EXPECT_EQ(std::count(s.owner->keys.begin(), s.owner->keys.end(), UIM_KEYUP | UI_PASSED_UP), 2);  // Up, Esc
}

TEST(CUITextW, UndoGroupsTypingAndRedoesIt) {
  struct Case {
    const char* name;
    std::u16string script;
    std::u16string want;
  };
  // Typed characters join one record until the caret is moved, even if it returns to the same
  // place. Backspaces do not join: after two of them one undo brings back just "b". Typing over a
  // selection is undone in one go, both the new text and the removed one.
  const Case cases[] = {
      {"typed run is one record", u"abc^Z", u""},
      {"a move starts a new record", u"ab{Left}{Right}c^Z", u"ab"},
      {"two undos after a move", u"ab{Left}{Right}c^Z^Z", u""},
      {"redo", u"abc^Z^Y", u"abc"},
      {"undo of a deletion", u"abc{Back}{Back}^Z", u"ab"},
      {"undo of a replaced selection", u"abc{S-Left}{S-Left}x^Z", u"abc"},
      {"new edit drops the redo", u"abc^Zx^Y", u"x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTextScene s;
    s.Play(c.script);
    EXPECT_EQ(s.Text(), c.want);
  }
  TTextScene s;
  EXPECT_EQ(s.edit->Undo(), ERR_CANNOTUNDO);
  EXPECT_EQ(s.edit->Redo(), ERR_CANNOTREDO);
  s.Play(u"abc");
  ASSERT_EQ(s.edit->Undo(), nullptr);
  EXPECT_EQ(s.edit->GetCaret(), 0);
  ASSERT_EQ(s.edit->Redo(), nullptr);
  EXPECT_EQ(s.edit->GetCaret(), 3);
  // SetText forgets the history.
  ASSERT_EQ(s.edit->SetText("new", 1), nullptr);
  EXPECT_EQ(s.edit->Undo(), ERR_CANNOTUNDO);
}

TEST(CUITextW, UndoHistoryStaysWithinItsBudget) {
  // 40 bytes hold two records of 16 bytes and one saved character each.
  TTextScene s(TEXTW_EDIT | TEXTW_UNDO, 128, nullptr, 40);
  s.Play(u"a{Left}{Right}b{Left}{Right}c{Left}{Right}d");
  // A record with one character takes 16 + 2 = 18 bytes, so two need 36 and a third would make 54.
  // The oldest are dropped, which leaves the undo of d and c and then nothing. Deleting six
  // characters below needs 16 + 12 = 28 bytes, over the budget of 20.
  EXPECT_LE(s.edit->GetUndoBytes(), 40u);
  EXPECT_EQ(s.edit->Undo(), nullptr);
  EXPECT_EQ(s.edit->Undo(), nullptr);
  EXPECT_EQ(s.Text(), u"ab");
  EXPECT_EQ(s.edit->Undo(), ERR_CANNOTUNDO);
  // A record larger than the whole budget is not kept; the edit still happens.
  TTextScene small(TEXTW_EDIT | TEXTW_UNDO, 128, nullptr, 20);
  ASSERT_EQ(small.edit->SetText("abcdef", 1), nullptr);
  small.Play(u"^A{Del}");
  EXPECT_EQ(small.Text(), u"");
  EXPECT_EQ(small.edit->Undo(), ERR_CANNOTUNDO);
}

TEST(CUITextW, MouseSelects) {
  struct Step {
    u32 id;
    i32 column;
    bool shift;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::pair<i32, i32> sel;
    i32 caret;
  };
  // Start and end come back in order whatever the direction, and the caret tells which end moves:
  // a drag from 5 to 2 gives 2..5 with the caret at 2. After a double-click the drag grows by
  // whole words: "one" is 0..3, and reaching column 5 takes in all of "two" up to 7.
  const Case cases[] = {
      {"press puts the caret", {{UIM_LBUTTONDOWN, 4, false}, {UIM_LBUTTONUP, 4, false}}, {4, 4}, 4},
      {"drag selects", {{UIM_LBUTTONDOWN, 1, false}, {UIM_MOUSEMOVE, 5, false}, {UIM_LBUTTONUP, 5, false}},
       {1, 5}, 5},
      {"drag backwards", {{UIM_LBUTTONDOWN, 5, false}, {UIM_MOUSEMOVE, 2, false}, {UIM_LBUTTONUP, 2, false}},
       {2, 5}, 2},
      {"shift-press extends", {{UIM_LBUTTONDOWN, 2, false}, {UIM_LBUTTONUP, 2, false}, {UIM_LBUTTONDOWN, 6, true}},
       {2, 6}, 6},
      {"double-click selects the word",
       {{UIM_LBUTTONDOWN, 5, false}, {UIM_LBUTTONUP, 5, false}, {UIM_LBUTTONDBLCLK, 5, false}}, {4, 7}, 7},
      {"word drag extends by words",
       {{UIM_LBUTTONDOWN, 1, false}, {UIM_LBUTTONUP, 1, false}, {UIM_LBUTTONDBLCLK, 1, false},
        {UIM_MOUSEMOVE, 5, false}},
       {0, 7}, 7},
      {"a press past the text ends it", {{UIM_LBUTTONDOWN, 9, false}}, {8, 8}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTextScene s;
    ASSERT_EQ(s.edit->SetText("one two ", 1), nullptr);
    for (const Step& st : c.steps) {
      s.Hold(VKEY_SHIFT, st.shift);
      s.Click(st.id, st.column);
    }
    EXPECT_EQ(s.Sel(), c.sel);
    EXPECT_EQ(s.edit->GetCaret(), c.caret);
  }
  // A double-clicked word, then Shift+Right: one character more.
  TTextScene s;
  ASSERT_EQ(s.edit->SetText("one two three", 1), nullptr);
  s.Click(UIM_LBUTTONDOWN, 5);
  s.Click(UIM_LBUTTONUP, 5);
  s.Click(UIM_LBUTTONDBLCLK, 5);
  s.Click(UIM_LBUTTONUP, 5);
  s.Play(u"{S-Right}");
  // The word 4..7 keeps its start as the anchor, so the key moves the end alone.
  EXPECT_EQ(s.Sel(), (std::pair<i32, i32>{4, 8}));
}

TEST(CUITextW, PressTakesTheFocusFromAnotherWindow) {
  TTextScene s;
  // The scene has already given the control the focus, so it is moved away first; otherwise the
  // press would have nothing to take.
  s.desktop->SetFocus(s.owner);
  s.Idle();
  s.owner->notes.clear();
  s.Click(UIM_LBUTTONDOWN, 0);
  EXPECT_EQ(s.desktop->GetFocus(), s.edit);
  EXPECT_EQ(s.desktop->GetCapture(), s.edit);
  EXPECT_EQ(s.owner->Only({UIM_TEXT_FOCUS}).size(), 1u);
  s.Click(UIM_LBUTTONUP, 0);
  EXPECT_EQ(s.desktop->GetCapture(), nullptr);
}

TEST(CUITextW, ClipboardKeysCopyCutAndPaste) {
  CSdlVideo video;
  ASSERT_TRUE(video.IsReady());
  TTextScene s(TEXTW_EDIT | TEXTW_MULTILINE | TEXTW_UNDO);
  s.Play(u"one{Enter}two{S-Up}^C");
  char16_t clip[32];
  ASSERT_NE(ClipboardPasteText(clip, 32), 0);
  // Shift+Up goes from the end of "two" to the end of "one", so the selection is the line break
  // and "two". The copy writes the break as CR LF.
  EXPECT_EQ(std::u16string(clip), u"\r\ntwo");
  s.Play(u"^X");
  EXPECT_EQ(s.Text(), u"one");
  s.Play(u"{Home}^V");
  EXPECT_EQ(s.Text(), u"\ntwoone");
  EXPECT_EQ(s.edit->GetCaret(), 4);

  // Carriage returns alone and before line feeds paste as single line feeds.
  ASSERT_EQ(ClipboardCopyText(u"a\r\nb\rc"), 1);
  s.Play(u"^A^V");
  EXPECT_EQ(s.Text(), u"a\nb\nc");
  EXPECT_EQ(s.edit->GetLineCount(), 3);
  char16_t range[16];
  ASSERT_EQ(s.edit->GetRange(range, 16, 0, 100), nullptr);
  EXPECT_EQ(std::u16string(range), u"a\r\nb\r\nc");
  // Four units hold "a", CR, LF and the closing NUL. The call reports the shortage but still
  // leaves the part that fits, properly ended.
  EXPECT_EQ(s.edit->GetRange(range, 4, 0, 100), ERR_BUFFERTOOSMALL);
  EXPECT_EQ(std::u16string(range), u"a\r\n");
  // Ctrl+Insert copies, Shift+Insert pastes, Shift+Delete cuts.
  s.Play(u"{C-Home}{S-Right}{C-Ins}{End}{S-Ins}{S-Left}{S-Del}");
  EXPECT_EQ(s.Text(), u"a\nb\nc");
}

TEST(CUITextW, SecureFieldDrawsMaskedAndRefusesCopyAndCut) {
  CSdlVideo video;
  ASSERT_TRUE(video.IsReady());
  ASSERT_EQ(ClipboardCopyText(u"before"), 1);
  TTextScene secure(TEXTW_EDIT | TEXTW_SECURE);
  // The clipboard was filled beforehand, so the check below can tell a refused copy from one that
  // replaced its contents.
  secure.Play(u"pw1^A^C^X");
  EXPECT_EQ(secure.Text(), u"pw1");
  char16_t buffer[8];
  EXPECT_EQ(secure.edit->Copy(buffer, 8), ERR_ACCESSDENIED);
  EXPECT_EQ(secure.edit->Cut(buffer, 8), ERR_ACCESSDENIED);
  EXPECT_EQ(secure.Text(), u"pw1");
  char16_t clip[16];
  ASSERT_NE(ClipboardPasteText(clip, 16), 0);
  EXPECT_EQ(std::u16string(clip), u"before");
  // Pasting into it still works.
  secure.Play(u"{End}^V");
  EXPECT_EQ(secure.Text(), u"pw1before");

  // It paints exactly as a plain field showing "***".
  fonttest::TShadeCacheScope shades;
  TTextScene shown(TEXTW_EDIT);
  TTextScene masked(TEXTW_EDIT | TEXTW_SECURE);
  ASSERT_EQ(shown.edit->SetText("***", 1), nullptr);
  ASSERT_EQ(masked.edit->SetText("abc", 1), nullptr);
  const u8 white[3] = {255, 255, 255};
  for (TTextScene* s : {&shown, &masked}) {
    s->edit->SetColors(white, nullptr, nullptr);
    // Without focus neither field shows a caret, so a blink cannot make the two pictures differ.
    // Both scenes use the same place, which lets the pixels be compared one to one.
    s->desktop->SetFocus(nullptr);
    s->Repaint();
  }
  i32 inked = 0;
  for (i16 y = 10; y < 40; ++y) {
    for (i16 x = 10; x < 70; ++x) {
      ASSERT_EQ(masked.PixelAt(x, y), shown.PixelAt(x, y)) << x << "," << y;
      // Counting drawn pixels keeps two blank pictures from passing as equal.
      inked += shown.PixelAt(x, y) != 0;
    }
  }
  EXPECT_GE(inked, 3 * 40);  // three glyph boxes at least
}

TEST(CUITextW, NeverWritesPastItsBuffer) {
  // BufSize 128: the longest text is 126 units.
  TTextScene s(TEXTW_EDIT, 128);
  EXPECT_EQ(s.edit->SetText(std::string(126, 'x').c_str(), 1), nullptr);
  EXPECT_EQ(s.edit->GetLength(), 126);
  s.owner->notes.clear();
  EXPECT_EQ(s.edit->SetText(std::string(127, 'y').c_str(), 1), ERR_BUFFEROVERFLOW);
  EXPECT_EQ(s.Text(), std::u16string(126, u'x'));
  s.Idle();
  EXPECT_EQ(s.owner->Only({UIM_TEXT_OVERFLOW}).size(), 1u);
  s.Play(u"z");
  EXPECT_EQ(s.edit->GetLength(), 126);

  struct Case {
    const char* name;
    std::u16string pasted;
    std::u16string want;
    TErrorId error;
  };
  // The length is given because a string built from the literal alone would end at the first NUL.
  const std::u16string withNuls(u"a\0b\0c", 5);
  // A buffer of 15 holds 13 units of text by the same rule, 15 - 2. Text that is too long is
  // refused whole, not cut. Its size is measured after conversion: thirteen CRs and one LF are 14
  // units, but the last CR and the LF become a single break, which makes 13 and fits.
  const Case cases[] = {
      {"longer than the buffer", std::u16string(500, u'p'), u"", ERR_BUFFEROVERFLOW},
      {"exactly one too many", std::u16string(14, u'p'), u"", ERR_BUFFEROVERFLOW},
      {"NUL units are dropped", withNuls, u"abc", nullptr},
      {"line breaks shrink to fit", std::u16string(13, u'\r') + u"\n", std::u16string(13, u'\n'), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTextScene small(TEXTW_EDIT, 15);
    EXPECT_EQ(small.edit->Paste(c.pasted.data(), static_cast<i32>(c.pasted.size())), c.error);
    EXPECT_EQ(small.Text(), c.want);
  }
  // Invalid UTF-8 decodes to replacement characters, never past the buffer.
  TTextScene utf(TEXTW_EDIT, 6);
  // C3 wants a continuation byte and finds "(", and FF cannot start a character, so each becomes
  // one replacement character and "(" survives. Five three-byte characters below are five units,
  // one more than a buffer of 6 holds.
  EXPECT_EQ(utf.edit->SetText("\xC3(\xFF", 1), nullptr);
  EXPECT_EQ(utf.Text(), u"\uFFFD(\uFFFD");
  EXPECT_EQ(utf.edit->SetText("\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 1), ERR_BUFFEROVERFLOW);
  char out[4];
  // The three characters need 3 + 1 + 3 bytes and a NUL in UTF-8, more than the four offered.
  EXPECT_EQ(utf.edit->GetText(out, 4), ERR_BUFFEROVERFLOW);
}

TEST(CUITextW, ClipboardPasteLongerThanTheBufferIsRefused) {
  CSdlVideo video;
  ASSERT_TRUE(video.IsReady());
  ASSERT_EQ(ClipboardCopyText(std::u16string(5000, u'q').c_str()), 1);
  TTextScene s(TEXTW_EDIT, 32);
  s.Play(u"ab^V");
  EXPECT_EQ(s.Text(), u"ab");
  EXPECT_EQ(s.owner->Only({UIM_TEXT_OVERFLOW}).size(), 1u);
}

TEST(CUITextW, CharacterFiltersRefuseCharacters) {
  struct Case {
    const char* name;
    u32 style;
    const char16_t* filter;
    std::u16string typed;
    std::u16string want;
    size_t rejected;
  };
  // The first character of a filter sets its meaning and is not itself listed: "-" refuses the
  // characters after it, "+" accepts just those. Each refused character sends a notice of its own.
  // The number field keeps the leading minus but refuses "a" and the point.
  const Case cases[] = {
      {"file-name filter", TEXTW_EDIT, u"-&|^%<>~@#$;", u"a&b;c", u"abc", 2},
      {"allow list after its first character", TEXTW_EDIT, u"+xyz", u"axyzb", u"xyz", 2},
      {"number field", TEXTW_EDIT | TEXTW_NUMBER, nullptr, u"-1a2.5", u"-125", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTextScene s(c.style, 128, c.filter);
    s.Play(c.typed);
    EXPECT_EQ(s.Text(), c.want);
    EXPECT_EQ(s.owner->Only({UIM_TEXT_REJECTED}).size(), c.rejected);
  }
  TTextScene s;
  EXPECT_EQ(s.edit->SetFileNameFilter(), 1);
  EXPECT_EQ(s.edit->SetFileNameFilter(), 0);
  s.Play(u"&a");
  EXPECT_EQ(s.Text(), u"a");
  EXPECT_EQ(s.owner->Only({UIM_TEXT_REJECTED}), (TNotes{{UIM_TEXT_REJECTED, u'&', 0}}));
  // Pasting drops what typing would refuse.
  ASSERT_EQ(s.edit->Paste(u"b&c"), nullptr);
  EXPECT_EQ(s.Text(), u"abc");
}

TEST(CUITextW, NumberFieldsKeepTheirRange) {
  TTextScene s(TEXTW_EDIT | TEXTW_NUMBER);
  ASSERT_EQ(s.edit->SetText("250", 1), nullptr);
  EXPECT_EQ(s.edit->ApplyNumberLimits(), 100);
  EXPECT_EQ(s.Text(), u"100");
  s.edit->SetNumberRange(-5, 5);
  EXPECT_EQ(s.edit->ApplyNumberLimits(), 5);
  (void)s.edit->PostMessage(s.edit, UIM_TEXT_SPINSTEP, static_cast<std::uintptr_t>(-3), 0, 0);
  // The field holds 5 after the limits were applied, and the posted step of -3 takes it to 2. The
  // cast carries the negative amount through an unsigned parameter.
  s.Idle();
  EXPECT_EQ(s.Text(), u"2");
  TTextScene plain;
  EXPECT_EQ(plain.edit->ApplyNumberLimits(), -1);
}

TEST(CUITextW, LinesWrapAtBlanksAndFollowEdits) {
  // 60 pixels: ten characters a line.
  TTextScene s(TEXTW_EDIT | TEXTW_MULTILINE);
  s.edit->SetLayoutWidth(60);
  ASSERT_EQ(s.edit->SetText("aaaa bbbb cccc\nabcdefghijklmn", 1), nullptr);
  std::vector<i32> starts;
  for (i32 i = 0; i < s.edit->GetLineCount(); ++i) starts.push_back(s.edit->GetLineStart(i));
  // The blank at a wrap stays with the line before it: "aaaa bbbb " fills 0..9, "cccc" and its
  // break end at 14. The long word has no blank to wrap at and is cut after ten characters,
  // 15..24.
  EXPECT_EQ(starts, (std::vector<i32>{0, 10, 15, 25}));

  // Edits lay out only what they touch: the result equals a full layout.
  const std::u16string script = u"{C-Home}xx yy{Enter}{Down}{End}{Back}{Back}zz zz zz zz{C-End}{Enter}{Enter}q{Up}{Del}";
  TTextScene fresh(TEXTW_EDIT | TEXTW_MULTILINE);
  fresh.edit->SetLayoutWidth(60);
  s.Play(script);
  // Laying out the finished text in one go gives the reference for the line starts reached edit by
  // edit.
  ASSERT_EQ(fresh.edit->SetTextW(s.Text().c_str(), 1), nullptr);
  ASSERT_EQ(s.edit->GetLineCount(), fresh.edit->GetLineCount());
  for (i32 i = 0; i < s.edit->GetLineCount(); ++i) EXPECT_EQ(s.edit->GetLineStart(i), fresh.edit->GetLineStart(i));
  EXPECT_EQ(s.edit->GetMaxLineWidth(), fresh.edit->GetMaxLineWidth());
}

// A wrap width given after Attach (as the INI reader does) keeps centred and
// right-aligned text in place: the scroll is worked out for the new width,
// not for the unlimited layout Attach starts with.
TEST(CUITextW, AlignedTextWithAGivenWidthStaysInTheControl) {
  struct Case {
    const char* name;
    u32 align;
    i32 width;  // the wrap width; the control is 60 pixels wide
    i32 scroll;
  };
  // The scroll is the part of the layout hidden at the left: for centred text (120 - 60) / 2 = 30.
  // When the layout is as wide as the control there is nothing to hide, whatever the alignment.
  const Case cases[] = {
      {"centred, as wide as the control", TEXTW_ALIGN_CENTER, 60, 0},
      {"right-aligned, as wide as the control", TEXTW_ALIGN_RIGHT, 60, 0},
      {"centred, wider than the control shows its middle", TEXTW_ALIGN_CENTER, 120, 30},
      {"left-aligned", TEXTW_ALIGN_LEFT, 120, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTextScene s(TEXTW_MULTILINE | c.align);
    s.edit->SetLayoutWidth(c.width);
    ASSERT_EQ(s.edit->SetText("ab cd", 1), nullptr);
    EXPECT_EQ(s.edit->GetScrollX(), c.scroll);
  }
}

TEST(CUITextW, ScrollsToTheCaretAndByTheWheel) {
  TTextScene s(TEXTW_EDIT | TEXTW_MULTILINE);
  s.Play(u"1{Enter}2{Enter}3{Enter}4{Enter}5");
  EXPECT_EQ(s.edit->GetFirstLine(), 2);  // three lines show
  s.Play(u"{C-Home}");
  EXPECT_EQ(s.edit->GetFirstLine(), 0);
  (void)s.owner->PostMessage(s.edit, UIM_MOUSEWHEEL, 0, static_cast<std::uintptr_t>(-3), 0);
  s.Idle();
  // The wheel may go past the last full page: of five lines, 3 and 4 still show with an empty line
  // below, whereas following the caret stopped at 2.
  EXPECT_EQ(s.edit->GetFirstLine(), 3);
  // A long line scrolls sideways.
  TTextScene wide;
  wide.Play(u"abcdefghijklmnop");
  EXPECT_GT(wide.edit->GetScrollX(), 0);
  wide.Play(u"{Home}");
  EXPECT_EQ(wide.edit->GetScrollX(), 0);
}

TEST(CUITextW, CaretBlinksWhileFocused) {
  TTextScene s;
  const auto visible = [&] { return (s.edit->GetStyle() & TEXTW_CURSORVISIBLE) != 0; };
  EXPECT_TRUE(visible());
  EXPECT_FALSE(s.edit->GetCaretRect().IsEmpty());
  s.Advance(TEXTW_BLINK_MS);
  EXPECT_FALSE(visible());
  s.Advance(TEXTW_BLINK_MS);
  EXPECT_TRUE(visible());
  s.Advance(TEXTW_BLINK_MS);
  s.Play(u"a");  // a moved caret shows at once and for a whole period
  EXPECT_TRUE(visible());
  s.Advance(TEXTW_BLINK_MS);
  EXPECT_TRUE(visible());
  s.Advance(TEXTW_BLINK_MS);
  EXPECT_FALSE(visible());
  s.desktop->SetFocus(nullptr);
  s.Advance(TEXTW_BLINK_MS * 3);
  EXPECT_FALSE(visible());
  EXPECT_TRUE(s.edit->GetCaretRect().IsEmpty());
  // A blink still waiting in the timer heap would be counted here.
  EXPECT_EQ(s.heap.GetCount(), 0u);  // the blink stopped
}

TEST(CUITextW, LineFeedHelpersConvertInPlace) {
  struct Case {
    const char* in;
    u32 size;
    const char* expanded;  // null: overflow
  };
  // The size counts the closing NUL: "a\nb" grows to four characters and needs 5. At 4 it is
  // refused and the buffer must be unchanged, so the length is checked before anything is moved.
  // Stripping then gives back the input in every case, as a refused one has no carriage returns to
  // lose.
  const Case cases[] = {{"a\nb", 5, "a\r\nb"}, {"a\nb", 4, nullptr}, {"\n\n", 5, "\r\n\r\n"}, {"", 1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    char buffer[16] = {};
    std::strcpy(buffer, c.in);
    EXPECT_EQ(ExpandLineFeeds(buffer, c.size), c.expanded ? nullptr : ERR_BUFFEROVERFLOW);
    EXPECT_STREQ(buffer, c.expanded ? c.expanded : c.in);
    StripCarriageReturns(buffer);
    EXPECT_STREQ(buffer, c.in);
  }
}

}  // namespace
