/*
 * Produces the transport's text output: one process-wide event log, a short datagram dump on the
 * debug log, and an optional packet log owned by a socket. The event functions all format through
 * TransportLog, which does nothing while no event log is open, so callers need not ask first. The
 * packet log is separate: its settings are read from the configuration and the finished object is
 * handed to the socket.
 */
#include "game/net/TransportLog.h"

#include <cstdarg>
#include <cstdio>

#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/net/CVXTransportSocket.h"
#include "zovm/net/PacketLog.h"

namespace {

// Write, create, truncate: a fresh log each run.
constexpr u16 TRANSPORT_LOG_MODE = FILE_WRITE | FILE_CREATE | FILE_TRUNCATE;
constexpr u32 TRANSPORT_INI_SECTIONS = 32;
constexpr u32 TRANSPORT_INI_KEYS = 128;

TFilePtr g_transportLog;

void WriteTransportText(const char* text, u32 length) {
  // A write error is dropped, so a failing log never reaches the code that logs.
  if (g_transportLog && length) (void)g_transportLog->Write(text, length, nullptr);
}

// The packet log of one socket: a file opened for writing at its end.
class CFilePacketLog final : public IVXPacketLog {
 public:
  explicit CFilePacketLog(TFilePtr opened) : file(std::move(opened)) {}
  void Write(const char* text, u32 length) override {
    if (length) (void)file->Write(text, length, nullptr);
  }

 private:
  TFilePtr file;
};

}  // namespace

TErrorId OpenTransportLog(const char* path) {
  // The old log is closed before the new one opens, so after a failed open there is no log at all
  // and later events are discarded.
  CloseTransportLog();
  TErrorId error = nullptr;
  g_transportLog = FileOpen(path, TRANSPORT_LOG_MODE, &error);
  return g_transportLog ? nullptr : (error ? error : ERR_OPENFAIL);
}

void CloseTransportLog() { g_transportLog.reset(); }

bool TransportLogIsOpen() { return g_transportLog != nullptr; }

void TransportLog(const char* format, ...) {
  if (!g_transportLog) return;
  char buffer[TRANSPORT_LOG_BUFFER];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (n <= 0) return;
  // vsnprintf answers the length the whole text would have had. A text that is too long was cut to
  // the buffer size less one, so that count is written instead; the terminator never goes to the
  // file.
  WriteTransportText(buffer, static_cast<u32>(n) < sizeof(buffer) ? static_cast<u32>(n) : sizeof(buffer) - 1);
}

// Expands to four int arguments, highest byte first, for four %d in a format: 0x7F000002 gives
// 127, 0, 0, 2. The argument is evaluated four times, so it must have no side effects.
#define ZV_IP4(a) (static_cast<int>((a) >> 24 & 0xFF)), (static_cast<int>((a) >> 16 & 0xFF)), \
                  (static_cast<int>((a) >> 8 & 0xFF)), (static_cast<int>((a) & 0xFF))

void TransportLogWrongTimeAdvance() {
  TransportLog(">>>ADVANCE TICK CALLED IN WRONG TIME.\n The game *will* desinc.<<<\n");
}

void TransportLogPeerDelay(i32 time, i32 tick, u32 address, u32 delay) {
  TransportLog("%10d - PEER DELAY - tick %d - %d.%d.%d.%d - realtime delay %u \n", time, tick, ZV_IP4(address), delay);
}

void TransportLogBadCommand(i32 time, i32 tick, u32 address) {
  TransportLog("%10d - BAD COMMAND READ FROM STREAM - tick %d - %d.%d.%d.%d\n", time, tick, ZV_IP4(address));
}

void TransportLogAdvance(i32 time, i32 tick, i32 tickLength, i32 lateness, i32 delay) {
  TransportLog("===========================================\n");
  TransportLog("%10d - AdvanceTick - tick %d - pts. %d - sug. %d - del. %d \n", time, tick, tickLength, lateness, delay);
}

void TransportLogDataReceived(i32 time, i32 tick, u32 address) {
  TransportLog("%10d - DATA RECVD. - tick %d - %d.%d.%d.%d \n", time, tick, ZV_IP4(address));
}

void TransportLogNackReceived(i32 time, i32 tick, u32 from, i32 fromPeer, u32 regarding, i32 regardingPeer) {
  TransportLog("%10d - NACK RECVD. - tick %d - FROM %d.%d.%d.%d (%d) - REGARDING - %d.%d.%d.%d (%d)\n", time, tick,
               ZV_IP4(from), fromPeer, ZV_IP4(regarding), regardingPeer);
}

void TransportLogResend(i32 time, i32 tick, u32 requester, u32 regarding) {
  // One log line is put together from several calls and only the last one ends it; another event
  // logged in between would land inside the line.
  TransportLog("%10d - DATA SENDRP - tick %d - ", time, tick);
  TransportLog("%d.%d.%d.%d", ZV_IP4(requester));
  TransportLog(" - REGARDING - ");
  TransportLog("%d.%d.%d.%d", ZV_IP4(regarding));
  TransportLog("\n");
}

void TransportLogNackSent(i32 time, i32 tick, u32 address) {
  TransportLog("%10d - NACK SEND   - tick %d - ", time, tick);
  TransportLog("%d.%d.%d.%d", ZV_IP4(address));
  TransportLog("\n");
}

void TransportLogClose(u32 nacks, double perSecond) {
  TransportLog("**********************************\n");
  TransportLog("nacks: %u,  (per second: %f)\n", nacks, perSecond);
  TransportLog("**********************************\n");
}

void DumpDatagramToDebugLog(u32 address, u16 port, const u8* data, u32 length) {
  CLog& log = GetLog();
  if (!log.enabled) return;
  log.Printf("============= datagram ==============\n");
  log.Printf("========= from: %d.%d.%d.%d:%d =========\n", ZV_IP4(address), static_cast<int>(port));
  // The first four bytes as characters; a shorter datagram shows what it has.
  for (u32 i = 0; i < 4 && data && i < length; ++i) log.Printf("%c", static_cast<char>(data[i]));
  log.Printf("...\n=====================================\n");
}

std::string PacketLogFileName(const char* base, u32 address) {
  char tail[40];
  std::snprintf(tail, sizeof(tail), "- %u.%u.%u.%u -.log", address >> 24 & 0xFF, address >> 16 & 0xFF,
                address >> 8 & 0xFF, address & 0xFF);
  return std::string(base ? base : "") + tail;
}

#undef ZV_IP4

std::unique_ptr<IVXPacketLog> MakePacketLog(const CHashIni* config, u32 localAddress) {
  if (!config) return nullptr;
  i32 wanted = 0;
  // A failed read of the key turns the log off just as a stored zero does.
  if (config->GetInt(TRANSPORT_CONFIG_SECTION, "LogPackets", wanted) || !wanted) return nullptr;
  const char* base = config->GetString(TRANSPORT_CONFIG_SECTION, "LogPacketsFile");
  if (!base) return nullptr;
  TFilePtr file = FileOpen(PacketLogFileName(base, localAddress).c_str(), TRANSPORT_LOG_MODE, nullptr);
  // If the seek fails, the file is closed on return and the socket gets no log.
  if (!file || file->Seek(0, SEEK_FROM_END)) return nullptr;
  return std::make_unique<CFilePacketLog>(std::move(file));
}

bool OpenPacketLog(CVXTransportSocket& socket, u32 localAddress, const char* configPath) {
  CHashIni config(TRANSPORT_INI_SECTIONS, TRANSPORT_INI_KEYS);
  if (config.Load(configPath)) {
    CLog& log = GetLog();
    if (log.enabled) {
      log.Printf("\r\n ");
      log.Printf("Can not read configuration settings");
    }
    return false;
  }
  std::unique_ptr<IVXPacketLog> made = MakePacketLog(&config, localAddress);
  // Must be taken before the move below, which leaves made null.
  const bool open = made != nullptr;
  // Null is handed over too when no log was made; an unreadable configuration returns earlier and
  // leaves the socket's present log alone.
  socket.SetPacketLog(std::move(made));
  return open;
}
