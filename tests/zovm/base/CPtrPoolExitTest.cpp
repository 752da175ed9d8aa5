#include "zovm/base/CPtrPool.h"

#include <gtest/gtest.h>

namespace {

// Statics that give pool memory back while the process exits (the script VM
// frees its compiler's buffers in its destructor) need the default pool to
// outlive them. This one is constructed before the pool's first use, so it is
// destroyed after a pool that were an ordinary static; the sanitizers of the
// test build then fail the run at exit.
struct TFreedAtExit {
  void* block = nullptr;
  ~TFreedAtExit() { GetDefaultPtrPool()->Free(block); }
};
TFreedAtExit g_FreedAtExit;

TEST(CPtrPoolExit, DefaultPoolOutlivesStaticsThatFreeIntoIt) {
  g_FreedAtExit.block = GetDefaultPtrPool()->Alloc(16);
  ASSERT_NE(g_FreedAtExit.block, nullptr);
}

}  // namespace
