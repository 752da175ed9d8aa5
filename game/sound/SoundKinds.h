#pragma once

#include "zovm/base/Types.h"

// The channel kinds a sound plays on, numbered as "Config.ini" [SoundChannels]
// and the sound entities' "type" name them.
enum TVXSoundKind : i16 {
  SOUND_KIND_NONE = 0,
  SOUND_KIND_MUSIC = 1,
  SOUND_KIND_AMBIENT = 2,
  SOUND_KIND_UNITORDER = 3,
  SOUND_KIND_UNITFIGHT = 4,
  SOUND_KIND_UNITIDLE = 5,
  SOUND_KIND_UI = 6,
  SOUND_KIND_SELECT = 7,
  SOUND_KIND_AMBIENT2 = 8,
  SOUND_KIND_CONVSPEECH = 9,
  SOUND_KIND_UNITWALK = 10,
};
inline constexpr i16 SOUND_KIND_COUNT = 10;

// The kinds' names, index kind - 1.
inline constexpr const char* SOUND_KIND_NAMES[SOUND_KIND_COUNT] = {
    "Music", "Ambient", "UnitOrder", "UnitFight", "UnitIdle", "UI", "Select", "Ambient2", "ConvSpeech", "UnitWalk"};

// The kind named (without regard to case), SOUND_KIND_NONE for any other text.
TVXSoundKind SoundKindByName(const char* name);
