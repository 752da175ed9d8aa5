#include "zovm/base/CObject.h"
