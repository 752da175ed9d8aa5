#include "zovm/file/CFile.h"
