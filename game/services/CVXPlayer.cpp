/*
 * Derives a player's bit masks from the relation words it grants others, and saves, loads and
 * compares such records. Init or a load comes first, giving the record the index and bit that
 * SetDiplomacy, the selections and the alliance tests rely on. SetDiplomacy then changes a
 * relation in one direction and reports to the game through g_GamePlayers. Persist carries
 * relation words and masks alike, so a load takes the masks as stored, while the colour shades are
 * rebuilt.
 */
#include "game/services/CVXPlayer.h"

#include <cstring>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/render/Colours.h"
#include "zovm/base/SyncGuard.h"

namespace {

// Bytes of one one-time entry in a stream: the index and the flag.
constexpr u32 ONE_TIME_ENTRY_BYTES = 5;
// The player that never counts towards a shared victory's alliance flags.
constexpr i32 NEUTRAL_PLAYER = 14;

// The bit argument is a mask, not a bit number: SetBit(0x5, 0x4, false) gives 0x1.
u32 SetBit(u32 mask, u32 bit, bool on) { return on ? mask | bit : mask & ~bit; }

}  // namespace

TService<IVXGamePlayers> g_GamePlayers;

CVXPlayer::~CVXPlayer() = default;

void CVXPlayer::Init(i32 index) {
  ID = index;
  // The & 31 keeps the shift defined for an index out of range. Index 3 gives 0x0008, and
  // enemyflags then becomes 0xFFF7.
  playerflag = (1u << (static_cast<u32>(index) & 31)) & 0xFFFF;
  enemyflags = ~playerflag & 0xFFFF;
  viewflags = playerflag;
  seeflags = playerflag;
  supportflags = playerflag;
  controlflags = playerflag;
  if (index >= 0 && index < PLAYER_COUNT) relations[index] = RELATION_SELF;
  // Comes after the index and relations[index] are set, since SetPlayer adds the held handles
  // again and that tests control through both.
  selection.SetPlayer(this);
  for (CVXSelection& group : groups) group.SetPlayer(this);
}

CVXSelection* CVXPlayer::GetControlGroup(i32 number) {
  return number >= 0 && number < CONTROL_GROUP_COUNT ? &groups[number] : nullptr;
}

void CVXPlayer::SelectControlGroup(i32 number, bool add) {
  if (!add) selection.Clear();
  const CVXSelection* group = GetControlGroup(number);
  if (group && group->IsControllable()) selection.AddAll(*group);
}

// Works in one direction: on the far side only other.seeflags changes. With flags 0x11 from player
// 2 to player 5, bit 0x20 leaves enemyflags and enters viewflags, bit 0x04 enters player 5's
// seeflags, and player 5's support and control bits are cleared here.
void CVXPlayer::SetDiplomacy(CVXPlayer& other, u32 flags) {
  const u32 oldControl = controlflags;
  if (&other != this && other.ID >= 0 && other.ID < PLAYER_COUNT) {
    relations[other.ID] = flags;
    enemyflags = SetBit(enemyflags, other.playerflag, !(flags & RELATION_CEASE_FIRE));
    const bool view = (flags & RELATION_SHARE_VIEW) != 0;
    viewflags = SetBit(viewflags, other.playerflag, view);
    other.seeflags = SetBit(other.seeflags, playerflag, view);
    supportflags = SetBit(supportflags, other.playerflag, (flags & RELATION_SHARE_SUPPORT) != 0);
    controlflags = SetBit(controlflags, other.playerflag, (flags & RELATION_SHARE_CONTROL) != 0);
  }
  g_GamePlayers->DiplomacyChanged(*this, other, oldControl);
}

void CVXPlayer::MakeShades() { MakeColourShades(static_cast<u16>(color & 0x7FFF), shades); }

// A missing entry is free, and so is one that ReleaseOneTimeCmd set to 0, because only the flag 1
// means taken.
bool CVXPlayer::IsOneTimeCmdFree(i32 index) const {
  const auto found = oneTimeCmds.find(index);
  return found == oneTimeCmds.end() || found->second != 1;
}

void CVXPlayer::Persist(CVXPersistStream& stream) {
  {
    CVXPersistTag tag(stream, "Player");
    stream.PersistInt(ID, "ID");
    // The index picks bits and table rows everywhere: a stream cannot move it.
    if (stream.loading && (ID < 0 || ID >= PLAYER_COUNT)) throw CVXPersistException(ERR_INVALIDFORMAT);
    stream.PersistUInt(playerflag, "playerflag");
    stream.PersistUInt(supportflags, "supportflags");
    stream.PersistUInt(controlflags, "controlflags");
    stream.PersistInt(expmodifier, "expmodifier");
    stream.PersistUInt(enemyflags, "enemyflags");
    stream.PersistUInt(viewflags, "viewflags");
    stream.PersistUInt(seeflags, "seeflags");
    u8 raw[PLAYER_COUNT * 4];
    if (!stream.loading) {
      for (i32 i = 0; i < PLAYER_COUNT; ++i) {
        // Lowest byte first whatever the machine's byte order: 0x35 is stored as 35 00 00 00.
        for (i32 b = 0; b < 4; ++b) raw[i * 4 + b] = static_cast<u8>(relations[i] >> (8 * b));
      }
    }
    stream.PersistRaw(raw, sizeof raw, "relations");
    if (stream.loading) {
      for (i32 i = 0; i < PLAYER_COUNT; ++i) {
        relations[i] = static_cast<u32>(raw[i * 4]) | static_cast<u32>(raw[i * 4 + 1]) << 8 |
                       static_cast<u32>(raw[i * 4 + 2]) << 16 | static_cast<u32>(raw[i * 4 + 3]) << 24;
      }
    }
    stream.PersistString(playername, "playername");
    stream.PersistInt(status, "status");
    stream.PersistInt(color, "color");
    stream.PersistInt(race, "race");
    stream.PersistInt(control, "control");
    stream.PersistPoint(startX, startY, "startpoint");
    stream.PersistInt(allied, "allied");
  }
  PersistOwnedPointer(army, stream, "army");
  selection.Persist(stream);
  for (CVXSelection& group : groups) group.Persist(stream);
  if (stream.loading) MakeShades();

  PersistOneTimeCmdMap(stream, oneTimeCmds);
}

void PersistOneTimeCmdMap(CVXPersistStream& stream, std::map<i32, u8>& oneTimeCmds) {
  u32 count = static_cast<u32>(oneTimeCmds.size());
  stream.PersistUInt(count, "one_time_cmds_size");
  if (stream.loading) {
    stream.CheckCount(count, ONE_TIME_ENTRY_BYTES);
    oneTimeCmds.clear();
    for (u32 i = 0; i < count; ++i) {
      i32 index = 0;
      u8 flag = 0;
      stream.PersistInt(index, nullptr);
      stream.PersistUChar(flag, nullptr);
      oneTimeCmds[index] = flag;
    }
  } else {
    for (auto& [index, flag] : oneTimeCmds) {
      i32 key = index;
      stream.PersistInt(key, nullptr);
      stream.PersistUChar(flag, nullptr);
    }
  }
}

bool PlayersAllied(const CVXPlayer& a, const CVXPlayer& b) {
  if (&a == &b || a.ID == b.ID) return true;
  if (!a.allied || !b.allied) return false;
  // Each ID indexes the other player's relation table in the next step, so both are checked first.
  if (b.ID < 0 || b.ID >= PLAYER_COUNT || a.ID < 0 || a.ID >= PLAYER_COUNT) return false;
  return (a.relations[b.ID] & RELATION_CEASE_FIRE) && (b.relations[a.ID] & RELATION_CEASE_FIRE);
}

// Takes two passes because the mask must be complete before enemyflags are tested against it.
// Players 0 and 1 give the mask 0x3, and either one having the other's bit in enemyflags makes the
// result false. Player 14 adds no bit, yet its own enemyflags are tested.
bool AllPlayersAllied(std::span<const CVXPlayer* const> players) {
  if (players.size() < 2) return true;
  u32 mask = 0;
  for (const CVXPlayer* player : players) {
    if (player->ID == NEUTRAL_PLAYER) continue;
    if (!player->allied) return false;
    mask |= player->playerflag;
  }
  for (const CVXPlayer* player : players) {
    if (player->enemyflags & mask) return false;
  }
  return true;
}
