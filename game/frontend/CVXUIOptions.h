#pragma once

#include <string>
#include <vector>

#include "zovm/base/SeamServices.h"
#include "zovm/ui/CUIIniDialog.h"

class CHashIni;
class CVXSoundManager;

// The player's options, section "Options" of the user settings file, in
// this order (each a 32-bit value).
struct TVXOptions {
  i32 reverseSpeakers = 0;
  i32 noObjectAnimations = 0;
  i32 noWaterAnimation = 0;
  i32 music = 1;
  i32 soundFX = 1;
  i32 natureSounds = 1;
  i32 speech = 1;
  i32 conversations = 1;
  i32 gameSpeed = 14;     // 0 to 100
  i32 scrollSpeed = 50;   // 1 to 100
  i32 soundVolume = 50;   // 1 to 100
  i32 musicVolume = 50;
  i32 speechVolume = 50;
  i32 resolution = -1;    // index into the resolution list, -1 none chosen

  bool operator==(const TVXOptions&) const = default;
};
extern TVXOptions g_Options;

inline constexpr char OPTIONS_SECTION[] = "Options";
inline constexpr char GAME_OPTIONS_INI[] = "menuini/gameoptions.ini";

// The game speed of an option value and back (to the nearest option, so
// that every option's speed reads back as that option): option 0 is speed
// 700, 100 is 3001.
i32 OptionToGameSpeed(i32 option);
i32 GameSpeedOption(i32 speed);

// Reads the options of a settings file: only when "Options" has the key
// "Resolution" are the fourteen keys read (a missing one keeps its value).
// Each value is then held to its range; a resolution past the list is -1.
void ReadOptionsFrom(const CHashIni& ini, TVXOptions& record);
void WriteOptionsTo(CHashIni& ini, const TVXOptions& record);
// The menu frame's settings when it is open, else "settings.ini" read for
// the call.
void ReadOptionsIni(TVXOptions& record);
// Into the menu frame's settings (which it saves when it closes), else into
// "settings.ini", saved through a temporary file that then replaces it. A
// settings file that exists but cannot be read is never written over. The
// save's error.
[[nodiscard]] TErrorId WriteOptionsIni(const TVXOptions& record);
// The same into the settings file at path.
[[nodiscard]] TErrorId WriteOptionsIniAt(const char* path, const TVXOptions& record);

// The resolution list of section "Resolutions" of the game's constants
// ("Res1_x", "Res1_y", ... up to the first missing x), read once; whether
// it has entries. ResetResolutions forgets it (tests, another constants file).
struct TVXResolution {
  i16 width = 0;
  i16 height = 0;
};
bool LoadResolutions();
const std::vector<TVXResolution>& GetResolutions();
void ResetResolutions();
// The chosen resolution: width -1 (height left alone) when none is chosen.
void GetOptionsResolution(i32& width, i32& height);

// What the options need of the display (the program's video layer); the
// defaults: no display known, every switch refused.
class IVXOptionsDisplay {
 public:
  virtual ~IVXOptionsDisplay() = default;
  // The current display's size and bits per pixel; false when unknown.
  virtual bool CurrentMode(i32& /*width*/, i32& /*height*/, i32& /*bits*/) { return false; }
  // Switches the screen to a 16-bit mode of that size; false when refused
  // (the video layer told the player).
  virtual bool SwitchVideoMode(i32 /*width*/, i32 /*height*/) { return false; }
  // The screen has a new size: what is laid out over it is laid out again.
  virtual void DisplayChanged() {}
};
extern TService<IVXOptionsDisplay> g_OptionsDisplay;

// Start-up and the dialog: the options read, the display's mode taken as
// the resolution when it is in the list (else a chosen one applied), and in
// a running game its speed as the game speed option.
void LoadOptions();
// The sound switches and volumes of the record on the sound manager.
void ApplySoundOptions(const TVXOptions& record, CVXSoundManager* sound);
// The sound options; then, when the record differs from g_Options, the
// resolution (a failed switch keeps the old one) and the game's speed; the
// record becomes g_Options.
bool ApplyOptions(TVXOptions record);
// The speed the running game took (its world) as the game speed option.
void GameSpeedToOption(TVXOptions& record, i32 speed);

// Control ids of "menuini/gameoptions.ini".
enum : u32 {
  OPTIONS_ACCEPT = 4098,
  OPTIONS_CANCEL = 4099,
  OPTIONS_RESOLUTION = 4100,
  OPTIONS_ACCEPT2 = 4101,
  OPTIONS_CANCEL2 = 4102,
  OPTIONS_OBJECT_ANIMATIONS = 4103,
  OPTIONS_WATER_ANIMATION = 4104,
  OPTIONS_MUSIC = 4107,
  OPTIONS_MUSIC_VOLUME = 4111,
  OPTIONS_SOUND_FX = 4112,
  OPTIONS_NATURE_SOUNDS = 4113,
  OPTIONS_SOUND_VOLUME = 4115,
  OPTIONS_SPEECH = 4117,
  OPTIONS_CONVERSATIONS = 4118,
  OPTIONS_SPEECH_VOLUME = 4120,
  OPTIONS_REVERSE_SPEAKERS = 4123,
  OPTIONS_GAME_SPEED = 4125,
  OPTIONS_SCROLL_SPEED = 4126,
};

// The options dialog: edits a copy of g_Options, applies every change at
// once so that it is heard, and keeps (accept) or reverts (cancel) them.
class CVXUIOptions : public CUIIniDialog {
  ZV_CLASS(CVXUIOptions, CUIIniDialog)

 public:
  // origin: 1 the main menu, 2 the game menu, 3 the end-of-game menu.
  explicit CVXUIOptions(i32 origin);
  ~CVXUIOptions() override;

  i32 OnMessage(TMessage* msg) override;

  const TVXOptions& Edited() const { return edited; }
  // Reads the controls into the edited record (the resolution only when
  // asked) and makes the sound follow it.
  void ReadControls(bool withResolution);

 private:
  void ShowRecord();
  void Finish();

  TVXOptions edited;
  // The combo box's texts (it keeps pointers to them).
  std::vector<std::string> resolutionTexts;
  i32 origin = 1;
  bool paused = false;
  // Counted in g_GameDialogOpen: opened over a running game.
  bool counted = false;
};

// The open options dialog; null when none.
extern CVXUIOptions* g_OptionsDialog;
