#pragma once

// The encoding lives with the runtime, which its file formats share.
#include "zovm/base/LittleEndian.h"
