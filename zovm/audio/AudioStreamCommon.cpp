/*
 * Holds the interface query and the record filling that audio byte streams share, each working
 * only on what the caller passes in.
 */
#include "zovm/audio/AudioStreamCommon.h"

#include "zovm/base/Strings.h"

TStreamResult AudioStreamQueryInterface(IByteStream& stream, TInterfaceId iid, IByteStream** out) {
  if (!out) return E_FAIL;
  if (iid != TInterfaceId::UNKNOWN && iid != TInterfaceId::BYTE_STREAM) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  stream.AddRef();
  *out = &stream;
  return S_OK;
}

TStreamResult AudioStreamStat(TStreamStat* stat, u32 flag, const std::string& path, u32 size) {
  if (!stat) return E_FAIL;
  *stat = TStreamStat{};
  if (flag != STREAM_STAT_NONAME) {
    // Paths are UTF-8.
    const u32 length = Utf8DecodedLength(path.c_str());
    // One unit more than the text, for the terminating zero, which the second resize cuts off
    // again.
    stat->name.resize(length + 1);
    if (Utf8ToUtf16(stat->name.data(), length + 1, path.c_str(), -1)) {
      stat->name.resize(length);
    } else {
      // A path that fails to convert gives an empty name, and the call still succeeds.
      stat->name.clear();
    }
  }
  stat->type = STREAM_TYPE_STREAM;
  stat->size = size;
  return S_OK;
}
