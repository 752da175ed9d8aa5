#pragma once

#include <string>

#include "zovm/os/ByteStream.h"

// What both audio streams answer alike.

// UNKNOWN and BYTE_STREAM give the stream after an AddRef; others E_NOINTERFACE.
TStreamResult AudioStreamQueryInterface(IByteStream& stream, TInterfaceId iid, IByteStream** out);
// Resets the record; type stream, the size, and the path as UTF-16 unless flag
// is STREAM_STAT_NONAME.
TStreamResult AudioStreamStat(TStreamStat* stat, u32 flag, const std::string& path, u32 size);
