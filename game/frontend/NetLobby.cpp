/*
 * Runs one machine's side of a network lobby, as the host of a game or as a joiner that looks for
 * one. Open must come first: a host gets its shell there, while a joiner gets one only when the
 * locator reports a completed join. Network callbacks find the lobby through the owner pointer,
 * then change the state, queue text lines or raise a flag that Poll acts on. Poll therefore has to
 * run repeatedly to search, join and keep the internet list current. When the game begins,
 * MakeSettings maps the player table's slots onto the places of the game's settings.
 */
#include "game/frontend/NetLobby.h"

#include <algorithm>
#include <cstring>

#include "game/frontend/GameServerList.h"
#include "game/modes/GameFolder.h"
#include "game/modes/TVXGameSettings.h"
#include "game/modes/TVXPlayerData.h"
#include "zovm/base/LittleEndian.h"
#include "zovm/base/LocalClock.h"
#include "zovm/net/NetErrors.h"

namespace {

constexpr u32 LOBBY_SEED_BYTES = 8;

// Slashes, colons and bytes outside ASCII fail the test, so a path received from a host stays one
// folder below its prefix. "." and ".." need their own check because the dot is an allowed
// character.
bool IsPlainFolderName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                       c == '_' || c == '-' || c == '.';
    if (!plain) return false;
  }
  return true;
}

constexpr const char* LOBBY_GAME_PREFIXES[] = {"games/", "scenarios/"};

std::string StartAddressText(u32 address) {
  return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
         std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace

bool IsLobbyGamePath(const std::string& path) {
  for (const char* prefix : LOBBY_GAME_PREFIXES) {
    // rfind from position 0 matches only at the start of the path. "games/Delta" leaves "Delta"
    // for the name check, while "games/a/b" fails there on its second slash.
    if (path.rfind(prefix, 0) == 0) return IsPlainFolderName(path.substr(std::strlen(prefix)));
  }
  return false;
}

// The index in the result is the lobby slot and the value is the place. With places 0, 2 and 5
// open to humans the result is {0, 2, 5}, so slot 1 plays place 2.
std::vector<u32> LobbyPlaces(const TVXBasicGameSettings& settings) {
  std::vector<u32> places;
  for (u32 place = 0; place < PEER_ADDRESS_COUNT && places.size() < LOBBY_PLAYER_SLOTS; ++place) {
    const i32 control = settings.playerdata[place].control;
    if (control == ctrHuman || control == ctrBoth) places.push_back(place);
  }
  return places;
}

bool EncodeLobbyGame(const TLobbyGame& lobbyGame, std::vector<u8>& out) {
  // The size later travels as one byte, which limits the path to 246 characters: 8 seed bytes +
  // 246 + the zero make 255.
  if (!IsLobbyGamePath(lobbyGame.path) || LOBBY_SEED_BYTES + lobbyGame.path.size() + 1 > 255) return false;
  // Filling with zeros also supplies the path's terminating zero, which the memcpy below does not
  // write.
  out.assign(LOBBY_SEED_BYTES + lobbyGame.path.size() + 1, 0);
  little_endian::PutU32(out.data(), lobbyGame.syncSeed);
  little_endian::PutU32(out.data() + 4, lobbyGame.normalSeed);
  std::memcpy(out.data() + LOBBY_SEED_BYTES, lobbyGame.path.data(), lobbyGame.path.size());
  return true;
}

bool DecodeLobbyGame(const u8* data, u32 size, TLobbyGame& out) {
  // The shortest valid data is 10 bytes: both seeds, one character and the zero.
  if (!data || size < LOBBY_SEED_BYTES + 2) return false;
  const u8* name = data + LOBBY_SEED_BYTES;
  const void* end = std::memchr(name, 0, size - LOBBY_SEED_BYTES);
  if (!end) return false;
  // Reading into a local keeps out unchanged when the path is refused.
  TLobbyGame read;
  read.path.assign(reinterpret_cast<const char*>(name), static_cast<const u8*>(end) - name);
  if (!IsLobbyGamePath(read.path)) return false;
  read.syncSeed = little_endian::GetU32(data);
  read.normalSeed = little_endian::GetU32(data + 4);
  out = read;
  return true;
}

CNetLobby::CNetLobby(const TLobbyOptions& lobbyOptions) : options(lobbyOptions) {}

// The shell goes first because ReportHostedGame ends the listing once there is none, even if the
// state still says LOBBY. Resetting here also means that a callback raised during the teardown
// finds the event and chat lists still alive.
CNetLobby::~CNetLobby() {
  shell.reset();
  locator.reset();
  ReportHostedGame();
}

void CNetLobby::ReportHostedGame() {
  if (!options.host) return;
  CGameServerReporting* reporting = GetServerReporting();
  if (!shell || state != ELobbyState::LOBBY) {
    // A started or left game takes no more players: it leaves the list.
    if (reporting) reporting->EndHostedGame();
    return;
  }
  if (!GetServerListConfig().HasMaster()) return;
  // The reporter is started only when a hosted game has to be listed and a master is configured.
  // As Poll comes through here each time, later changes in the player count reach the list too.
  if (!reporting) reporting = StartServerReporting();
  if (!reporting) return;
  TServerSettings settings;
  settings.SetHostName(options.playerName.c_str());
  settings.maxPlayers = shell->GetGame().maxPlayers;
  settings.currentPlayers = shell->GetGame().curPlayers;
  std::strncpy(settings.map, game.path.c_str(), sizeof(settings.map) - 1);
  reporting->SetHostedGame(settings);
}

TErrorId CNetLobby::Open() {
  if (options.host) {
    std::vector<u8> extra;
    if (!EncodeLobbyGame(options.game, extra)) return ERR_NET_BADARGUMENTS;
    TErrorId error = nullptr;
    // The game id only tells this host's game from others on the network.
    u32 gameId = 0;
    if (!SystemRandomBytes(&gameId, sizeof(gameId))) return ERR_UNKNOWN;
    // The seats are held between 1 and 8, so 0 opens one seat and 12 opens eight.
    shell = CreateHostGameShell(ShellEvent, gameId, options.playerName.c_str(), options.playerName.c_str(), 0,
                                static_cast<u8>(extra.size()), extra.data(), error,
                                std::clamp<u16>(options.seats, 1, LOBBY_PLAYER_SLOTS),
                                options.password.c_str(), options.bindAddress);
    // A null TErrorId means success, so a missing shell without an error still needs a code of its
    // own.
    if (!shell) return error ? error : ERR_NET_OPFAILED;
    shell->SetOwnerData(this);
    // The host's own record is valid from the start.
    shell->GetPlayer(0)->active = 1;
    game = options.game;
    state = ELobbyState::LOBBY;
    Event("hosting " + game.path);
    return nullptr;
  }
  locator = std::make_unique<CTCPGameLocator>(LocatorEvent, ShellEvent, options.bindAddress);
  locator->SetOwnerData(this);
  state = ELobbyState::FINDING;
  return Search();
}

TErrorId CNetLobby::Search() {
  // The count covers the search from Open and the repeats from Poll, and it is not reset after a
  // refused join. Once 30 searches have been started, the next call fails the lobby.
  if (searches >= LOBBY_SEARCHES) {
    state = ELobbyState::FAILED;
    Event("no game found at " + StartAddressText(options.hostAddress));
    return ERR_NET_OPFAILED;
  }
  ++searches;
  // A negative time ends the search at the first game found.
  return locator->StartSearch(StartAddressText(options.hostAddress).c_str(), -static_cast<i32>(LOBBY_SEARCH_MS));
}

void CNetLobby::Poll() {
  if (searchDue && state == ELobbyState::FINDING && locator) {
    // Cleared before the work below, so an event raised during the search or the join sets it
    // again for the next poll.
    searchDue = false;
    // With nothing found, the search is repeated. While the locator still lists a game, a refused
    // join is tried again without a new search, until 8 joins are used up.
    if (locator->GetFoundCount() == 0 || attempts >= LOBBY_JOIN_ATTEMPTS) {
      if (attempts >= LOBBY_JOIN_ATTEMPTS) {
        state = ELobbyState::FAILED;
        Event("the host refused the join");
        return;
      }
      (void)Search();
      return;
    }
    const TFoundGame& found = locator->GetFound(0);
    // The last byte of the fixed part gives the length of the extra data that follows it.
    const u32 extraSize = found.description[NET_LOBBY_GAME_BASE_SIZE - 1];
    if (!DecodeLobbyGame(found.description + NET_LOBBY_GAME_BASE_SIZE, extraSize, game)) {
      state = ELobbyState::FAILED;
      Event("the host's game cannot be played here");
      return;
    }
    ++attempts;
    // A join that fails at once also uses up an attempt; raising the flag lets the next poll try
    // again.
    if (locator->JoinGame(0, options.password.c_str())) searchDue = true;
  }
  if (shell && !options.host && !recordSent && state == ELobbyState::LOBBY) SendOwnRecord();
  ReportHostedGame();
}

void CNetLobby::SendOwnRecord() {
  TNPlayerEntry* self = shell->GetPlayer(shell->GetLocalSlot());
  // Returning before recordSent is set makes the next Poll try again, in case the slot's entry
  // does not exist yet.
  if (!self) return;
  self->record.SetName(options.playerName.c_str());
  // SlotName and IsTableComplete treat a present slot that is not active as still joining.
  self->active = 1;
  recordSent = true;
  (void)shell->SendPlayerTable(shell->GetLocalSlot(), 0, true);
}

TErrorId CNetLobby::Say(const char* text) {
  if (!shell || state != ELobbyState::LOBBY || !text || !*text) return ERR_NET_BADARGUMENTS;
  // The speaker's own line enters the chat before it is sent, so it shows even when SendChat
  // returns an error.
  chat.push_back(SlotName(shell->GetLocalSlot()) + ": " + text);
  return shell->SendChat(text, -1);
}

TErrorId CNetLobby::Kick(i32 slot) {
  if (!shell || state != ELobbyState::LOBBY) return ERR_NET_BADARGUMENTS;
  if (!options.host && slot != shell->GetLocalSlot()) return ERR_NET_BADARGUMENTS;
  // Read before the kick, because SlotName gives "(empty)" once the slot is no longer present.
  const std::string name = SlotName(slot);
  if (TErrorId err = shell->KickPlayer(slot)) return err;
  if (options.host) {
    Event("kicked " + std::to_string(slot) + " " + name);
  } else {
    state = ELobbyState::LEFT;
    Event("left");
  }
  return nullptr;
}

TErrorId CNetLobby::StartGame() {
  if (!shell || !options.host || state != ELobbyState::LOBBY) return ERR_NET_BADARGUMENTS;
  // Too few players is not an error: the result is null and the state stays LOBBY, so callers must
  // check the state to learn whether the game began.
  if (shell->GetGame().curPlayers < 2) return nullptr;
  const TErrorId err = shell->StartGame();
  // The state follows the shell, not the returned error, so a start that took effect counts even
  // if err is set.
  if (shell->IsStarted()) {
    state = ELobbyState::STARTED;
    Event("started");
  }
  ReportHostedGame();
  return err;
}

void CNetLobby::Leave() {
  // Makes a second call do nothing, and leaves a started game running when the dialog closes.
  if (state != ELobbyState::LOBBY && state != ELobbyState::FINDING) return;
  // A joiner leaves by kicking its own slot. Its shell object is kept, unlike the host's.
  if (shell && !options.host) {
    (void)Kick(shell->GetLocalSlot());
    return;
  }
  // The host's leaving closes every connection; a search just ends.
  shell.reset();
  if (locator) {
    locator->StopSearch();
    locator->CancelJoin();
  }
  state = ELobbyState::LEFT;
  Event("left");
  ReportHostedGame();
}

bool CNetLobby::IsTableComplete() const {
  if (!shell) return false;
  // Empty slots do not count, so a host alone already has a complete table.
  for (u16 slot = 0; slot < shell->GetSlotCount(); ++slot) {
    const TNPlayerEntry* entry = shell->GetPlayer(slot);
    if (entry->present && !entry->active) return false;
  }
  return true;
}

std::string CNetLobby::SlotName(i32 slot) const {
  const TNPlayerEntry* entry = shell ? shell->GetPlayer(slot) : nullptr;
  if (!entry || !entry->present) return "(empty)";
  if (!entry->active) return "(joining)";
  return entry->record.name;
}

std::vector<std::string> CNetLobby::PlayerLines() const {
  std::vector<std::string> lines;
  if (!shell) return lines;
  for (u16 slot = 0; slot < shell->GetSlotCount(); ++slot) {
    if (shell->GetPlayer(slot)->present) lines.push_back(std::to_string(slot) + " " + SlotName(slot));
  }
  return lines;
}

std::vector<std::string> CNetLobby::TakeEvents() {
  std::vector<std::string> taken;
  // The swap empties the queue, so each line is handed out once.
  taken.swap(events);
  return taken;
}

void CNetLobby::Event(const std::string& line) { events.push_back(line); }

void CNetLobby::PeerAddresses(u32 (&out)[LOBBY_PLAYER_SLOTS]) const {
  for (u32& address : out) address = 0;
  if (!shell) return;
  for (u16 slot = 0; slot < LOBBY_PLAYER_SLOTS && slot < shell->GetSlotCount(); ++slot) {
    const TNPlayerEntry* entry = shell->GetPlayer(slot);
    if (!entry->present || !entry->active) continue;
    const u8* address = entry->record.address;
    // The record starts with a two-byte address family, and the IPv4 address lies at offset 4.
    // Slots skipped here stay 0, which MakeSettings reads as nobody seated.
    if (little_endian::GetU16(address) != NET_FAMILY_INET) continue;
    // Stored in network order: the first dotted number is the lowest byte.
    out[slot] = little_endian::GetU32(address + 4);
  }
}

TErrorId CNetLobby::MakeSettings(std::unique_ptr<TVXBasicGameSettings>& out) const {
  if (!shell || !IsLobbyGamePath(game.path)) return ERR_BADPARAMS;
  std::unique_ptr<TVXBasicGameSettings> made;
  if (TErrorId err = CreateGameSettings(game.path.c_str(), made, GAME_KIND_MULTI, nullptr)) return err;
  auto* multi = ObjectCast<TVXGameMultiSettings>(made.get());
  if (!multi) return ERR_UNKNOWN;
  multi->syncseed = game.syncSeed;
  multi->normalseed = game.normalSeed;
  // Must come before the loop that sets these places to ctrComputer, since LobbyPlaces would then
  // pass over them.
  const std::vector<u32> places = LobbyPlaces(*multi);
  const i32 local = shell->GetLocalSlot();
  if (local < 0 || static_cast<u32>(local) >= places.size()) return ERR_BADPARAMS;
  u32 bySlot[LOBBY_PLAYER_SLOTS] = {};
  PeerAddresses(bySlot);
  for (u32& address : multi->peerAddresses) address = 0;
  // Every lobby place goes to the computer first, and the taken ones are then given back to
  // humans. With places {0, 2, 5} and slots 0 and 2 taken, places 0 and 5 become human and place 2
  // stays with the computer.
  for (u32 place : places) {
    TVXPlayerData& player = multi->playerdata[place];
    if (player.control == ctrHuman || player.control == ctrBoth) player.control = ctrComputer;
  }
  for (u32 slot = 0; slot < LOBBY_PLAYER_SLOTS; ++slot) {
    if (bySlot[slot] == 0) continue;
    // A slot past the game's places (another program's host) plays nowhere.
    if (slot >= places.size()) return ERR_BADPARAMS;
    TVXPlayerData& player = multi->playerdata[places[slot]];
    multi->peerAddresses[places[slot]] = bySlot[slot];
    player.control = ctrHuman;
    player.name = shell->GetPlayer(static_cast<i32>(slot))->record.name;
  }
  multi->gamedata.startPlayer = static_cast<i32>(places[static_cast<u32>(local)]);
  // Handed over only after all checks, so out is untouched on failure.
  out = std::move(made);
  return nullptr;
}

void CNetLobby::ShellEvent(CNGameShell* from, u32 code, intptr_t first, intptr_t second) {
  // Notes that arrive before SetOwnerData has run find no lobby and are dropped.
  auto* lobby = from ? static_cast<CNetLobby*>(from->GetOwnerData()) : nullptr;
  if (lobby) lobby->OnShellEvent(code, first, second);
}

void CNetLobby::OnShellEvent(u32 code, intptr_t first, intptr_t second) {
  // Holds a slot for most codes. For chat, second is the text pointer and first is the slot, so
  // this value must not be used there.
  const i32 slot = static_cast<i32>(second);
  switch (code) {
    case NET_LOBBY_NOTE_JOINED:
      Event("joined " + std::to_string(slot) + " " + SlotName(slot));
      return;
    case NET_LOBBY_NOTE_LOST:
      // Losing the host matters only in the lobby; a started or already left game keeps its state.
      if (state == ELobbyState::LOBBY) {
        state = ELobbyState::FAILED;
        Event("lost the host");
      }
      return;
    case NET_LOBBY_NOTE_KICK:
      if (!options.host && shell && slot == shell->GetLocalSlot()) {
        state = ELobbyState::LEFT;
        Event("kicked");
      } else if (options.host) {
        // A joiner leaving asks to be kicked; the shell has emptied its slot.
        Event("left " + std::to_string(slot));
      }
      return;
    case NET_LOBBY_NOTE_CHAT: {
      const char* text = reinterpret_cast<const char*>(second);
      const std::string line = SlotName(static_cast<i32>(first)) + ": " + (text ? text : "");
      chat.push_back(line);
      Event("chat " + line);
      return;
    }
    case NET_LOBBY_NOTE_TABLE:
      Event("table");
      return;
    case NET_LOBBY_NOTE_LEFT:
      Event("left " + std::to_string(slot));
      return;
    case NET_LOBBY_NOTE_STARTED:
      state = ELobbyState::STARTED;
      Event("started");
      return;
    default:
      return;
  }
}

int CNetLobby::LocatorEvent(CNGameLocator* from, u32 code, std::uintptr_t first, std::uintptr_t) {
  auto* lobby = from ? static_cast<CNetLobby*>(from->GetOwnerData()) : nullptr;
  if (lobby) {
    lobby->OnLocatorEvent(code, first);
  } else if (code == LOCATOR_JOINED) {
    // The join event hands over ownership of the new shell, so with no lobby to take it the shell
    // is deleted here.
    delete reinterpret_cast<CNGameShell*>(first);
  }
  return 0;
}

void CNetLobby::OnLocatorEvent(u32 code, std::uintptr_t first) {
  switch (code) {
    case LOCATOR_SEARCH_DONE:
    case LOCATOR_JOIN_FAILED:
      // Acted on at the next poll, outside the locator's own event.
      searchDue = true;
      return;
    case LOCATOR_JOINED:
      // From here the lobby owns the shell. The owner pointer must follow at once, or later notes
      // would not reach OnShellEvent.
      shell.reset(reinterpret_cast<CNGameShell*>(first));
      shell->SetOwnerData(this);
      state = ELobbyState::LOBBY;
      Event("joined the game as " + std::to_string(shell->GetLocalSlot()));
      return;
    default:
      return;
  }
}
