// The multiplayer game: the played game whose ticks and pause belong to its
// transport.
#include "game/modes/CVXGame.h"

#include "game/modes/CVXEndMultiplayerDialog.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameSettings.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/base/SyncGuard.h"

// Pause, resume and due ticks go to the transport as requests; the code here does not change the
// pause state itself. Init creates the transport once the played game is set up, and Close and the
// destructor take it down. The game owns the transport, while g_Transport only points at it, so
// the two are set and cleared together.
TService<IVXTransportFactory> g_TransportFactory;
IVXTransport* g_Transport = nullptr;

CVXGameMultiplayer::~CVXGameMultiplayer() { DeleteTransport(); }

void CVXGameMultiplayer::DeleteTransport() {
  if (!transport) return;
  transport->TransportClose();
  // Cleared before the reset frees the object, or the global would dangle; a pointer to another
  // transport is left alone.
  if (g_Transport == transport.get()) g_Transport = nullptr;
  transport.reset();
}

void CVXGameMultiplayer::Pause(int value) {
  if (IsPaused()) return;
  if (transport) transport->SetPauseRequest(value);
}

void CVXGameMultiplayer::Resume(int value) {
  if (!IsPaused()) return;
  if (transport) transport->SetPauseRequest(value);
}

void CVXGameMultiplayer::TogglePause(int value) {
  if (transport) transport->SetPauseRequest(value);
}

void CVXGameMultiplayer::Quit() {
  g_TransportFactory->DeleteLobbyConnection();
  CloseEndMultiplayerDialog();
  CVXGame::Quit();
}

TErrorId CVXGameMultiplayer::Init(TVXBasicGameSettings& settings) {
  auto* multi = ObjectCast<TVXGameMultiSettings>(&settings);
  if (TErrorId err = InitPlayed(settings)) return err;
  TPeerAddresses peers{};
  // Settings of another type leave the peers value-initialized; the loop stops at the smaller of
  // the two counts.
  if (multi) {
    for (u32 n = 0; n < TRANSPORT_PEER_COUNT && n < PEER_ADDRESS_COUNT; ++n) peers[n] = StartAddressFromPeerAddress(multi->peerAddresses[n]);
  }
  CWin32App* app = g_GameShell->OSApp();
  DeleteTransport();
  transport = g_TransportFactory->CreateTransport(peers, cmdPump, *this, app ? app->GetMessageHeap() : nullptr);
  g_Transport = transport.get();
  if (TErrorId err = transport ? transport->StartError() : nullptr) {
    DeleteTransport();
    return err;
  }
  if (!settings.loading) StartOnMap(settings);
  SendGameStarted();
  return nullptr;
}

TErrorId CVXGameMultiplayer::Close() {
  // The transport's ticks run the world: it goes first.
  DeleteTransport();
  return CVXGame::Close();
}

TErrorId CVXGameMultiplayer::UpdateFrame() {
  // The player confirmed leaving in the end-of-game dialog.
  if (g_EndMultiplayerDialog && g_EndMultiplayerDialog->QuitAsked()) Quit();
  if (TErrorId err = CVXGame::UpdateFrame()) return err;
  const u32 now = Now();
  // Taken before the update, so the difference below is this frame's gain: from 1000 to 1040 adds
  // 40 to the duration.
  const u32 t0 = gameTime.gametime;
  gameTime.Update(now);
  if (transport) {
    transport->TransportPoll();
    // The transport decides when the tick runs: when every machine is ready.
    if (gameTime.smoothedRealTime >= gameTime.tickEndRealTime) {
      // Sent again each frame while the tick's end has been reached: at 500 against 500 it goes
      // out, at 499 not.
      transport->ProcessPacket(TRANSPORT_EVENT_TICK_DUE, -1, -1, -1);
    }
  }
  if (localPlayer) stats.GetPlayerStats(localPlayer->ID).duration += gameTime.gametime - t0;
  UpdateStatusLine(now);
  return nullptr;
}
