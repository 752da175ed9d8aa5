#pragma once

#include "zovm/base/Types.h"

// A 16-bit object handle: below 50000 synchronised, from 50000 local, 0xFFFF none.
using THandle = u16;

class CHandleObject;
class CVXClassRegistry;
class CVXPersistent;
class CVXPersistStream;
class CVXPersistStreamDump;
class CVXPersistStreamLoad;
class CVXPersistStreamSave;
class CVXPersistStreamSaveXML;
