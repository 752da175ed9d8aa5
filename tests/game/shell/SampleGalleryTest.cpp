// The control gallery driven through the desktop's messages on a fake clock
// (headless), and once on a real X display through SDL events.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/shell/MountPacks.h"
#include "game/ui/SampleScene.h"
#include "game/shell/ShellServices.h"
#include "game/modes/TVXPlayerData.h"
#include "game/ui/FurtherControls.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/file/CPackWriter.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/gfx/TextShadeCache.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIIniDialog.h"
#include "zovm/ui/CUIScroll.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/VirtualKeys.h"
#include "tests/support/BuildPaths.h"

// SDL's X11 video keeps a D-Bus connection for input methods; the D-Bus
// library holds its global state until process exit.

extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

// The sample data pack (and, when the build made it, the fonts pack) mounted
// as the program mounts them.
class GalleryTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    std::filesystem::create_directory("Packs");
    ASSERT_EQ(PackCreate("Packs/data.pak", (SourceDir() + "/content/packs/data").c_str(), EPackCompression::NONE), nullptr);
    std::error_code ec;
    std::filesystem::copy_file(BinaryDir() + "/run/Packs/fonts.pak", "Packs/fonts.pak", ec);
    // The sounds the build synthesises ("Sounds/UI/click.wav").
    std::filesystem::copy_file(BinaryDir() + "/run/Packs/sounds.pak", "Packs/sounds.pak", ec);
    // The game controls' pictures (data/ui/infobar/).
    std::filesystem::copy_file(BinaryDir() + "/run/Packs/infobar.pak", "Packs/infobar.pak", ec);
    root = std::make_unique<CVXRootFileSystem>();
    ASSERT_EQ(root->MountPacks("zvgame", nullptr), nullptr);
    CreateTextShadeCache();
    cache = std::make_unique<TResourceCacheScope>();
  }
  void TearDown() override {
    cache.reset();
    DestroyTextShadeCache();
    root.reset();
    CurrentFolderTest::TearDown();
  }

  std::unique_ptr<CVXRootFileSystem> root;
  std::unique_ptr<TResourceCacheScope> cache;
};

TWinPoint Centre(CWindow* window) {
  TWinRect r;
  window->GetRect(&r);
  return TWinPoint{static_cast<i16>((r.left + r.right) / 2), static_cast<i16>((r.top + r.bottom) / 2)};
}

// The gallery on a 1024 x 768 headless desktop.
struct TGalleryScene {
  TGalleryScene() : desk(1024, 768) {
    // The message box opens on the global desktop.
    savedDesktop = g_Desktop;
    g_Desktop = desk.desktop;
    TErrorId err = nullptr;
    gallery = CSampleGallery::Create(desk.desktop, &desk.app, &err);
    EXPECT_NE(gallery, nullptr) << (err ? err : "");
    Idle();
  }
  ~TGalleryScene() {
    gallery.reset();
    g_Desktop = savedDesktop;
  }

  void Idle() {
    desk.osWindow.Idle();
    desk.heap.DispatchDue(desk.clock.Ticks(), 100);
    desk.osWindow.Idle();
  }
  void Mouse(u32 id, TWinPoint p) {
    desk.Mouse(id, p.x, p.y);
    Idle();
  }
  void Press(u32 id) {
    const TWinPoint p = Centre(gallery->Find(id));
    Mouse(UIM_MOUSEMOVE, p);
    Mouse(UIM_LBUTTONDOWN, p);
  }
  void Release(u32 id) { Mouse(UIM_LBUTTONUP, Centre(gallery->Find(id))); }
  void Click(u32 id) {
    Press(id);
    Release(id);
  }
  void Key(u16 key) {
    desk.Notify(UIM_KEYDOWN, std::uintptr_t{key} << 16, 0);
    desk.Notify(UIM_KEYUP, std::uintptr_t{key} << 16, 0);
    Idle();
  }
  void Advance(u32 ms) {
    desk.clock.Advance(ms);
    Idle();
  }
  const TGalleryState& State() const { return gallery->GetState(); }
  i16 Check(u32 id) const { return ObjectCast<CUIButton>(gallery->Find(id))->GetCheck(); }

  THeadlessDesktop desk;
  CDesktop* savedDesktop = nullptr;
  std::unique_ptr<CSampleGallery> gallery;
};

TEST_F(GalleryTest, ButtonsCheckBoxesAndRadiosAnswerTheMouse) {
  TGalleryScene s;
  ASSERT_NE(s.gallery, nullptr);
  s.Click(GALLERY_OPEN);
  s.Click(GALLERY_OPEN);
  EXPECT_EQ(s.State().opened, 2);
  EXPECT_EQ(s.State().status, "The gate opens (2)");
  // The disabled button sends nothing.
  s.Click(GALLERY_DISABLED);
  EXPECT_EQ(s.State().opened, 2);
  // Check boxes toggle; radios keep exactly one chosen, also when the chosen
  // one is clicked again.
  s.Click(GALLERY_CHECK_FOG);
  EXPECT_FALSE(s.State().fog);
  s.Click(GALLERY_CHECK_NIGHT);
  EXPECT_TRUE(s.State().night);
  struct Step {
    u32 radio;
    i32 difficulty;
  };
  for (const Step& step : {Step{GALLERY_RADIO_HARD, 2}, Step{GALLERY_RADIO_HARD, 2}, Step{GALLERY_RADIO_EASY, 0}}) {
    s.Click(step.radio);
    EXPECT_EQ(s.State().difficulty, step.difficulty);
    for (u32 id = GALLERY_RADIO_EASY; id <= GALLERY_RADIO_HARD; ++id) EXPECT_EQ(s.Check(id), id == step.radio);
  }
  // A press released off the button does nothing.
  s.Press(GALLERY_OPEN);
  s.Mouse(UIM_MOUSEMOVE, TWinPoint{5, 5});
  s.Mouse(UIM_LBUTTONUP, TWinPoint{5, 5});
  EXPECT_EQ(s.State().opened, 2);
}

// The program's click: the click filter on the desktop's message queue hears
// a button's command and the sound manager plays "Sounds/UI/click.wav" from
// the sounds pack; the audio device's null output, stepped here, mixes it.
TEST_F(GalleryTest, AClickOnAButtonIsMixedByTheAudioDevice) {
  TGalleryScene s;
  ASSERT_NE(s.gallery, nullptr);
  dir.Write("Config.ini", "[SoundChannels]\nUI=4\n");
  CVXSoundManager sound(TAudioDrive::NULL_DEVICE);
  ASSERT_TRUE(sound.IsSoundOn());
  g_SoundManager = &sound;
  ASSERT_EQ(s.desk.heap.AddFilter(&UIClickSoundFilter, 0), nullptr);
  auto peak = [&sound](u32 frames) {
    float most = 0.0f;
    for (float sample : sound.Mix(frames)) most = std::max(most, std::fabs(sample));
    return most;
  };
  // A move over the button and a press alone make no sound.
  s.Press(GALLERY_OPEN);
  EXPECT_EQ(peak(1024), 0.0f);
  EXPECT_EQ(sound.CountPlaying(SOUND_KIND_UI), 0u);
  s.Release(GALLERY_OPEN);
  EXPECT_EQ(s.State().opened, 1);
  EXPECT_EQ(sound.CountPlaying(SOUND_KIND_UI), 1u);
  // The click is a short knock: loud at once, then gone.
  EXPECT_GT(peak(512), 0.1f);
  (void)peak(4096);
  EXPECT_EQ(peak(1024), 0.0f);
  (void)s.desk.heap.RemoveFilter(&UIClickSoundFilter);
  g_SoundManager = nullptr;
}

TEST_F(GalleryTest, HeldRepeatButtonCountsOnTheClock) {
  TGalleryScene s;
  s.Press(GALLERY_REPEAT);
  s.Advance(999);
  EXPECT_EQ(s.State().repeats, 0);
  s.Advance(1);
  EXPECT_EQ(s.State().repeats, 1);
  s.Advance(300);
  s.Advance(300);
  EXPECT_EQ(s.State().repeats, 3);
  s.Release(GALLERY_REPEAT);
  EXPECT_EQ(s.State().repeats, 4);
  s.Click(GALLERY_BEVEL);
  EXPECT_EQ(s.State().repeats, 0);
}

TEST_F(GalleryTest, ScrollBarsFollowArrowsPagesAndDrags) {
  TGalleryScene s;
  auto* bar = ObjectCast<CUIScroll>(s.gallery->Find(GALLERY_VSCROLL));
  ASSERT_NE(bar, nullptr);
  s.Click(GALLERY_VSCROLL_DOWN);
  EXPECT_EQ(s.State().volume, 41);
  s.Click(GALLERY_VSCROLL_UP);
  EXPECT_EQ(s.State().volume, 40);
  // A press on the track below the thumb pages by 10.
  TWinRect r;
  bar->GetRect(&r);
  const TWinPoint below{static_cast<i16>(r.left + 4), static_cast<i16>(r.bottom - 2)};
  s.Mouse(UIM_MOUSEMOVE, below);
  s.Mouse(UIM_LBUTTONDOWN, below);
  s.Mouse(UIM_LBUTTONUP, below);
  EXPECT_EQ(s.State().volume, 50);
  // Dragging the thumb to the top of the track ends at 0.
  const TWinPoint grip{static_cast<i16>(r.left + 9), static_cast<i16>(bar->GetThumbPos() + 16)};
  s.Mouse(UIM_MOUSEMOVE, grip);
  s.Mouse(UIM_LBUTTONDOWN, grip);
  s.Mouse(UIM_MOUSEMOVE, TWinPoint{grip.x, static_cast<i16>(r.top - 40)});
  s.Mouse(UIM_LBUTTONUP, TWinPoint{grip.x, static_cast<i16>(r.top - 40)});
  EXPECT_EQ(s.State().volume, 0);
  EXPECT_EQ(bar->GetPos(), 0);
  EXPECT_EQ(s.State().status, "Volume 0");
}

TEST_F(GalleryTest, SpinStaysWithinItsLimits) {
  struct Case {
    const char* name;
    bool up;
    u32 hold;  // ms
    i32 want;
  };
  const Case cases[] = {
      {"one up", true, 0, 13},
      {"one down", false, 0, 11},
      {"held up stops at the top", true, 3000, GALLERY_SOLDIERS_MAX},
      {"held down stops at the bottom", false, 3000, GALLERY_SOLDIERS_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGalleryScene s;
    TWinRect r;
    s.gallery->Find(GALLERY_SPIN)->GetRect(&r);
    const TWinPoint p{static_cast<i16>(r.left + 9), static_cast<i16>(c.up ? r.top + 8 : r.bottom - 8)};
    s.Mouse(UIM_MOUSEMOVE, p);
    s.Mouse(UIM_LBUTTONDOWN, p);
    for (u32 t = 0; t < c.hold; t += 200) s.Advance(200);
    s.Mouse(UIM_LBUTTONUP, p);
    EXPECT_EQ(s.State().soldiers, c.want);
  }
}

TEST_F(GalleryTest, KeyboardMovesTheFocusAndPressesButtons) {
  TGalleryScene s;
  EXPECT_EQ(s.desk.desktop->GetFocus(), s.gallery->Find(GALLERY_OPEN));
  s.Key(VKEY_SPACE);
  s.Key(VKEY_RETURN);
  EXPECT_EQ(s.State().opened, 2);
  // Tab walks the tab stops in the order they were made, skipping the
  // disabled button.
  const u32 order[] = {GALLERY_REPEAT, GALLERY_BEVEL, GALLERY_CHECK_FOG};
  for (u32 id : order) {
    s.Key(VKEY_TAB);
    EXPECT_EQ(s.desk.desktop->GetFocus(), s.gallery->Find(id));
  }
  s.Key(VKEY_SPACE);
  EXPECT_FALSE(s.State().fog);
  // Clicking a scroll bar gives it the focus; the arrows then move it.
  CWindow* bar = s.gallery->Find(GALLERY_HSCROLL);
  s.Click(GALLERY_HSCROLL);
  EXPECT_EQ(s.desk.desktop->GetFocus(), bar);
  const i32 speed = s.State().speed;
  s.Key(VKEY_RIGHT);
  EXPECT_EQ(s.State().speed, speed + 1);
  s.Key(VKEY_LEFT);
  s.Key(VKEY_LEFT);
  EXPECT_EQ(s.State().speed, speed - 1);
}

// About opens the message box of menuini/MessageBox.ini over the gallery; OK,
// Esc and Return close it and the gallery goes on.
TEST_F(GalleryTest, AboutOpensTheMessageBoxAndItsAnswerClosesIt) {
  struct Case {
    const char* name;
    u16 key;  // 0: click OK
  };
  const Case cases[] = {{"OK button", 0}, {"Esc", VKEY_ESCAPE}, {"Return", VKEY_RETURN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGalleryScene s;
    i32 rounds = 0;
    s.gallery->SetMessageBoxIdle([&] {
      if (rounds++) return;
      auto* box = ObjectCast<CUIMessageBoxDlg>(s.desk.desktop->GetFirstChild());
      ASSERT_NE(box, nullptr);
      EXPECT_TRUE(UIMessageBoxOpen());
      EXPECT_TRUE(box->GetLoadErrors().empty());
      char text[256];
      auto* message = ObjectCast<CUITextW>(box->FindChild(MESSAGE_BOX_TEXT));
      ASSERT_NE(message, nullptr);
      ASSERT_EQ(message->GetText(text, sizeof text), nullptr);
      EXPECT_EQ(std::string(text), "Every control on this page is built from menuini/Gallery.ini.");
      // Centred on the screen, the studs either side of the centred title.
      TWinRect r, left, right;
      box->GetRect(&r);
      EXPECT_EQ(r.left + r.right, 1023);
      EXPECT_EQ(r.top + r.bottom, 767);
      box->FindChild(MSGBOX_TITLE_LEFT)->GetRect(&left);
      box->FindChild(MSGBOX_TITLE_RIGHT)->GetRect(&right);
      EXPECT_EQ((left.left + right.right) / 2, (r.left + r.right) / 2);
      EXPECT_GT(left.left, r.left);
      EXPECT_LT(right.right, r.right);
      if (c.key) {
        s.Key(c.key);
      } else {
        const TWinPoint p = Centre(box->FindChild(1));
        s.Mouse(UIM_MOUSEMOVE, p);
        s.Mouse(UIM_LBUTTONDOWN, p);
        s.Mouse(UIM_LBUTTONUP, p);
      }
    });
    s.Click(GALLERY_ABOUT);
    EXPECT_EQ(rounds, 1);
    EXPECT_FALSE(UIMessageBoxOpen());
    EXPECT_EQ(s.State().status, "Message box closed");
    // Only the gallery is left, and it still answers.
    EXPECT_EQ(s.desk.desktop->GetFirstChild(), s.gallery->GetGround());
    s.Click(GALLERY_OPEN);
    EXPECT_EQ(s.State().opened, 1);
  }
}

TEST_F(GalleryTest, ResizedGroupKeepsItsControlsInPlaceByWeight) {
  TGalleryScene s;
  // The dialog laid out for a wider screen: controls keep their distance to
  // the left edge (the default weights), the reserved well follows the right.
  CWindow* dialog = s.gallery->GetDialog();
  auto* reserved = ObjectCast<CUIControl>(s.gallery->Find(GALLERY_RESERVED));
  ASSERT_NE(reserved, nullptr);
  reserved->SetAlign(TUIAlign{1, 0, 0}, TUIAlign{0, 0, 1});
  TWinRect before;
  dialog->GetRect(&before);
  TWinRect open;
  s.gallery->Find(GALLERY_OPEN)->GetRect(&open);
  TWinRect well;
  reserved->GetRect(&well);
  TWinRect wider = before;
  wider.right = static_cast<i16>(wider.right + 60);
  UILayoutChildren(dialog, wider, before);
  TWinRect r;
  s.gallery->Find(GALLERY_OPEN)->GetRect(&r);
  EXPECT_EQ(r, open);
  reserved->GetRect(&r);
  EXPECT_EQ(r.left, well.left + 60);
  EXPECT_EQ(r.Width(), well.Width());
}

// --- on a real X display ---

class GalleryXvfbTest : public TXvfbTest<GalleryTest> {
 protected:
  void SetUp() override {
    GalleryTest::SetUp();
    if (!EnterXvfbDisplay()) GTEST_SKIP() << "Xvfb could not be started";
    s = std::make_unique<TSdlDesktop>();
    if (!s->app.IsReady()) GTEST_SKIP() << "SDL could not open the Xvfb display: " << SDL_GetError();
  }
  void TearDown() override {
    gallery.reset();
    s.reset();
    TXvfbTest<GalleryTest>::TearDown();
  }
  void Pump(int rounds) {
    for (int i = 0; i < rounds; ++i) {
      s->app.PumpMessages();
      SDL_Delay(5);
    }
  }
  void ClickAt(TWinPoint p) {
    PushMotion(s->Id(), p.x, p.y);
    PushButton(s->Id(), SDL_BUTTON_LEFT, 1, p.x, p.y, true);
    Pump(3);
    PushButton(s->Id(), SDL_BUTTON_LEFT, 1, p.x, p.y, false);
    Pump(3);
  }
  void Type(SDL_Keycode key, SDL_Scancode scancode) {
    PushKey(s->Id(), key, scancode, 0, true);
    PushKey(s->Id(), key, scancode, 0, false);
    Pump(3);
  }

  std::unique_ptr<TSdlDesktop> s;
  std::unique_ptr<CSampleGallery> gallery;
};

TEST_F(GalleryXvfbTest, ClicksAndKeysReachTheGalleryAndTheScreenShowsIt) {
  ASSERT_EQ(s->window->SetRect(TWinRect{0, 0, 1023, 767}, 1), nullptr);
  s->desktop->SetRect(TWinRect{0, 0, 1023, 767}, 0, 0);
  TErrorId err = nullptr;
  gallery = CSampleGallery::Create(s->desktop, &s->app, &err);
  ASSERT_NE(gallery, nullptr) << err;
  ASSERT_EQ(s->Open(), nullptr);
  Pump(20);

  ClickAt(Centre(gallery->Find(GALLERY_OPEN)));
  ClickAt(Centre(gallery->Find(GALLERY_CHECK_NIGHT)));
  ClickAt(Centre(gallery->Find(GALLERY_RADIO_HARD)));
  ClickAt(Centre(gallery->Find(GALLERY_VSCROLL_DOWN)));
  // The spin's upper button twice, then Tab to the "Reset counters" button
  // after the focus went to the spin, and back with the keyboard.
  TWinRect spin;
  gallery->Find(GALLERY_SPIN)->GetRect(&spin);
  ClickAt(TWinPoint{static_cast<i16>(spin.left + 9), static_cast<i16>(spin.top + 6)});
  ClickAt(TWinPoint{static_cast<i16>(spin.left + 9), static_cast<i16>(spin.top + 6)});
  ClickAt(Centre(gallery->Find(GALLERY_HSCROLL)));
  // The second brush, 45 pixels into the row of 24-pixel items.
  TWinRect brushes;
  gallery->Find(GALLERY_BRUSHES)->GetRect(&brushes);
  ClickAt(TWinPoint{static_cast<i16>(brushes.left + 45), static_cast<i16>(brushes.top + 5)});
  Type(SDLK_RIGHT, SDL_SCANCODE_RIGHT);
  Type(SDLK_SPACE, SDL_SCANCODE_SPACE);  // a scroll bar has nothing to press
  Pump(10);

  const TGalleryState& state = gallery->GetState();
  EXPECT_EQ(state.opened, 1);
  EXPECT_TRUE(state.night);
  EXPECT_EQ(state.difficulty, 2);
  EXPECT_EQ(state.volume, 41);
  EXPECT_EQ(state.soldiers, 14);
  EXPECT_GT(state.speed, 1);
  EXPECT_EQ(ObjectCast<CVXUIBrushSize>(gallery->Find(GALLERY_BRUSHES))->GetSelected(), 1);
  // Without a game the player list names the slots.
  auto* players = ObjectCast<CVXUIPlayerComboBox>(gallery->Find(GALLERY_PLAYERS));
  ASSERT_NE(players, nullptr);
  EXPECT_EQ(players->GetNames(),
            (std::vector<std::string>{PlayerSlotName(0), PlayerSlotName(1), PlayerSlotName(2), PlayerSlotName(3)}));
  EXPECT_EQ(players->GetCurSel(), 0);

  // What reaches the renderer is the back buffer, kept as a test artefact.
  s->desktop->InvalidateRect(TWinRect{0, 0, 1023, 767}, nullptr, 0);
  Pump(2);
  CBitmap& surface = *s->window->GetSurface();
  EXPECT_EQ(ReadBack555(SdlRendererOf(*s->window), s->window->GetAreaRect()), SurfacePixels(surface));
  EXPECT_EQ(SaveBmp("game_shell_gallery_screenshot.bmp", &surface), nullptr);
  std::error_code ec;
  std::filesystem::copy_file("game_shell_gallery_screenshot.bmp",
                             BinaryDir() + "/game_shell_gallery_screenshot.bmp",
                             std::filesystem::copy_options::overwrite_existing, ec);

  // About opens the message box over the gallery; its picture is kept too,
  // and Esc closes it.
  CDesktop* savedDesktop = g_Desktop;
  g_Desktop = s->desktop;
  int rounds = 0;
  bool shot = false;
  gallery->SetMessageBoxIdle([&] {
    SDL_Delay(5);
    if (++rounds % 10) return;
    if (!shot) shot = SaveBmp("game_shell_message_box_screenshot.bmp", s->window->GetSurface()) == nullptr;
    PushKey(s->Id(), SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, true);
    PushKey(s->Id(), SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, false);
  });
  ClickAt(Centre(gallery->Find(GALLERY_ABOUT)));
  g_Desktop = savedDesktop;
  EXPECT_TRUE(shot);
  EXPECT_EQ(rounds, 10);
  EXPECT_EQ(state.status, "Message box closed");
  std::filesystem::copy_file("game_shell_message_box_screenshot.bmp",
                             BinaryDir() + "/game_shell_message_box_screenshot.bmp",
                             std::filesystem::copy_options::overwrite_existing, ec);
}

}  // namespace
