/*
 * Keeps the temporary file beside its target, "a.fnt.tmp" for "a.fnt", so the final rename stays
 * within one folder.
 */
#include "tools/common/ToolOutput.h"

#include <cstdio>

std::string ToolTemporaryPath(const std::string& path) { return path + ".tmp"; }

std::string ToolKeepTemporary(const std::string& temporary, const std::string& path) {
  if (std::rename(temporary.c_str(), path.c_str()) == 0) return {};
  ToolDropTemporary(temporary);
  return "cannot replace " + path;
}

void ToolDropTemporary(const std::string& temporary) { (void)std::remove(temporary.c_str()); }
