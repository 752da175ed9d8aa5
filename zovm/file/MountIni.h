#pragma once

#include "zovm/base/CObject.h"

class CHashIni;

// Mounts every key of an INI section: the key is the mount prefix (with a
// trailing "/" for a folder), the value a kind and its argument, the kind
// matched case-insensitively at the start of the value and followed by blanks,
// one optional comma and blanks:
//   Pack  PATH         a pack file
//   ZPFS  PATH         a block file (or pool file) with its folder tree
//   Trans TARGET       an alias of the target path
//   Multi P1,P2,...    a merged view of the services owning those prefixes
// Values of other kinds are ignored. A failing line is written to the log with
// its text and does not stop the lines after it; the result is the error of the
// last failing line (null when none failed), BADPARAMS without a file or
// section. Earlier lines' mounts can be used by later ones.
[[nodiscard]] TErrorId MountFromIni(const CHashIni* ini, const char* section);
// Unmounts what MountFromIni mounted for the same section: packs by prefix,
// other services when a service is registered under exactly the key
// (NOTFOUND otherwise). The last error, or null.
[[nodiscard]] TErrorId UnmountFromIni(const CHashIni* ini, const char* section);
