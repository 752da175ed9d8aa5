/*
 * Plays user interface sounds on a small fixed set of channels: Start makes them, and each
 * PlayUiSound call claims a free one or drops the sound. Playing and counting both hold
 * g_AudioLock.
 */
#include "game/shell/ShellAudio.h"

namespace {

class CShellUiChannel final : public CAudioChannel {
 public:
  i32 GetPathType(i16) override { return CAudioMixer::PATH_DRY_STEREO; }
};

}  // namespace

CShellAudio::CShellAudio(TAudioDrive output) : CAudio(output) {}

CShellAudio::~CShellAudio() { Shutdown(); }

TErrorId CShellAudio::Start() {
  if (TErrorId err = Init()) return err;
  return AllocChannels(UI_KIND, UI_CHANNELS);
}

std::unique_ptr<CAudioChannel> CShellAudio::CreateChannel(i16) { return std::make_unique<CShellUiChannel>(); }

TErrorId CShellAudio::PlayUiSound(const char* path, i32 volume, u32 flags) {
  CCriticalSectionLock hold(g_AudioLock);
  CAudioChannel* channel = FindFreeChannel(UI_KIND);
  // Checked before the file is loaded, so a sound that will be skipped costs no disk access.
  if (!channel) return nullptr;
  auto segment = std::make_unique<CAudioSegment>();
  if (TErrorId err = segment->Load(path)) return err;
  if (TErrorId err = channel->SetVolume(volume)) return err;
  return channel->Play(segment, flags);
}

u32 CShellAudio::CountPlaying() {
  CCriticalSectionLock hold(g_AudioLock);
  u32 count = 0;
  for (u32 i = 0; i < MAX_CHANNELS; ++i) {
    const CAudioChannel* channel = GetChannel(i);
    if (!channel) break;
    // A channel without a current segment is idle and is not counted.
    if (channel->GetKey() == UI_KIND && channel->GetCurrent()) ++count;
  }
  return count;
}
