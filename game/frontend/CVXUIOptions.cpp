/*
 * Keeps the player's options in the global g_Options and carries them between the settings ini,
 * the sound manager, the display, the running game and a dialog. The dialog's constructor reloads
 * g_Options, copies it into its own edited record and shows that in the controls. Control messages
 * read the controls back and play the result at once, while only accept makes the edited record
 * the new g_Options. The destructor writes g_Options to the settings whichever way the dialog
 * closed. Resolution choices are indices into a list read from the game's constants, so the list
 * has to be loaded before an index can be checked or used.
 */
#include "game/frontend/CVXUIOptions.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "engine/core/FileReplacement.h"
#include "engine/render/CVXVisibleManager.h"
#include "game/commands/CVXCmdBase.h"
#include "game/frontend/CVXUIGameMenu.h"
#include "game/frontend/CVXUIMenu.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameSettings.h"
#include "game/sound/CVXCursorSet.h"
#include "game/sound/CVXSoundManager.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIScroll.h"
#include "zovm/ui/RectList.h"

TVXOptions g_Options;
TService<IVXOptionsDisplay> g_OptionsDisplay;
CVXUIOptions* g_OptionsDialog = nullptr;

namespace {

// The keys of section "Options" with their fields, in the record's order.
struct TOptionKey {
  const char* key;
  i32 TVXOptions::*field;
  i32 low;
  i32 high;
};
// This one table drives reading, range checks and writing, so a new option needs a row here to be
// saved at all. The upper bound of Resolution is only a coarse limit; the real one is the length
// of the resolution list.
constexpr TOptionKey OPTION_KEYS[] = {
    {"ReverseSpeakers", &TVXOptions::reverseSpeakers, 0, 1},
    {"NoObjectAnimations", &TVXOptions::noObjectAnimations, 0, 1},
    {"NoWaterAnimation", &TVXOptions::noWaterAnimation, 0, 1},
    {"Music", &TVXOptions::music, 0, 1},
    {"SoundFX", &TVXOptions::soundFX, 0, 1},
    {"NatureSounds", &TVXOptions::natureSounds, 0, 1},
    {"Speech", &TVXOptions::speech, 0, 1},
    {"Conversations", &TVXOptions::conversations, 0, 1},
    {"GameSpeed", &TVXOptions::gameSpeed, 0, 100},
    {"ScrollSpeed", &TVXOptions::scrollSpeed, 1, 100},
    {"SoundVolume", &TVXOptions::soundVolume, 1, 100},
    {"MusicVolume", &TVXOptions::musicVolume, 1, 100},
    {"SpeechVolume", &TVXOptions::speechVolume, 1, 100},
    {"Resolution", &TVXOptions::resolution, -1, 0x7FFF},
};
constexpr const char* RESOLUTION_KEY = "Resolution";
constexpr char RESOLUTIONS_SECTION[] = "Resolutions";

// The speeds a running game's option stands for.
constexpr i32 SPEED_AT_ZERO = 700;
// One more than the 2300 between 700 and 3000, so option 100 gives 3001.
constexpr i32 SPEED_SPAN = 2301;
// Speeds read from a game are cut here before conversion; 3000 still rounds to option 100: (300000
// - 70000 + 1150) / 2301 = 100.
constexpr i32 SPEED_READ_MAX = 3000;

// Sound kinds of the sound manager.
constexpr i32 KIND_MUSIC = 1;
constexpr i32 KIND_AMBIENT = 2;
constexpr i32 KIND_UNIT_ORDER = 3;
constexpr i32 KIND_UNIT_FIGHT = 4;
constexpr i32 KIND_UNIT_IDLE = 5;
constexpr i32 KIND_UI = 6;
constexpr i32 KIND_SELECT = 7;
constexpr i32 KIND_AMBIENT2 = 8;
constexpr i32 KIND_UNIT_WALK = 10;

std::vector<TVXResolution> g_Resolutions;
// Separate from the list being empty: constants that were read but hold no resolutions must not be
// read again on every call.
bool g_ResolutionsRead = false;

// Labels and tracks of the two speeds, the panels that close up in the front
// end, and the dialog's own style bits.
constexpr u32 OPTIONS_SPEED_LABEL = 8193;
constexpr u32 OPTIONS_SCROLL_LABEL = 8194;
constexpr u32 OPTIONS_SPEED_TRACK = 12289;
constexpr u32 OPTIONS_SCROLL_TRACK = 12290;
constexpr u32 OPTIONS_BACKDROP = 8192;
constexpr u32 OPTIONS_BARS_FRAME = 16385;
constexpr u32 OPTIONS_MAIN_PANEL = 16386;
constexpr u32 OPTIONS_TITLE = 65663;
constexpr i32 OPTIONS_FRONT_LOWER = 62;
constexpr u32 OPTIONS_ORIGIN_MAIN_MENU = 1;

// Ties a control id to the record field it edits, so that showing and reading the controls walk
// the same tables and cannot disagree on a pairing.
struct TOptionCheck {
  u32 id;
  i32 TVXOptions::*field;
};
constexpr TOptionCheck OPTION_CHECKS[] = {
    {OPTIONS_REVERSE_SPEAKERS, &TVXOptions::reverseSpeakers},
    {OPTIONS_OBJECT_ANIMATIONS, &TVXOptions::noObjectAnimations},
    {OPTIONS_WATER_ANIMATION, &TVXOptions::noWaterAnimation},
    {OPTIONS_MUSIC, &TVXOptions::music},
    {OPTIONS_SOUND_FX, &TVXOptions::soundFX},
    {OPTIONS_NATURE_SOUNDS, &TVXOptions::natureSounds},
    {OPTIONS_SPEECH, &TVXOptions::speech},
    {OPTIONS_CONVERSATIONS, &TVXOptions::conversations},
};
constexpr TOptionCheck OPTION_BARS[] = {
    {OPTIONS_GAME_SPEED, &TVXOptions::gameSpeed},     {OPTIONS_SCROLL_SPEED, &TVXOptions::scrollSpeed},
    {OPTIONS_SOUND_VOLUME, &TVXOptions::soundVolume}, {OPTIONS_MUSIC_VOLUME, &TVXOptions::musicVolume},
    {OPTIONS_SPEECH_VOLUME, &TVXOptions::speechVolume},
};

// Expects every field to be set already and changes only those out of range: a GameSpeed of 250
// becomes 100, a ScrollSpeed of 0 becomes 1.
void HoldOptionsToRanges(TVXOptions& record) {
  for (const TOptionKey& k : OPTION_KEYS) record.*k.field = std::clamp(record.*k.field, k.low, k.high);
  // Before the constants are read (the start's first look) the list is not
  // known yet: the index is checked when they are.
  if (g_ResolutionsRead && record.resolution >= static_cast<i32>(g_Resolutions.size())) record.resolution = -1;
}

// A gamespeed of -1 in the game settings leaves the speed to the player; any other value fixes it.
// Without game settings the answer is false, so a caller that needs them tests g_GameSettings
// itself.
bool GameSpeedFixed() { return g_GameSettings && g_GameSettings->gamespeed != -1; }

void SetOptionsCursor(const char* name) { (void)SetCursorByName(name); }

}  // namespace

// Integer division drops the fraction: option 14 gives 14 * 2301 / 100 = 322, plus 700 is 1022.
// GameSpeedOption turns 1022 back into 33350 / 2301 = 14; without the added half span it would be
// 32200 / 2301 = 13.
i32 OptionToGameSpeed(i32 option) { return option * SPEED_SPAN / 100 + SPEED_AT_ZERO; }
// To the nearest option: the speed of an option reads back as that option
// (truncating would lower it by one on each opening of the dialog, and an
// accept would slow the game down step by step).
i32 GameSpeedOption(i32 speed) { return (speed * 100 - SPEED_AT_ZERO * 100 + SPEED_SPAN / 2) / SPEED_SPAN; }

void GameSpeedToOption(TVXOptions& record, i32 speed) { record.gameSpeed = GameSpeedOption(speed); }

// --- Resolutions -------------------------------------------------------------

bool LoadResolutions() {
  // While the constants are not available nothing is marked as read, so a later call tries again.
  if (!g_ResolutionsRead && g_Resolutions.empty()) {
    const CHashIni* constants = g_GameShell->Constants();
    if (constants) {
      g_ResolutionsRead = true;
      for (i32 n = 1;; ++n) {
        char xKey[32];
        char yKey[32];
        std::snprintf(xKey, sizeof xKey, "Res%d_x", n);
        std::snprintf(yKey, sizeof yKey, "Res%d_y", n);
        i32 x = 0;
        i32 y = 0;
        // GetInt returns an error for a missing key, and the first missing x ends the list, so a
        // gap in the numbering hides all later entries. A missing y does not end it; that entry
        // gets height 0. Keys count from 1 but indices from 0: Res1_x is index 0.
        if (constants->GetInt(RESOLUTIONS_SECTION, xKey, x)) break;
        (void)constants->GetInt(RESOLUTIONS_SECTION, yKey, y);
        g_Resolutions.push_back({static_cast<i16>(x), static_cast<i16>(y)});
      }
    }
  }
  return !g_Resolutions.empty();
}

const std::vector<TVXResolution>& GetResolutions() { return g_Resolutions; }

// Clears the flag together with the list, because LoadResolutions reads again only when both are
// reset. An index already stored in g_Options is not touched and may then point into a different
// list.
void ResetResolutions() {
  g_Resolutions.clear();
  g_ResolutionsRead = false;
}

void GetOptionsResolution(i32& width, i32& height) {
  (void)LoadResolutions();
  const i32 chosen = g_Options.resolution;
  // Checked on each call, since the stored index may be -1 or, if the constants were not read when
  // it was loaded, past the end of the list.
  if (chosen < 0 || chosen >= static_cast<i32>(g_Resolutions.size())) {
    width = -1;
    return;
  }
  width = g_Resolutions[static_cast<size_t>(chosen)].width;
  height = g_Resolutions[static_cast<size_t>(chosen)].height;
}

// --- The settings file ----------------------------------------------------------

void ReadOptionsFrom(const CHashIni& ini, TVXOptions& record) {
  i32 probe = 0;
  // Tested before any field is touched, so settings without this key leave the whole record as it
  // was, not even held to its ranges.
  if (ini.GetInt(OPTIONS_SECTION, RESOLUTION_KEY, probe)) return;
  for (const TOptionKey& k : OPTION_KEYS) (void)ini.GetInt(OPTIONS_SECTION, k.key, record.*k.field);
  (void)LoadResolutions();
  // Must follow the loading of the list: with four resolutions known, a stored index of 4 or more
  // becomes -1 here.
  HoldOptionsToRanges(record);
}

void WriteOptionsTo(CHashIni& ini, const TVXOptions& record) {
  for (const TOptionKey& k : OPTION_KEYS) (void)ini.SetInt(OPTIONS_SECTION, k.key, record.*k.field);
}

void ReadOptionsIni(TVXOptions& record) {
  if (g_MenuFrame) {
    ReadOptionsFrom(g_MenuFrame->GetSettings(), record);
    return;
  }
  CHashIni ini(16, 128);
  // With no readable file the record keeps the values the caller gave it.
  if (ini.Load(MENU_SETTINGS_INI)) return;
  ReadOptionsFrom(ini, record);
}

TErrorId WriteOptionsIni(const TVXOptions& record) {
  if (g_MenuFrame) {
    WriteOptionsTo(g_MenuFrame->GetSettings(), record);
    return nullptr;
  }
  return WriteOptionsIniAt(MENU_SETTINGS_INI, record);
}

TErrorId WriteOptionsIniAt(const char* path, const TVXOptions& record) {
  // The existing file is loaded first so that its other sections survive; only the option keys are
  // set over it. If there is no file yet, the save starts from an empty ini.
  CHashIni ini(16, 128);
  if (TErrorId err = ini.Load(path)) {
    // A file that is there but cannot be read keeps what it holds.
    if (FileExists(path)) return err;
  }
  WriteOptionsTo(ini, record);
  return ReplaceWithIni(ini, path);
}

// --- Applying ---------------------------------------------------------------------

void LoadOptions() {
  ReadOptionsIni(g_Options);
  i32 width = 0;
  i32 height = 0;
  i32 bits = 0;
  (void)LoadResolutions();
  bool matched = false;
  // The mode the screen is really in wins over the stored index, but only a 16-bit mode counts,
  // the depth SwitchVideoMode sets. If the list holds the current size at index 2, the option
  // becomes 2 whatever the settings said.
  if (g_OptionsDisplay->CurrentMode(width, height, bits) && bits == 16) {
    for (size_t n = 0; n < g_Resolutions.size(); ++n) {
      if (g_Resolutions[n].width == width && g_Resolutions[n].height == height) {
        g_Options.resolution = static_cast<i32>(n);
        matched = true;
        break;
      }
    }
  }
  if (!matched && g_Options.resolution != -1) (void)ApplyOptions(g_Options);
  if (g_Game) {
    // The running game's speed replaces the stored option. The clamp keeps the result within 0 to
    // 100: a speed of 5000 is taken as 3000 and gives 100, one of 500 is taken as 700 and gives 0.
    const i32 speed = std::clamp(g_Game->GetGameTime().speed, SPEED_AT_ZERO, SPEED_READ_MAX);
    GameSpeedToOption(g_Options, speed);
  }
}

// The switches and the volumes group the kinds differently. Nature sounds and effects have
// separate switches but share soundVolume, while unit orders and idle lines follow speech for
// both. Does nothing without a sound manager.
void ApplySoundOptions(const TVXOptions& record, CVXSoundManager* sound) {
  if (!sound) return;
  sound->EnableCategory(KIND_MUSIC, record.music != 0);
  sound->musicEnabled = record.music != 0;
  for (i32 kind : {KIND_AMBIENT, KIND_AMBIENT2}) sound->EnableCategory(kind, record.natureSounds != 0);
  for (i32 kind : {KIND_UNIT_ORDER, KIND_UNIT_IDLE}) sound->EnableCategory(kind, record.speech != 0);
  for (i32 kind : {KIND_UNIT_FIGHT, KIND_UNIT_WALK, KIND_UI, KIND_SELECT}) {
    sound->EnableCategory(kind, record.soundFX != 0);
  }
  sound->SetCategoryVolume(KIND_MUSIC, record.musicVolume);
  for (i32 kind : {KIND_AMBIENT, KIND_AMBIENT2, KIND_UNIT_FIGHT, KIND_UNIT_WALK, KIND_UI, KIND_SELECT}) {
    sound->SetCategoryVolume(kind, record.soundVolume);
  }
  for (i32 kind : {KIND_UNIT_ORDER, KIND_UNIT_IDLE}) sound->SetCategoryVolume(kind, record.speechVolume);
  sound->SetSwapStereo(record.reverseSpeakers != 0);
  sound->ApplyVolumes();
}

// Takes the record by value because it may have to put the old resolution back into it; the
// caller's copy stays as it was. Returns true in every case, also when a video mode was refused.
bool ApplyOptions(TVXOptions record) {
  ApplySoundOptions(record, g_SoundManager);
  // The sound is set before this return on purpose of order: cancel passes g_Options itself, which
  // is always equal, and still needs the previewed sound undone.
  if (record == g_Options) return true;
  if (record.resolution != g_Options.resolution) {
    (void)LoadResolutions();
    // An index that names no entry, -1 included, keeps the old resolution instead of failing the
    // other options.
    if (record.resolution < 0 || record.resolution >= static_cast<i32>(g_Resolutions.size())) {
      record.resolution = g_Options.resolution;
    } else {
      const TVXResolution wanted = g_Resolutions[static_cast<size_t>(record.resolution)];
      SetOptionsCursor("wait");
      i32 width = 0;
      i32 height = 0;
      i32 bits = 0;
      const bool known = g_OptionsDisplay->CurrentMode(width, height, bits);
      // No switch is made when the screen already has the wanted size at 16 bits; the new index is
      // still stored. An unknown current mode counts as different.
      if (!(known && bits == 16 && width == wanted.width && height == wanted.height)) {
        TPoint centre{0, 0};
        const bool game = g_Game != nullptr;
        // The middle of the map view is noted before the game's UI is destroyed, so that the view
        // can be centred on the same spot once it is rebuilt at the new size.
        if (game && g_VisibleManager) {
          const TRect& view = g_VisibleManager->GetViewRect();
          centre = {(view.left + view.right) / 2, (view.top + view.bottom) / 2};
        }
        if (game) g_Game->DestroyGameUI();
        if (!g_OptionsDisplay->SwitchVideoMode(wanted.width, wanted.height)) {
          record.resolution = g_Options.resolution;
        } else {
          g_OptionsDisplay->DisplayChanged();
          // The front end's pages were laid out for the old size: its loop
          // builds a new frame and main menu over the new desktop.
          if (!game) g_FrontEndRestart = 1;
        }
        // Runs after a refused switch as well, because the game's UI was already destroyed before
        // the attempt. An error is only logged, and the remaining options are still applied.
        if (game) {
          if (TErrorId err = g_Game->CreateGameUI()) {
            CLog& log = GetLog();
            if (log.enabled) log.PrintLine("Game screen after the resolution change: %s", err);
          }
          if (g_VisibleManager) g_VisibleManager->CenterView(centre.x, centre.y);
        }
      }
      SetOptionsCursor("default");
    }
  }
  // The speed goes to the game as a command of the local player, not as a direct write. It is
  // posted whenever any option differs, even if the speed itself is unchanged, but not when the
  // game settings fix the speed.
  if (g_Game && g_GameSettings && !GameSpeedFixed()) {
    if (const CVXPlayer* local = g_Game->GetLocalPlayer()) {
      auto command = std::make_unique<CVXCmdSetSpeed>();
      command->Init(local->ID);
      command->speed = OptionToGameSpeed(record.gameSpeed);
      (void)g_Game->PostCommand(std::move(command));
    }
  }
  // Stored last, when record.resolution has been corrected, so a refused resolution never reaches
  // g_Options or the settings.
  g_Options = record;
  return true;
}

// --- The dialog -------------------------------------------------------------------

CVXUIOptions::CVXUIOptions(i32 openedFrom) : CUIIniDialog(g_Desktop), origin(openedFrom) {
  // The game pauses only when the dialog was not opened from the main menu and no network players
  // are connected. The flag makes the destructor end only a pause that was begun here.
  if (origin != static_cast<i32>(OPTIONS_ORIGIN_MAIN_MENU) && g_Game && !NetworkPlayersConnected()) {
    paused = BeginMenuPause();
  }
  // Over a game the map view and its keys wait while the options are open.
  if (g_Game) {
    counted = true;
    ++g_GameDialogOpen;
  }
  g_OptionsDialog = this;
  if (desktop) desktop->SetFocus(this);
  if (TErrorId err = LoadFromIni(GAME_OPTIONS_INI, nullptr, nullptr, GameControlTypes)) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("%s: %s", GAME_OPTIONS_INI, err);
  }
  ModifyStyle(DLG_MODAL, 0, 0);
  if (auto* combo = static_cast<CUIComboBox*>(GetControl(OPTIONS_RESOLUTION, CUIComboBox::CLASS_ID))) {
    (void)LoadResolutions();
    for (const TVXResolution& r : g_Resolutions) {
      char text[32];
      std::snprintf(text, sizeof text, "%d x %d", r.width, r.height);
      resolutionTexts.emplace_back(text);
    }
    // A separate loop, because the combo box keeps the pointers: growing the vector moves its
    // strings, and a short text such as "800 x 600" is usually stored inside the string object
    // itself. Add no texts after this point.
    for (const std::string& text : resolutionTexts) (void)combo->AddItem(text.c_str(), 0);
  }
  if (desktop) {
    CentreOnDesktop(*desktop, *this);
    if (!g_Game) {
      TWinRect r;
      GetRect(&r);
      SetRect(WinRectOffset(r, 0, OPTIONS_FRONT_LOWER), 1, 1);
    }
  }
  (void)PlaceTitleImages(this, OPTIONS_TITLE, 30190, 30191);
  // LoadOptions refreshes g_Options, including the running game's speed, so it must come before
  // the copy into edited, and the copy before ShowRecord fills the controls.
  LoadOptions();
  edited = g_Options;
  ShowRecord();
  if (g_Game) {
    if (GameSpeedFixed()) {
      if (CWindow* bar = FindChild(OPTIONS_GAME_SPEED)) bar->ModifyStyle(UIS_DISABLED, 0, 1);
    }
    // The dialog has two accept and cancel pairs. Over a game the second pair is deleted; in the
    // front end the first is hidden and disabled along with the speed controls.
    delete FindChild(OPTIONS_ACCEPT2);
    delete FindChild(OPTIONS_CANCEL2);
    SetIds(OPTIONS_ACCEPT, OPTIONS_CANCEL, OPTIONS_ACCEPT);
  } else {
    const u32 frontEndHidden[] = {OPTIONS_GAME_SPEED,  OPTIONS_SCROLL_SPEED, OPTIONS_SPEED_LABEL, OPTIONS_SCROLL_LABEL,
                                  OPTIONS_SPEED_TRACK, OPTIONS_SCROLL_TRACK, OPTIONS_ACCEPT,      OPTIONS_CANCEL};
    for (u32 id : frontEndHidden) {
      if (CWindow* w = FindChild(id)) w->ModifyStyle(UIS_DISABLED, WS_VISIBLE, 1);
    }
    const struct {
      u32 id;
      i32 up;
    } closeUp[] = {{OPTIONS_BARS_FRAME, 45}, {OPTIONS_MAIN_PANEL, 125}, {OPTIONS_BACKDROP, 125}};
    for (const auto& c : closeUp) {
      if (CWindow* w = FindChild(c.id)) {
        TWinRect r;
        w->GetRect(&r);
        // Only the lower edge moves up; a frame with its bottom at 400 and an up of 45 ends at
        // 355.
        r.bottom = static_cast<i16>(r.bottom - c.up);
        w->SetRect(r, 1, 1);
      }
    }
    SetIds(OPTIONS_ACCEPT2, OPTIONS_CANCEL2, OPTIONS_ACCEPT2);
  }
}

CVXUIOptions::~CVXUIOptions() {
  if (g_OptionsDialog == this) g_OptionsDialog = nullptr;
  if (paused) EndMenuPause();
  if (counted) --g_GameDialogOpen;
  // Saves g_Options and not edited, so after a cancel the values from before the editing are
  // written.
  if (TErrorId err = WriteOptionsIni(g_Options)) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("Options not saved: %s", err);
  }
  if (origin == 2 || origin == 3) ReturnFromMenu();
}

// Controls absent from the dialog are skipped, so a failed ini load leaves nothing to fill but
// does no harm here.
void CVXUIOptions::ShowRecord() {
  if (auto* combo = static_cast<CUIComboBox*>(GetControl(OPTIONS_RESOLUTION, CUIComboBox::CLASS_ID))) {
    combo->SetCurSel(edited.resolution, 0);
  }
  for (const TOptionCheck& c : OPTION_CHECKS) {
    if (auto* button = ObjectCast<CUIButton>(FindChild(c.id))) button->SetCheck(edited.*c.field == 1 ? 1 : 0, 1);
  }
  for (const TOptionCheck& c : OPTION_BARS) {
    if (auto* bar = static_cast<CUIScroll*>(GetControl(c.id, CUIScroll::CLASS_ID))) {
      bar->SetRange(1, 100, 10, 1, 0);
      bar->SetPos(edited.*c.field, 1);
    }
  }
}

// A field whose control is missing keeps its value in edited. Only the sound follows at once;
// resolution and game speed wait for accept.
void CVXUIOptions::ReadControls(bool withResolution) {
  if (withResolution) {
    if (auto* combo = static_cast<CUIComboBox*>(GetControl(OPTIONS_RESOLUTION, CUIComboBox::CLASS_ID))) {
      edited.resolution = combo->GetCurSel();
    }
  }
  for (const TOptionCheck& c : OPTION_CHECKS) {
    if (auto* button = ObjectCast<CUIButton>(FindChild(c.id))) edited.*c.field = button->GetCheck() == 1 ? 1 : 0;
  }
  for (const TOptionCheck& c : OPTION_BARS) {
    if (auto* bar = static_cast<CUIScroll*>(GetControl(c.id, CUIScroll::CLASS_ID))) edited.*c.field = bar->GetPos();
  }
  ApplySoundOptions(edited, g_SoundManager);
}

// The dialog owns itself and ends here, so a caller must return without touching any member
// afterwards.
void CVXUIOptions::Finish() { delete this; }

i32 CVXUIOptions::OnMessage(TMessage* msg) {
  if (msg->id == UIM_COMMAND) {
    const auto id = static_cast<u32>(msg->param1);
    if (id == OPTIONS_ACCEPT || id == OPTIONS_ACCEPT2) {
      // Hidden first, since applying may switch the video mode and rebuild the game's UI while
      // this dialog still exists.
      ModifyStyle(0, WS_VISIBLE, 1);
      // The resolution is not read again here; edited already holds it from the last selection
      // change in the combo box.
      ReadControls(false);
      (void)ApplyOptions(edited);
      Finish();
      return 0;
    }
    if (id == OPTIONS_CANCEL || id == OPTIONS_CANCEL2) {
      ReadControls(false);
      (void)ApplyOptions(g_Options);
      Finish();
      return 0;
    }
    ReadControls(false);
  } else if (msg->id >= UIM_SCROLL_PAGE && msg->id <= UIM_SCROLL_DRAG) {
    ReadControls(false);
  } else if (msg->id == UIM_COMBO_SELCHANGE) {
    CWindow* combo = FindChild(OPTIONS_RESOLUTION);
    // The resolution is read only when the message came from its own combo box; any other combo
    // box just refreshes the rest.
    ReadControls(combo && msg->sender == WindowAddress(combo));
  }
  return CUIIniDialog::OnMessage(msg);
}

TErrorId OpenOptions(i32 origin) {
  // One dialog at a time: the constructor sets g_OptionsDialog and the destructor clears it, so a
  // second request while it is open does nothing and reports no error.
  if (g_OptionsDialog) return nullptr;
  auto* dialog = MakeWindow<CVXUIOptions>(origin);
  dialog->Open();
  if (CDesktop* desktop = dialog->GetDesktop()) desktop->SetFocus(dialog);
  return nullptr;
}
