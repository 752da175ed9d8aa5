#pragma once

#include <memory>

#include "zovm/audio/CAudio.h"
#include "zovm/base/CObject.h"

// The program's audio device until the game's sound manager takes it over:
// one channel kind, the user interface's sounds (kind 6, "UI"), on a few dry
// stereo channels.
class CShellAudio final : public CAudio {
 public:
  static constexpr i16 UI_KIND = 6;
  static constexpr u32 UI_CHANNELS = 4;

  explicit CShellAudio(TAudioDrive output);
  ~CShellAudio() override;
  CShellAudio(const CShellAudio&) = delete;
  CShellAudio& operator=(const CShellAudio&) = delete;

  // Opens the output and makes the UI channels; 0 or the device's error.
  [[nodiscard]] TErrorId Start();

  std::unique_ptr<CAudioChannel> CreateChannel(i16 channelKey) override;

  // Loads the sound file and plays it on a free UI channel at the volume (in
  // hundredths of a decibel). With every UI channel busy the sound is skipped
  // (0). Else 0 or the error of the load or the start.
  [[nodiscard]] TErrorId PlayUiSound(const char* path, i32 volume, u32 flags);
  // The UI channels that hold a sound.
  u32 CountPlaying();
};
