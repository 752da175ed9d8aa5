#pragma once

#include <memory>
#include <string>

#include "zovm/base/CObject.h"

class CHashIni;
class CVXTransportSocket;
class IVXPacketLog;

// The transport's diagnostic logs: the process-wide transport log
// "logs/transport.log" (tick timing, requests for missing data, resends),
// one packet log per transport socket (every datagram built) and the dumps
// of received datagrams to the debug log. Main thread only.

inline constexpr char TRANSPORT_LOG_PATH[] = "logs/transport.log";
inline constexpr char TRANSPORT_CONFIG_INI[] = "Config.ini";
inline constexpr char TRANSPORT_CONFIG_SECTION[] = "NetWork";
// TransportLog formats into a buffer of this size; longer text is cut.
inline constexpr u32 TRANSPORT_LOG_BUFFER = 8192;

// Opens the transport log (create, truncate); an earlier one is closed
// first. A file that does not open leaves the log off (its error answered).
TErrorId OpenTransportLog(const char* path = TRANSPORT_LOG_PATH);
void CloseTransportLog();
bool TransportLogIsOpen();
// Formats and writes as it stands (no line end is added); nothing while the
// log is closed.
void TransportLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The lines of the transport log. time: ms since the transport started;
// addresses: IPv4 with the first dotted number in the highest byte.
void TransportLogWrongTimeAdvance();
void TransportLogPeerDelay(i32 time, i32 tick, u32 address, u32 delay);
void TransportLogBadCommand(i32 time, i32 tick, u32 address);
void TransportLogAdvance(i32 time, i32 tick, i32 tickLength, i32 lateness, i32 delay);
void TransportLogDataReceived(i32 time, i32 tick, u32 address);
void TransportLogNackReceived(i32 time, i32 tick, u32 from, i32 fromPeer, u32 regarding, i32 regardingPeer);
void TransportLogResend(i32 time, i32 tick, u32 requester, u32 regarding);
void TransportLogNackSent(i32 time, i32 tick, u32 address);
// At the transport's close: the number of NACK passes and their rate.
void TransportLogClose(u32 nacks, double perSecond);

// The debug-log dump of a received datagram (while the current tick is
// below "DebugDumpTick"): source address and port, its first four bytes.
void DumpDatagramToDebugLog(u32 address, u16 port, const u8* data, u32 length);

// The packet log's file name: base + "- a.b.c.d -.log".
std::string PacketLogFileName(const char* base, u32 address);
// Opens the socket's packet log as "Config.ini" asks ("LogPackets" non-zero
// and "LogPacketsFile" given, section "NetWork") for the local address.
// Without the file: "Can not read configuration settings" on the debug log.
// A log that does not open leaves packet logging off. The answer says
// whether the socket now has a log.
bool OpenPacketLog(CVXTransportSocket& socket, u32 localAddress, const char* configPath = TRANSPORT_CONFIG_INI);
// The same from an already loaded configuration (null: none).
std::unique_ptr<IVXPacketLog> MakePacketLog(const CHashIni* config, u32 localAddress);
