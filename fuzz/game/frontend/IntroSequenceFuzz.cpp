// Reads the input as a sequence file and walks its section "s" through the
// intro window: every advance, a poll after it, and every third step the
// application left (so a playing movie may be passed). A small pack gives
// the entries something to open: "a.bmp" (the splash picture of the sample
// content) and "m.ogv" (a seed clip); other names take the failure paths.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/zovm/audio/FuzzSoundFile.h"
#include "fuzz/zovm/file/FuzzSourcePack.h"
#include "game/frontend/CIntroWindow.h"
#include "zovm/ui/CWin32Window.h"

namespace {

struct TSequencePack {
  TSequencePack() {
    const std::vector<TFuzzPackFile> files = {
        {"a.bmp", "content/packs/data/data/splash/end.bmp"},
        {"m.ogv", "fuzz/corpus/theoraclip/video.ogv"},
    };
    (void)FuzzMountSourcePack(files, "", bytes);
  }
  std::vector<u8> bytes;
};

constexpr int STEPS = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TSequencePack pack;
  if (size > (1u << 16)) return 0;
  CFuzzSoundService& service = FuzzSoundService();
  service.data = data;
  service.size = static_cast<u32>(size);
  CIntroWindow window(nullptr, FUZZ_SOUND_PATH, "s");
  for (int step = 0; step < STEPS && !window.IsFinished(); ++step) {
    if (step % 3 == 2) window.OnActivation(OSWND_APPDEACTIVATED);
    TMessage advance;
    advance.id = INTRO_MSG_ADVANCE;
    advance.param1 = static_cast<std::uintptr_t>(window.GetCurrent());
    (void)window.OnMessage(&advance);
    TMessage poll;
    poll.id = INTRO_MSG_POLL;
    (void)window.OnMessage(&poll);
  }
  return 0;
}
