/*
 * Collects the music folder's tracks once, at construction, and plays random ones from a timer on
 * the real-time wheel. Start allocates the thread slots and then sets the first delay to 0. Each
 * firing starts a track if none is playing and the game time is past its threshold, then sets the
 * timer again.
 */
#include "game/modes/MusicPlaylist.h"

#include "zovm/base/Random.h"
#include "zovm/file/CFile.h"
#include "zovm/base/SyncGuard.h"

TService<IVXMusicPlayer> g_MusicPlayer;

TErrorId IVXMusicPlayer::PlayMusic(const char*) { return ERR_WHATAMESS; }

CVXMusicPlaylist::CVXMusicPlaylist(ThreadManager* realTimeWheel, const u32& newGameTime, CRandom& newRandom,
                                   bool newEditor)
    : CVXThreadable(realTimeWheel, THandleKind::NONE), gameTime(newGameTime), random(newRandom), editor(newEditor) {
  TFindData find;
  // A failed search leaves the list empty, and Runs then keeps Start from setting the timer.
  if (FileFindFirst(find, MUSIC_FOLDER)) return;
  do {
    if (find.name && find.name[0] && find.name[0] != '_' && !(find.attributes & FILE_ATTR_DIRECTORY)) {
      tracks.emplace_back(std::string(MUSIC_FOLDER) + find.name);
    }
  } while (!FileFindNext(find));
  (void)FileFindClose(find);
}

CVXMusicPlaylist::~CVXMusicPlaylist() {
  if (Runs() && GetThreadTableCount()) KillThread(MUSIC_THREAD_ID);
}

bool CVXMusicPlaylist::Runs() const { return g_MusicPlayer->MusicEnabled() && !tracks.empty() && !editor; }

void CVXMusicPlaylist::Start() {
  AllocThreadSlots();
  if (Runs()) (void)SetThreadDelay(MUSIC_THREAD_ID, 0);
}

void CVXMusicPlaylist::OnThread(TVXThread& thread) {
  if (thread.id == MUSIC_THREAD_ID) OnMusicTimer();
}

void CVXMusicPlaylist::OnMusicTimer() {
  // The result is dropped because the timer is set again either way: after a failure the next
  // check simply tries once more.
  if (!g_MusicPlayer->MusicPlaying() && gameTime > MUSIC_START_GAME_TIME) (void)PlayRandomTrack();
  (void)SetThreadDelay(MUSIC_THREAD_ID, MUSIC_CHECK_INTERVAL);
}

TErrorId CVXMusicPlaylist::PlayRandomTrack() {
  if (tracks.empty()) return nullptr;
  i32 index = 0;
  // A single track skips the draw, since a loop that refuses the last index would never end. With
  // three tracks and last at 1, the draw is repeated for as long as it gives 1.
  if (tracks.size() > 1) {
    const i32 top = static_cast<i32>(tracks.size()) - 1;
    do {
      index = random.Range(0, top);
    } while (index == last);
  }
  last = index;
  return g_MusicPlayer->PlayMusic(tracks[static_cast<size_t>(index)].c_str());
}
