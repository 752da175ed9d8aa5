#pragma once

#include <memory>
#include <string>

#include "zovm/ui/CWindow.h"

class CBitmap;
class CHashIni;
class CMoviePlayer;

// Private messages of the intro window.
inline constexpr u32 INTRO_MSG_ADVANCE = 0x8040001;  // param1: the entry it ends
inline constexpr u32 INTRO_MSG_POLL = 0x8040002;     // every 100 ms
inline constexpr u32 INTRO_POLL_INTERVAL = 100;

// One entry of a sequence section: "image,<seconds>|click,<file>" or
// "movie,<file>" (the word compared without regard to case).
struct TIntroEntry {
  enum TKind : u8 { NONE, IMAGE, MOVIE };
  TKind kind = NONE;
  u32 milliseconds = 0;  // 0 with an image: until skipped
  std::string file;
};
// NONE for a malformed entry.
TIntroEntry ParseIntroEntry(const char* value);

// Shows the entries of one section of a sequence INI file ("first", "last",
// "basepath", then "0", "1", ... ) one after the other, centred on the
// desktop, until the list ends or the player skips it (a left click, Enter,
// Space: the next entry; Escape: the end). A movie plays over the whole
// desktop to its end (only Escape cuts it short) and pauses while the
// application is not the active one; an image or a movie that cannot be
// opened is passed over. The window never deletes itself: it ends by
// clearing g_IntroRunning, and its maker deletes it.
class CIntroWindow : public CWindow {
 public:
  CIntroWindow(CWindow* owner, const char* iniPath, const char* section);
  ~CIntroWindow() override;

  void Paint(CDC* dc, const TWinRect& clip) override;
  i32 OnMessage(TMessage* msg) override;
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  // The entry shown (first - 1 before the first one).
  i64 GetCurrent() const { return current; }
  bool IsFinished() const { return finished; }
  const CBitmap* GetImage() const { return image.get(); }
  CMoviePlayer* GetMovie() const { return movie.get(); }
  // The application's activation notices: a playing movie pauses when the
  // application is left and runs on when it is back.
  void OnActivation(u32 notice);

 private:
  // Shows the next entry that can be shown; false when none is left.
  bool ShowNext();
  void Advance(i64 index);
  // The smallest entry index present in the section above `after` and not
  // past `last`; false when there is none. Only keys in plain decimal count,
  // so an index range of any width costs one pass over the keys.
  bool NextEntry(i64 after, i32& index) const;
  void Finish();

  std::unique_ptr<CHashIni> ini;
  std::string section;
  std::string basePath;
  i32 first = 0;
  i32 last = -1;
  i64 current = -1;  // wide: "first" may be the smallest 32-bit number
  bool escaped = false;
  bool finished = false;
  std::unique_ptr<CBitmap> image;
  std::unique_ptr<CMoviePlayer> movie;
  CMessageHeap* filterHeap = nullptr;  // where the activation filter is added
};

// The intro window while one exists, and 1 while it runs.
extern CIntroWindow* g_IntroWindow;
extern u32 g_IntroRunning;

// Plays the section of the sequence file on g_Desktop: hides the cursor,
// pumps the application's messages until the sequence ends (or the program
// is told to quit), deletes the window and shows the cursor again. Nothing
// without a desktop.
void PlayIntroSequence(const char* iniPath, const char* section);
