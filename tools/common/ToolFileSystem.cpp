/*
 * Brings the file system up in order, the mounts, the file service and then the hook; the first
 * error stops the later steps.
 */
#include "tools/common/ToolFileSystem.h"

#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

CToolFileSystem::CToolFileSystem(EHook hook) {
  error = FileSystemInit(32);
  if (!error) error = RegisterWinFileService();
  if (!error && hook == EHook::DECOMPRESS) {
    InstallCompressedFileHook();
    installed = hook;
  }
}

CToolFileSystem::~CToolFileSystem() {
  // The hook goes first, while the file system below it still stands.
  if (installed == EHook::DECOMPRESS) RemoveCompressedFileHook();
  (void)UnregisterWinFileService();
  (void)FileSystemShutdown();
}
