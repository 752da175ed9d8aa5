#pragma once

// Runs a persist body over memory: a save that answers its bytes, a load that
// answers the error word thrown (null for none).

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CShadowFile.h"

using Bytes = std::vector<u8>;

// The bytes a body writes on a save stream.
// The file grows with what is written, so a small save costs what it writes
// (fuzz targets save once or twice per input).
inline Bytes PersistSave(const std::function<void(CVXPersistStream&)>& body) {
  CStoreFile file;
  CVXPersistStreamSave save;
  save.Attach(&file);
  body(save);
  Bytes buffer(file.GetSize());
  if (file.Seek(0, SEEK_FROM_START) || file.Read(buffer.data(), file.GetSize(), nullptr)) buffer.clear();
  return buffer;
}

// The bytes record's Persist writes on a save stream.
inline Bytes PersistSave(CVXPersistent& record) {
  return PersistSave([&](CVXPersistStream& stream) { record.Persist(stream); });
}

// Loads bytes through a body: the error word thrown, INVALIDFORMAT when bytes
// are left over, null when it read them all. *at receives where reading
// stopped.
inline TErrorId PersistLoad(Bytes bytes, const std::function<void(CVXPersistStream&)>& body, u32* at = nullptr) {
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CVXPersistStreamLoad load;
  load.Attach(&file);
  TErrorId err = nullptr;
  try {
    body(load);
    if (load.GetBytesLeft() != 0) err = ERR_INVALIDFORMAT;
  } catch (const CVXPersistException& e) {
    err = e.error;
  }
  if (at) *at = file.GetPosition();
  return err;
}

// Loads bytes into record (as above).
inline TErrorId PersistLoad(CVXPersistent& record, Bytes bytes) {
  return PersistLoad(std::move(bytes), [&](CVXPersistStream& stream) { record.Persist(stream); });
}

// The bytes in lower-case hex, two digits each, for golden comparisons.
inline std::string PersistHex(const Bytes& bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  for (u8 b : bytes) {
    out += DIGITS[b >> 4];
    out += DIGITS[b & 15];
  }
  return out;
}
