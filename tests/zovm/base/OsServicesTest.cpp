/*
 * Checks the clipboard, message box and version services. The clipboard works only while SDL's
 * video subsystem is up, so the tests that use it keep a CSdlVideo object alive, and one test
 * relies on none being there. Message boxes are tried on a driver without a screen, where they
 * write "title: text" to stderr and answer at once, so the tests capture that stream.
 */
#include "zovm/base/OsServices.h"

#include <gtest/gtest.h>

#include <string>

#include "zovm/os/SdlVideo.h"

namespace {

TEST(OsServices, ClipboardRoundTripsUtf16) {
  CSdlVideo video;
  ASSERT_TRUE(video.IsReady());
  const char16_t text[] = u"Grüße, мир \u4e16\u754c\r\nline 2";
  ASSERT_EQ(ClipboardCopyText(text), 1);
  char16_t back[64];
  ASSERT_NE(ClipboardPasteText(back, 64), 0);
  EXPECT_EQ(std::u16string(back), std::u16string(text));
  // A small buffer takes capacity - 1 characters and the terminator.
  char16_t small[5] = {1, 1, 1, 1, 1};
  ASSERT_NE(ClipboardPasteText(small, 5), 0);
  EXPECT_EQ(std::u16string(small), u"Grüß");
  EXPECT_EQ(ClipboardPasteText(small, 0), 0);
}

TEST(OsServices, EmptyClipboardPastesNothing) {
  CSdlVideo video;
  ASSERT_TRUE(video.IsReady());
  EXPECT_EQ(ClipboardCopyText(u""), 1);
  // Starts with a character, so the check below shows that a failed paste still leaves an empty
  // string and not the old content.
  char16_t back[8] = {'x', 0};
  EXPECT_EQ(ClipboardPasteText(back, 8), 0);
  EXPECT_EQ(back[0], 0);
  // A null text is a failure, unlike the empty text above, which counts as copied.
  EXPECT_EQ(ClipboardCopyText(nullptr), 0);
}

TEST(OsServices, ClipboardNeedsTheVideoSubsystem) {
  // A precondition: a video object left over from another test would make the calls below succeed.
  ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  EXPECT_EQ(ClipboardCopyText(u"x"), 0);
  char16_t back[4] = {'x', 0};
  EXPECT_EQ(ClipboardPasteText(back, 4), 0);
  EXPECT_EQ(back[0], 0);
}

TEST(OsServices, HeadlessMessageBoxWritesToStderrAndAnswersTheDefaultButton) {
  // Fatal on purpose: with a real screen the calls below would open boxes and wait for a click.
  ASSERT_TRUE(SdlVideoIsHeadless()) << "the tests run on the offscreen video driver";
  struct Case {
    const char* name;
    u32 style;
    i32 want;
  };
  const Case cases[] = {
      {"ok", MSGBOX_OK | MSGBOX_ICONERROR, MSGBOX_IDOK},
      {"yes/no", MSGBOX_YESNO | MSGBOX_ICONQUESTION, MSGBOX_IDYES},
      {"yes/no, second default", MSGBOX_YESNO | MSGBOX_DEFBUTTON2, MSGBOX_IDNO},
      {"retry/cancel, third default (none): last", MSGBOX_RETRYCANCEL | MSGBOX_DEFBUTTON3, MSGBOX_IDCANCEL},
      {"yes/no/cancel, third default", MSGBOX_YESNOCANCEL | MSGBOX_DEFBUTTON3, MSGBOX_IDCANCEL},
      {"abort/retry/ignore", MSGBOX_ABORTRETRYIGNORE, MSGBOX_IDABORT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    // With no user to choose, the answer is the default button. A default beyond the last button
    // falls back to the last, so the third of retry/cancel gives cancel.
    EXPECT_EQ(MessageBoxUtf8("Fatal Error", "Video Mode Unavailable", c.style), c.want);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Fatal Error: Video Mode Unavailable\n");
  }
}

TEST(OsServices, MessageBoxTextsAreCutToTheirRoomOnCharacterBoundaries) {
  std::string title;
  for (int i = 0; i < 1100; ++i) title += "\xc3\xa9";  // é, two bytes each
  std::string text(9000, 'x');
  text += "\xff";  // malformed: shown as U+FFFD if it were kept
  testing::internal::CaptureStderr();
  (void)MessageBoxUtf8(title.c_str(), text.c_str(), MSGBOX_OK);
  const std::string out = testing::internal::GetCapturedStderr();
  std::string wantTitle;
  // Of 1100 characters 1023 are kept, which is 2046 bytes, so no lone lead byte remains at the
  // end.
  for (int i = 0; i < 1023; ++i) wantTitle += "\xc3\xa9";
  EXPECT_EQ(out, wantTitle + ": " + std::string(8191, 'x') + "\n");
}

TEST(OsServices, VersionIsTheUnicodeFamilyWithTheCallersCode) {
  TOsVersion version;
  // Set before the call to show that GetOsVersion fills the other fields and leaves this one
  // alone.
  version.code = 42;
  GetOsVersion(&version);
  EXPECT_EQ(version.family, 3u);
  EXPECT_GT(version.major, 0u);
  EXPECT_EQ(version.code, 42u);
  // Holds only if the text ends inside its array; without a terminator the length would reach the
  // array's size or more.
  EXPECT_LT(std::string(version.servicePack).size(), sizeof version.servicePack);
  EXPECT_EQ(OsIsWin9x(), 0);
}

}  // namespace
