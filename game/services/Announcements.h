#pragma once
// Announcements: short texts scripts put up under a key for every player or
// for one player and take down again; and the script functions of the
// per-player status lines, passed on to the team status panel.

#include <array>
#include <map>
#include <string>
#include <vector>

#include "zovm/base/SeamServices.h"
#include "zovm/base/Types.h"

class CScriptVM;
class CVXPersistStream;

// One announcement: its place in the listing (fixed when its key is first
// shown; negative for keys starting with "$"), whether it is hidden, its text.
struct TVXAnnouncement {
  i32 order = 0;
  i32 hidden = 0;
  std::string value;
};

// The announcements of one audience by key (case-sensitive, byte order) and
// the next order number to give, from 1.
class TVXAnnouncementSet {
 public:
  // Shows the key's text: a known key is shown again with the new text at
  // its old place; a new key takes the next order, negated for "$" keys.
  void Show(const std::string& key, const std::string& value);
  // Hides a known key (order and text kept); an unknown key changes nothing.
  void Hide(const std::string& key);
  // The shown entries whose order lies in [low, high].
  i32 CountVisible(i32 low, i32 high) const;
  // Their texts by ascending order (equal orders in key order), replacing out.
  void CollectVisible(i32 low, i32 high, std::vector<std::string>& out) const;
  void Clear();
  // Section "announcements": "size", then each entry in key order as "key",
  // "order", "hidden", "value", then "next_free". A load replaces the set.
  void Persist(CVXPersistStream& stream);

  const std::map<std::string, TVXAnnouncement>& Entries() const { return entries; }
  i32 NextFree() const { return nextFree; }

 private:
  std::map<std::string, TVXAnnouncement> entries;
  i32 nextFree = 1;
};

// Set 0 is everyone's, set p (1-16) player p's; they live as long as the
// program, emptied by each new game's team status panel.
inline constexpr u32 ANNOUNCEMENT_SETS = 17;
extern std::array<TVXAnnouncementSet, ANNOUNCEMENT_SETS> g_AnnouncementSets;
void ClearAnnouncementSets();

// The status lines of the team status panel, as the script functions reach
// them; without a panel nothing happens.
class IVXPlayerStatus {
 public:
  virtual ~IVXPlayerStatus() = default;
  // Player index 0-15, entry index from 0: the entry's text and important flag.
  virtual void SetStatus(i32 /*player*/, i32 /*entry*/, const std::string& /*text*/, i32 /*important*/) {}
  // The same, the entry's important flag only.
  virtual void ClearStatus(i32 /*player*/, i32 /*entry*/, i32 /*important*/) {}
};
extern TService<IVXPlayerStatus> g_PlayerStatus;

// "ShowAnnouncement", "HideAnnouncement" (everyone's and a player's, players
// counted from 1) and "SetPlayerStatus" (with and without a text); 0 or the
// first registration error.
i32 RegisterAnnouncementBindings(CScriptVM& vm);
