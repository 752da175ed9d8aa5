// The translation keeps buffers for the thread from block to block: a block
// translated after others (larger ones, whose operations, offsets and
// decoded instructions the buffers still hold) must come out as it does on
// a thread that translates nothing else. A freed translation's record and
// arrays serve the thread's next one.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "engine/script/ScriptBlockDerived.h"
#include "engine/script/ScriptFastCode.h"
#include "tests/engine/script/ScriptCompilerFixture.h"

namespace {

using compiler_test::ScriptCompilerTest;
using compiler_test::TCompiled;

// A translation as plain values: each operation's fields with its links as
// indices into ops, then the arrays the operations index.
std::vector<i64> FlattenTranslation(const TScriptFastCode& fast) {
  std::vector<i64> out;
  const auto index = [&](const TScriptFastOp* op) { return op ? op - fast.ops.data() : -1; };
  out.push_back(static_cast<i64>(fast.ops.size()));
  for (const TScriptFastOp& op : fast.ops) {
    out.insert(out.end(), {op.kind, op.count, static_cast<i64>(op.arith), static_cast<i64>(op.store), op.storeShape,
                           op.compareBits, op.hasLine, op.endsRun, op.plainAssign, op.spMin, op.spSpan, op.line,
                           op.target, op.a.literal, op.a.st, op.a.mask, op.b.literal, op.b.st, op.b.mask, op.at,
                           op.next, op.taken, index(op.nextOp), index(op.takenOp), index(op.then), index(op.after),
                           op.storeCount, op.markFirst, op.stepFirst, op.slot, op.linkedCount, op.elemMask,
                           op.elemShape, op.elemFirst, op.valueText, op.valueLength, op.arraysFixed, op.partFirst,
                           op.partCount, op.lowestTarget, op.highestTarget, op.seqFixed, op.seqArrayCount,
                           op.lineFirst, op.lineCount, index(op.tail), index(op.cond), index(op.body),
                           index(op.fallback), op.callChecked, op.pushed});
  }
  out.push_back(static_cast<i64>(fast.opAt.size()));
  out.insert(out.end(), fast.opAt.begin(), fast.opAt.end());
  out.push_back(static_cast<i64>(fast.marks.size()));
  out.insert(out.end(), fast.marks.begin(), fast.marks.end());
  out.push_back(static_cast<i64>(fast.steps.size()));
  for (const TScriptFastStep& step : fast.steps) out.insert(out.end(), {static_cast<i64>(step.kind), step.value, step.literal});
  out.push_back(static_cast<i64>(fast.elems.size()));
  for (const TScriptFastElem& e : fast.elems) {
    out.insert(out.end(), {e.container, e.index.literal, e.index.st, e.index.mask, e.indexArith, e.indexPushed});
  }
  out.push_back(static_cast<i64>(fast.seqParts.size()));
  for (const TScriptFastOp* part : fast.seqParts) out.push_back(index(part));
  out.push_back(static_cast<i64>(fast.seqInfo.size()));
  for (const TScriptFastSeqPart& part : fast.seqInfo) {
    out.insert(out.end(), {part.shape, part.visible, part.count, static_cast<i64>(part.arith), part.target,
                           index(part.op)});
  }
  out.push_back(static_cast<i64>(fast.seqLines.size()));
  out.insert(out.end(), fast.seqLines.begin(), fast.seqLines.end());
  // The loop rounds' nodes, their ways as indices into the block's own nodes
  // (a way into any other array comes out as -1).
  const auto node = [&](const TScriptFastNode* n) {
    return n >= fast.nodes.data() && n < fast.nodes.data() + fast.nodes.size() ? n - fast.nodes.data() : -1;
  };
  out.push_back(static_cast<i64>(fast.nodes.size()));
  for (const TScriptFastNode& n : fast.nodes) {
    out.insert(out.end(), {n.kind, n.runKind, n.count, n.hasLine, n.line, n.next, n.taken, node(n.nextNode),
                           node(n.takenNode), static_cast<i64>(n.stretchNext), static_cast<i64>(n.stretchTaken), n.at,
                           index(n.op), n.markFirst, index(n.elem.op)});
  }
  return out;
}

// The links of a translation that lie outside its own operations and
// nodes (null links are none): each one a way into memory the block does not own.
int LinksOutside(const TScriptFastCode& fast) {
  int outside = 0;
  const auto op = [&](const TScriptFastOp* to) {
    outside += to && !(to >= fast.ops.data() && to < fast.ops.data() + fast.ops.size());
  };
  const auto node = [&](const TScriptFastNode* to) {
    outside += to && !(to >= fast.nodes.data() && to < fast.nodes.data() + fast.nodes.size());
  };
  for (const TScriptFastOp& o : fast.ops) {
    for (const TScriptFastOp* to : std::initializer_list<const TScriptFastOp*>{o.nextOp, o.takenOp, o.then, o.after,
                                                                            o.tail, o.cond, o.body, o.fallback}) {
      op(to);
    }
  }
  for (const TScriptFastOp* part : fast.seqParts) op(part);
  for (const TScriptFastSeqPart& part : fast.seqInfo) op(part.op);
  for (const TScriptFastNode& n : fast.nodes) {
    op(n.op);
    op(n.elem.op);
    node(n.nextNode);
    node(n.takenNode);
  }
  return outside;
}

// Stores, loops over IntArray elements, a StrArray and a StrMap compared and
// given literals, pushes before calls: most of the kinds of operation.
const char* const MANY_SHAPES_SCRIPT =
    "int i, k, s, sp; IntArray a; IntArray b; IntArray st; StrArray names; StrMap m; str t;\n"
    "for (i = 0; i < 50; i += 1) { a[i] = i * 3; b[i + 1] = a[i] - 2; names[i] = \"unit\"; m[\"k\" + i] = \"v\"; }\n"
    "for (k = 0; k < 4; k += 1) for (i = 0; i < 50; i += 1) { s += a[i]; if (names[i] == \"unit\") s += 1; }\n"
    "for (i = 0; i < 50; i += 1) if (m[\"k\" + i] == \"v\") s -= b[i + 1];\n"
    "t = \"x\" + s;\n"
    "while (s > 100) { s = s / 2; k = k + s * 2 - 1; }\n"
    "st[0] = 12; sp = 0;\n"
    "while (sp >= 0) { i = st[sp]; sp -= 1; if (i > 1) { st[sp + 1] = i - 1; st[sp + 2] = i - 2; sp += 2; } else s += i; }\n"
    "return s + k;\n";
// Fewer and other shapes, at offsets where the large block had some.
const char* const FEW_SHAPES_SCRIPT =
    "int i, s; IntArray a;\n"
    "for (i = 0; i < 8; i += 1) { a[i] = i; s += a[i] * 2; }\n"
    "if (s != 56) s = 0;\n"
    "return s;\n";

class ScriptFastCodeBuildTest : public ScriptCompilerTest {
 protected:
  // The translation of a compiled block as plain values (empty when none).
  static std::vector<i64> Translate(const TCompiled& compiled) {
    const TScriptBlockDerived* derived = ScriptBlockDerivedFor(g_ScriptVM, compiled.block);
    if (!derived) return {};
    TScriptFastCode* fast = ScriptFastCodeBuild(g_ScriptVM, *derived, ScriptBlockCode(compiled.block));
    if (!fast) return {};
    std::vector<i64> flat = FlattenTranslation(*fast);
    ScriptFastCodeFree(fast);
    return flat;
  }
  // The same on a thread of its own, whose buffers start empty.
  static std::vector<i64> TranslateOnNewThread(const TCompiled& compiled) {
    (void)ScriptBlockDerivedFor(g_ScriptVM, compiled.block);
    std::vector<i64> flat;
    std::thread([&] { flat = Translate(compiled); }).join();
    return flat;
  }
};

TEST_F(ScriptFastCodeBuildTest, ABlockTranslatesAlikeAfterOthers) {
  const TCompiled large = Compile("int OUT", MANY_SHAPES_SCRIPT);
  const TCompiled small = Compile("int OUT", FEW_SHAPES_SCRIPT);
  ASSERT_NE(large.block, nullptr) << large.message;
  ASSERT_NE(small.block, nullptr) << small.message;
  const std::vector<i64> smallFirst = TranslateOnNewThread(small);
  const std::vector<i64> largeFirst = TranslateOnNewThread(large);
  ASSERT_FALSE(smallFirst.empty());
  ASSERT_FALSE(largeFirst.empty());
  // The large block runs an explicit stack walk as loop rounds, whose nodes
  // link each other.
  const TScriptBlockDerived* derived = ScriptBlockDerivedFor(g_ScriptVM, large.block);
  ASSERT_NE(derived, nullptr);
  TScriptFastCode* fast = ScriptFastCodeBuild(g_ScriptVM, *derived, ScriptBlockCode(large.block));
  ASSERT_NE(fast, nullptr);
  EXPECT_FALSE(fast->nodes.empty());
  EXPECT_FALSE(fast->seqParts.empty());
  // Its links stay in its own arrays once the thread's buffers gather another block.
  EXPECT_FALSE(Translate(small).empty());
  EXPECT_EQ(LinksOutside(*fast), 0);
  ScriptFastCodeFree(fast);
  // Each after the other, and the large one twice in a row.
  EXPECT_EQ(Translate(small), smallFirst);
  EXPECT_EQ(Translate(large), largeFirst);
  EXPECT_EQ(Translate(large), largeFirst);
  EXPECT_EQ(Translate(small), smallFirst);
}

// A freed translation's record and arrays wait, poisoned, for the next block
// the thread translates; that block's arrays keep no more than their size
// again (or 16 KiB) to spare, whatever the freed one held.
TEST_F(ScriptFastCodeBuildTest, AFreedTranslationWaitsPoisonedAndServesWithinBounds) {
  const TCompiled large = Compile("int OUT", MANY_SHAPES_SCRIPT);
  const TCompiled small = Compile("int OUT", FEW_SHAPES_SCRIPT);
  ASSERT_NE(large.block, nullptr) << large.message;
  ASSERT_NE(small.block, nullptr) << small.message;
  const TScriptBlockDerived* largeDerived = ScriptBlockDerivedFor(g_ScriptVM, large.block);
  const TScriptBlockDerived* smallDerived = ScriptBlockDerivedFor(g_ScriptVM, small.block);
  ASSERT_NE(largeDerived, nullptr);
  ASSERT_NE(smallDerived, nullptr);
  const std::vector<i64> smallAlone = TranslateOnNewThread(small);
  std::thread([&] {
    TScriptFastCode* freed = ScriptFastCodeBuild(g_ScriptVM, *largeDerived, ScriptBlockCode(large.block));
    ASSERT_NE(freed, nullptr);
    const void* const freedOps = freed->ops.data();
    ScriptFastCodeFree(freed);
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_TRUE(__asan_address_is_poisoned(freed));
    EXPECT_TRUE(__asan_address_is_poisoned(freedOps));
#else
    (void)freedOps;
#endif
    TScriptFastCode* fast = ScriptFastCodeBuild(g_ScriptVM, *smallDerived, ScriptBlockCode(small.block));
    ASSERT_NE(fast, nullptr);
    EXPECT_EQ(FlattenTranslation(*fast), smallAlone);
    EXPECT_EQ(LinksOutside(*fast), 0);
    const auto withinBounds = [](const auto& array) {
      return array.capacity() >= array.size() && array.capacity() <= 2 * array.size() + 16384 / sizeof(array[0]);
    };
    EXPECT_TRUE(withinBounds(fast->ops));
    EXPECT_TRUE(withinBounds(fast->opAt));
    EXPECT_TRUE(withinBounds(fast->marks));
    EXPECT_TRUE(withinBounds(fast->nodes));
    ScriptFastCodeFree(fast);
  }).join();
}

// Pushes take over the stack checks of the native call after them only
// where that call pops no more than they pushed and none of it a str, and
// then only from depths that leave the call room for its push.
TEST_F(ScriptFastCodeBuildTest, PushesAnswerTheStackChecksOfTheCallAfterThem) {
  const TCompiled compiled = Compile("int OUT, int n",
                                     "int k; str t;\nk = abs(n + 1);\nt = k;\nt = StrMid(t, n - 1, 2);\n"
                                     "k = k + StrLen(t) * 2;\nreturn abs(k - 2);\n");
  ASSERT_NE(compiled.block, nullptr) << compiled.message;
  const TScriptBlockDerived* derived = ScriptBlockDerivedFor(g_ScriptVM, compiled.block);
  ASSERT_NE(derived, nullptr);
  TScriptFastCode* fast = ScriptFastCodeBuild(g_ScriptVM, *derived, ScriptBlockCode(compiled.block));
  ASSERT_NE(fast, nullptr);
  u32 checked = 0;
  u32 unchecked = 0;
  for (const TScriptFastOp& op : fast->ops) {
    // Unmarked or not (the code has not run).
    if ((op.kind & ~SCRIPT_FAST_UNMARKED) != static_cast<u8>(EScriptFastKind::PUSHES) ||
        op.nextOp->kind != static_cast<u8>(EScriptFastKind::CALL)) {
      continue;
    }
    const TScriptFastOp& call = *op.nextOp;
    SCOPED_TRACE("pushes at " + std::to_string(op.at));
    if (!op.callChecked) {
      ++unchecked;
      continue;
    }
    ++checked;
    // Every depth the pushes run at: the call pops above where they
    // started and finds room for its push.
    EXPECT_EQ(call.linkedCount, 0u);
    EXPECT_LE(call.spMin, op.pushed);
    EXPECT_LE(u64{op.spSpan} + op.pushed - call.spMin, call.spSpan);
  }
  // abs after n + 1 and k - 2, k made a str (which pushes more than the
  // pushes did); StrMid pops the str t, pushed before the pushes.
  EXPECT_GE(checked, 3u);
  EXPECT_GE(unchecked, 1u);
  ScriptFastCodeFree(fast);
}

}  // namespace
