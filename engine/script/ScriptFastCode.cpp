#include "engine/script/ScriptFastCode.h"

#include <algorithm>
#include <memory>
#include <new>

#include "engine/script/ScriptBlockDerived.h"
#include "engine/script/ScriptFastBuild.h"
#include "engine/script/ScriptFastForms.h"

#include "zovm/base/SyncGuard.h"

CScriptFastCodeSetting g_ScriptFastCodeEnabled;

using namespace script_fast_detail;

namespace {

using EInline = EScriptInlineOp;

// Makes a PUSHES straight (see TScriptFastOp::straight) where its FORM is
// one argument, a variable with a literal added or subtracted (only those
// keep their literal as a temporary).
void StraightPushes(TScriptFastOp& op, const TScriptFastStep* form) {
  if (form->kind != EScriptFastStep::FORM || form->shape >> SCRIPT_FAST_FORM_ARG_SHIFT != 1 ||
      !(form[1].shape & SCRIPT_FAST_ARG_TEMP)) {
    return;
  }
  op.straight = true;
  op.hasLine = (form->shape & SCRIPT_FAST_FORM_LINE) != 0;
  op.line = form->value;
  op.pushRef = (form->shape & SCRIPT_FAST_FORM_REF) != 0;
  op.target = static_cast<u32>(form->literal);
  op.a = TScriptFastValue{form[1].literal, static_cast<u32>(form[1].value), ~0u};
  op.b.literal = form[1].temp;
}

// Calls f with each array of the records, the same member of each at once.
template <class F, class... R>
void EachArray(F&& f, R&... fast) {
  // An array added to TScriptFastCode must be added here too.
  static_assert(sizeof(TScriptFastCode) == sizeof(void*) + 2 * sizeof(u32) + 9 * sizeof(std::vector<u32>),
                "pass each array of TScriptFastCode here");
  f(fast.ops...);
  f(fast.opAt...);
  f(fast.marks...);
  f(fast.steps...);
  f(fast.elems...);
  f(fast.seqParts...);
  f(fast.seqInfo...);
  f(fast.seqLines...);
  f(fast.nodes...);
}

// Empties what a translation gathers, keeping the buffers' room.
void ClearTranslation(TScriptFastCode& fast) {
  EachArray([](auto& array) { array.clear(); }, fast);
}

// The record and arrays of the translation freed last on this thread, kept
// for the next one made here: blocks compiled, run once and freed (a script
// console's, an editor's, a test's) then allocate nothing for their
// translations. It is poisoned while it waits, so that code still reading a
// freed translation is caught under AddressSanitizer.
class CSpareTranslation {
 public:
  // The most bytes of arrays a spare keeps.
  static constexpr size_t MAX_BYTES = 256u << 10;

  CSpareTranslation() = default;
  ~CSpareTranslation() {
    (void)Take();
    gone = true;
  }
  CSpareTranslation(const CSpareTranslation&) = delete;
  CSpareTranslation& operator=(const CSpareTranslation&) = delete;

  // The thread's spare; null once it was destroyed as the thread ends (a
  // translation freed by a destructor after that is freed at once).
  static CSpareTranslation* ForThread() {
    thread_local CSpareTranslation spare;
    return gone ? nullptr : &spare;
  }

  // The spare (null when none), no longer poisoned.
  std::unique_ptr<TScriptFastCode> Take() {
    if (!spare) return nullptr;
    ZV_SCRIPT_UNPOISON(spare.get(), sizeof(TScriptFastCode));
    EachArray([](auto& array) { ZV_SCRIPT_UNPOISON(array.data(), array.capacity() * sizeof(array[0])); }, *spare);
    return std::move(spare);
  }
  // Keeps fast as the spare when there is none and its arrays are small enough, else frees it.
  void Give(std::unique_ptr<TScriptFastCode> fast) {
    size_t bytes = 0;
    EachArray([&](const auto& array) { bytes += array.capacity() * sizeof(array[0]); }, *fast);
    if (spare || bytes > MAX_BYTES) return;
    EachArray([](auto& array) { ZV_SCRIPT_POISON(array.data(), array.capacity() * sizeof(array[0])); }, *fast);
    ZV_SCRIPT_POISON(fast.get(), sizeof(TScriptFastCode));
    spare = std::move(fast);
  }

 private:
  std::unique_ptr<TScriptFastCode> spare;
  // Trivially destroyed: still readable after the thread's spare is gone.
  static thread_local bool gone;
};
thread_local bool CSpareTranslation::gone = false;

// Copies an array gathered into the kept one. A spare's array serves when it
// has room for it and no more than as much again to spare (or 16 KiB): a
// block's array never outgrows that bound; else the array is made at its size.
template <class T>
void KeepArray(std::vector<T>& kept, const std::vector<T>& gathered) {
  const size_t size = gathered.size();
  if (kept.capacity() >= size && kept.capacity() <= 2 * size + 16384 / sizeof(T)) {
    kept.assign(gathered.begin(), gathered.end());
  } else {
    std::vector<T>(gathered).swap(kept);
  }
}

// The block's translation from what ScriptFastCodeBuild gathered, in the
// thread's spare record and arrays when there is one, else each array
// allocated at its size (the gathering buffers keep their room for the next
// block); the links between operations and between nodes are moved over to
// the block's own arrays.
std::unique_ptr<TScriptFastCode> KeepTranslation(const TScriptFastCode& gathered) {
  // Every link into ops or nodes is moved below: one added to an operation,
  // a node or a SEQ part must be moved there too.
  static_assert(sizeof(TScriptFastOp) == 288 && sizeof(TScriptFastNode) == 152 && sizeof(TScriptFastSeqPart) == 80,
                "move each new link into ops or nodes over in KeepTranslation");
  CSpareTranslation* const spare = CSpareTranslation::ForThread();
  std::unique_ptr<TScriptFastCode> kept = spare ? spare->Take() : nullptr;
  if (!kept) kept = std::make_unique<TScriptFastCode>();
  kept->code = gathered.code;
  kept->codeSize = gathered.codeSize;
  kept->capacity = gathered.capacity;
  EachArray([](auto& array, const auto& from) { KeepArray(array, from); }, *kept, gathered);
  TScriptFastOp* const ops = kept->ops.data();
  TScriptFastNode* const nodes = kept->nodes.data();
  auto moveOp = [&](auto*& link) {
    if (link) link = ops + (link - gathered.ops.data());
  };
  auto moveNode = [&](const TScriptFastNode*& link) {
    if (link) link = nodes + (link - gathered.nodes.data());
  };
  for (TScriptFastOp& op : kept->ops) {
    moveOp(op.nextOp);
    moveOp(op.takenOp);
    moveOp(op.then);
    moveOp(op.after);
    moveOp(op.tail);
    moveOp(op.cond);
    moveOp(op.body);
    moveOp(op.fallback);
  }
  // Pushes run their steps straight from operand.
  for (TScriptFastOp& op : kept->ops) {
    if ((op.kind & ~SCRIPT_FAST_UNMARKED) == static_cast<u8>(EScriptFastKind::PUSHES)) {
      op.operand = kept->steps.data() + op.stepFirst;
    }
  }
  for (TScriptFastOp*& part : kept->seqParts) moveOp(part);
  for (TScriptFastSeqPart& part : kept->seqInfo) moveOp(part.op);
  for (TScriptFastNode& node : kept->nodes) {
    moveOp(node.op);
    moveOp(node.elem.op);
    moveNode(node.nextNode);
    moveNode(node.takenNode);
  }
  return kept;
}

}  // namespace

TScriptFastCode* ScriptFastCodeBuild(const CScriptVM& vm, const TScriptBlockDerived& derived, const u8* code) {
  const u32 codeSize = derived.header.codeSize;
  const u32 capacity = derived.header.stackBytes + 1;
  if (codeSize == 0 || capacity == 0) return nullptr;
  try {
    // The translation gathers in buffers kept for the thread from block to
    // block; KeepTranslation then gives the block arrays of its own.
    thread_local TScriptFastCode gathering;
    TScriptFastCode* const fast = &gathering;
    ClearTranslation(*fast);
    fast->code = code;
    fast->codeSize = codeSize;
    fast->capacity = capacity;
    fast->opAt.assign(codeSize + 1, 0);
    // The plain operations first: NONE, FINISH, then one per instruction start that fuses.
    std::vector<TScriptFastOp>& gathered = fast->ops;
    gathered.resize(2);
    gathered[1].kind = static_cast<u8>(EScriptFastKind::FINISH);
    gathered[1].at = codeSize;
    fast->opAt[codeSize] = 1;
    FusePlainOps(vm, *fast);
    if (gathered.size() == 2) return nullptr;
    std::vector<TScriptFastOp>& ops = fast->ops;
    // Room for a SEQ and a ROUNDS per operation: pointers into ops stay valid.
    ops.reserve(ops.size() * 3);
    for (TScriptFastOp& op : ops) {
      op.nextOp = &ops[fast->opAt[std::min(op.next, codeSize)]];
      op.takenOp = &ops[fast->opAt[std::min(op.taken, codeSize)]];
    }
    // Pushes before a native call that pops only what they pushed (plain
    // values): their stack range narrowed to the depths that leave the call
    // room for its push, the call then needs no stack checks of its own.
    for (TScriptFastOp& op : ops) {
      const TScriptFastOp& call = *op.nextOp;
      // Pushes are made unmarked where their code has not run yet.
      const u8 kind = op.kind & ~SCRIPT_FAST_UNMARKED;
      if (kind != static_cast<u8>(EScriptFastKind::PUSHES) || !IsKind(call, EScriptFastKind::CALL) ||
          call.linkedCount != 0 || call.spMin > op.pushed || u64{call.spSpan} + call.spMin < op.pushed) {
        continue;
      }
      // At depth d the call finds d + pushed bytes and needs d + pushed - spMin <= its spSpan.
      op.spSpan = std::min(op.spSpan, call.spSpan + call.spMin - op.pushed);
      op.callChecked = true;
      StraightPushes(op, fast->steps.data() + op.stepFirst);
    }
    // A store whose run goes on at a compare and branch (a loop's step and
    // its test) takes the branch along when the two fit in one operation.
    for (size_t i = 2; i < ops.size(); ++i) {
      TScriptFastOp& op = ops[i];
      const TScriptFastOp& then = *op.nextOp;
      if (op.kind != static_cast<u8>(EScriptFastKind::STORE) || op.endsRun ||
          then.kind != static_cast<u8>(EScriptFastKind::BRANCH) || op.count + then.count > SCRIPT_FAST_MAX_COUNT) {
        continue;
      }
      // Both run at the same stack pointer (a store leaves it where it was).
      const u32 lowest = std::max(op.spMin, then.spMin);
      const u32 highest = std::min(op.spMin + op.spSpan, then.spMin + then.spSpan);
      if (lowest > highest) continue;
      const u32 first = static_cast<u32>(fast->marks.size());
      for (const TScriptFastOp* part : {static_cast<const TScriptFastOp*>(&op), &then}) {
        for (u32 k = 0; k < part->count; ++k) {
          const u32 at = fast->marks[part->markFirst + k];
          fast->marks.push_back(at);
        }
      }
      op.kind = static_cast<u8>(EScriptFastKind::STORE_BRANCH);
      op.storeCount = op.count;
      op.markFirst = first;
      op.count = static_cast<u8>(op.count + then.count);
      op.spMin = lowest;
      op.spSpan = highest - lowest;
      op.then = &then;
    }
    // A loop whose test leads to a store: the store runs along on the true
    // way (it marks its own instructions; its count is checked there).
    for (size_t i = 2; i < ops.size(); ++i) {
      TScriptFastOp& op = ops[i];
      if (op.kind != static_cast<u8>(EScriptFastKind::STORE_BRANCH)) continue;
      TScriptFastOp& after = *op.then->nextOp;
      // A body store on IntArray elements that goes on at this operation:
      // the loop's rounds run in here, each part with its own checks.
      if (after.kind == static_cast<u8>(EScriptFastKind::ELEM_STORE) && !after.endsRun && after.nextOp == &op) {
        op.kind = static_cast<u8>(EScriptFastKind::ELEM_LOOP);
        op.after = &after;
        op.arraysFixed = true;
        auto overlaps = [](u32 x, u32 y) { return x < y + 4 && y < x + 4; };
        for (u32 k = 0; k < 3; ++k) {
          if (!(after.elemMask & (1u << k))) continue;
          const u32 container = fast->elems[after.elemFirst + k].container;
          if (overlaps(container, op.target) ||
              (!(after.elemMask & SCRIPT_FAST_ELEM_TARGET) && overlaps(container, after.target))) {
            op.arraysFixed = false;
          }
        }
        continue;
      }
      // A body that compares a StrArray element with a literal and on true
      // maybe runs a store: the rounds run in here while the array and the
      // literal's string stay as they were (no store writes the array variable).
      if (after.kind == static_cast<u8>(EScriptFastKind::STR_BRANCH) && after.takenOp == &op) {
        TScriptFastOp* const body = after.nextOp;
        const bool storeBody = body->kind == static_cast<u8>(EScriptFastKind::STORE) && !body->endsRun &&
                               body->nextOp == &op;
        const u32 container = fast->elems[after.elemFirst].container;
        auto overlaps = [container](u32 x) { return x < container + 4 && container < x + 4; };
        if ((body == &op || storeBody) && !overlaps(op.target) && !(storeBody && overlaps(body->target))) {
          op.kind = static_cast<u8>(EScriptFastKind::STR_LOOP);
          op.cond = &after;
          op.body = storeBody ? body : nullptr;
        }
        continue;
      }
      if (after.kind != static_cast<u8>(EScriptFastKind::STORE) || after.endsRun) continue;
      const u32 lowest = std::max(op.spMin, after.spMin);
      const u32 highest = std::min(op.spMin + op.spSpan, after.spMin + after.spSpan);
      if (lowest > highest) continue;
      op.spMin = lowest;
      op.spSpan = highest - lowest;
      op.after = &after;
      // The body store's run goes on at this operation: the whole loop can
      // run in here (its stack checks are the ones just narrowed).
      if (after.nextOp == &op) op.kind = static_cast<u8>(EScriptFastKind::LOOP);
    }
    for (TScriptFastOp& op : ops) {
      if (op.kind == static_cast<u8>(EScriptFastKind::STORE)) op.storeCount = op.count;
    }
    const size_t plain = ops.size();
    BuildSequences(*fast);
    for (TScriptFastOp& op : ops) {
      if (op.store != EInline::NONE && !op.elemMask) {
        op.storeShape = static_cast<u8>(script_fast_detail::ShapeOf(script_fast_detail::TStoreForm(op)));
      }
    }
    BuildRounds(*fast, plain);
    MarkCheckedWays(*fast);
    // After a script function's call run in the loop, a straight PUSHES or
    // a RESULT of f(a) + f(b) stored is entered through its own form.
    for (TScriptFastOp& op : ops) {
      if (!IsKind(op, EScriptFastKind::CALL) || !op.operand) continue;
      const TScriptFastOp& next = *op.nextOp;
      const bool sumStored = IsKind(next, EScriptFastKind::RESULT) && next.arith != EInline::NONE &&
                             next.store == EInline::INT_ASSIGN;
      if (next.straight || sumStored) op.nextChecked = SCRIPT_FAST_RETURNED;
    }
    // A script function's call frame starts its code with the result and the
    // parameters placed: a store or compare there whose stack range holds
    // that depth runs without its range check when a call enters it.
    if (derived.directCall) {
      TScriptFastOp& entry = ops[fast->opAt[0]];
      const u32 depth = derived.directResultBytes + derived.directParamBytes;
      const bool storeOrBranch = IsKind(entry, EScriptFastKind::STORE) ||
                                 IsKind(entry, EScriptFastKind::STORE_BRANCH) || IsKind(entry, EScriptFastKind::BRANCH);
      if (storeOrBranch && entry.spMin <= depth && depth - entry.spMin <= entry.spSpan) {
        entry.entryChecked = SCRIPT_FAST_CHECKED;
        MakeEntryCompare(entry, depth);
      }
    }
    for (TScriptFastOp& op : ops) {
      for (u32 k = 0; k < op.count; ++k) {
        if (!(code[fast->marks[op.markFirst + k]] & SCRIPT_OP_EXECUTED)) op.kind |= SCRIPT_FAST_UNMARKED;
      }
    }
    return KeepTranslation(*fast).release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void ScriptFastCodeMark(TScriptFastOp& op, const TScriptFastCode& fast, u8* code) {
  for (u32 i = 0; i < op.count; ++i) code[fast.marks[op.markFirst + i]] |= SCRIPT_OP_EXECUTED;
  op.kind &= static_cast<u8>(~SCRIPT_FAST_UNMARKED);
}

void ScriptFastCodeFree(TScriptFastCode* fast) {
  std::unique_ptr<TScriptFastCode> freed(fast);
  CSpareTranslation* const spare = CSpareTranslation::ForThread();
  if (freed && spare) spare->Give(std::move(freed));
}
