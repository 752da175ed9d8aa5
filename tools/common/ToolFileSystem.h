#pragma once

#include "zovm/base/CObject.h"

// The file system a tool's command runs on: the disk under the empty prefix,
// as the program sees it, for the life of the object. With the decompressing
// hook, compressed pack entries read as their plain bytes.
class CToolFileSystem {
 public:
  enum class EHook { NONE, DECOMPRESS };

  explicit CToolFileSystem(EHook hook = EHook::NONE);
  ~CToolFileSystem();
  CToolFileSystem(const CToolFileSystem&) = delete;
  CToolFileSystem& operator=(const CToolFileSystem&) = delete;

  // Null when the file system stands.
  TErrorId GetError() const { return error; }

 private:
  EHook installed = EHook::NONE;
  TErrorId error = nullptr;
};
