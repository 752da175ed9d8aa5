#include "engine/script/ScriptFastForms.h"

#include <charconv>
#include <string_view>

#include "engine/script/CScriptStrMap.h"

#include "zovm/base/SyncGuard.h"

// The str operations of fused code: STR_LOOP rounds and STR_STORE.
namespace script_fast_detail {

// PLAIN: the test compares an int variable with a literal and the index is
// an int variable, so that neither needs its mask. LATE: every round records
// a line before its body, so the trace's newest entries come from the last
// 128 rounds at most: the rounds keep whether their body ran and the lines
// are written at the end, the newest CAPACITY of them (the ring holds no
// others), as recording each would leave them.
inline constexpr u32 STR_LOOP_HISTORY = 128;
static_assert(STR_LOOP_HISTORY >= CScriptTrace::CAPACITY, "the rounds of one line each fill the trace");
template <EStoreShape STEP, EStoreShape BODY, bool PLAIN, bool LATE>
void StrLoopRounds(TStrLoopRun& run) {
  // Locals: the stack writes could alias run and the forms.
  u8* const base = run.base;
  const TStoreForm step = *run.step;
  const TBranchForm test = *run.test;
  const TStoreForm body = BODY == EStoreShape::NONE ? step : *run.body;
  const u8* const bytes = run.bytes;
  const u32 limit = run.limit;
  const TScriptFastValue index = run.index;
  const char* const text = run.text;
  const u32 length = run.length;
  const u8 compareBits = run.compareBits;
  const u32 stepCount = run.stepCount, condCount = run.condCount, bodyCount = run.bodyCount, round = run.round;
  const TScriptBlock* const block = run.block;
  const i32 stepLine = run.lines[0], branchLine = run.lines[1], condLine = run.lines[2], bodyLine = run.lines[3];
  const bool hasStepLine = run.hasLine[0], hasBranchLine = run.hasLine[1], hasCondLine = run.hasLine[2],
             hasBodyLine = run.hasLine[3];
  u32 left = run.left;
  u64 tracePos = run.tracePos;
  i32 srcLine = run.srcLine;
  u32 literal = run.literal;
  u32 strIndex = 0;
  bool truth = false, condRan = false, bodyRan = false, full = false;
  TStoreValues stepValues, bodyValues;
  TBranchValues testValues;
  auto line = [&](bool has, i32 at) {
    if (!LATE && has) {
      srcLine = at;
      g_ScriptTrace.Put(tracePos++, {block, at});
    }
  };
  // LATE: the whole rounds run, their bodies run (bit k of history: k rounds
  // before the last, the newest 64 in [0], the 64 before in [1]) and whether
  // the last round stopped after its branch.
  u64 rounds = 0;
  u64 bodies = 0;
  u64 history[2] = {};
  bool partial = false;
  for (;;) {
    stepValues = StoreEvalShaped<STEP>(base, step);
    line(hasStepLine, stepLine);
    std::memcpy(base + step.target, &stepValues.result, 4);
    if constexpr (PLAIN) {
      testValues.a = ScriptLoad<i32>(base + test.a.st);
      testValues.b = test.b.literal;
      testValues.truth = (test.compareBits >> ((testValues.a >= testValues.b) + (testValues.a > testValues.b))) & 1;
    } else {
      testValues = BranchEval(base, test);
    }
    line(hasBranchLine, branchLine);
    left -= stepCount;
    TScriptStr* str = nullptr;
    const i32 at = PLAIN ? ScriptLoad<i32>(base + index.st) : ScriptFastValueAt(base, index);
    if (!testValues.truth || !StrElemAt(bytes, limit, at, str) ||
        (!literal && !(literal = ScriptStrTransient(text, length)))) {
      partial = true;
      break;
    }
    line(hasCondLine, condLine);
    left -= condCount;
    strIndex = ScriptStrIndex(str);
    truth = StrCompare(str, text, length, compareBits);
    condRan = true;
    bodyRan = false;
    if constexpr (BODY != EStoreShape::NONE) {
      if (truth) {
        bodyValues = StoreEvalShaped<BODY>(base, body);
        line(hasBodyLine, bodyLine);
        std::memcpy(base + body.target, &bodyValues.result, 4);
        left -= bodyCount;
        bodyRan = true;
      }
    }
    if constexpr (LATE) {
      ++rounds;
      bodies += bodyRan;
      history[1] = history[1] << 1 | history[0] >> 63;
      history[0] = history[0] << 1 | static_cast<u64>(bodyRan);
    }
    if (round >= left) {
      full = true;
      break;
    }
  }
  if constexpr (LATE) {
    const u64 fixed = u64{hasStepLine} + hasBranchLine + hasCondLine;
    const u64 total = rounds * fixed + (hasBodyLine ? bodies : 0) + (partial ? u64{hasStepLine} + hasBranchLine : 0);
    const u64 end = tracePos + total;
    const u64 oldest = total > CScriptTrace::CAPACITY ? end - CScriptTrace::CAPACITY : tracePos;
    u64 pos = end;
    auto put = [&](bool has, i32 at) {
      if (has && pos > oldest) {
        if (pos == end) srcLine = at;
        g_ScriptTrace.Put(--pos, {block, at});
      }
    };
    if (partial) {
      put(hasBranchLine, branchLine);
      put(hasStepLine, stepLine);
    }
    for (u64 k = 0; k < rounds && k < STR_LOOP_HISTORY && pos > oldest; ++k) {
      put(hasBodyLine && ((history[k / 64] >> (k % 64)) & 1), bodyLine);
      put(hasCondLine, condLine);
      put(hasBranchLine, branchLine);
      put(hasStepLine, stepLine);
    }
    tracePos = end;
  }
  run.left = left;
  run.tracePos = tracePos;
  run.srcLine = srcLine;
  run.literal = literal;
  run.strIndex = strIndex;
  run.truth = truth;
  run.condRan = condRan;
  run.bodyRan = bodyRan;
  run.full = full;
  run.stepValues = stepValues;
  run.testValues = testValues;
  run.bodyValues = bodyValues;
}
void StrLoopRun(TStrLoopRun& run) {
  using EShape = EStoreShape;
  using TLoopFn = void (*)(TStrLoopRun&);
#define ZV_STR_LOOP_ROW(STEP, PLAIN, LATE)                                                                        \
  {&StrLoopRounds<STEP, EShape::NONE, PLAIN, LATE>, &StrLoopRounds<STEP, EShape::GENERIC, PLAIN, LATE>,          \
   &StrLoopRounds<STEP, EShape::ADD_LIT, PLAIN, LATE>}
#define ZV_STR_LOOP_ROWS(PLAIN, LATE)                                                                              \
  {ZV_STR_LOOP_ROW(EShape::GENERIC, PLAIN, LATE), ZV_STR_LOOP_ROW(EShape::ADD_LIT, PLAIN, LATE),                 \
   ZV_STR_LOOP_ROW(EShape::SUB_LIT, PLAIN, LATE)}
  static constexpr TLoopFn LOOPS[2][2][3][3] = {{ZV_STR_LOOP_ROWS(false, false), ZV_STR_LOOP_ROWS(true, false)},
                                                {ZV_STR_LOOP_ROWS(false, true), ZV_STR_LOOP_ROWS(true, true)}};
#undef ZV_STR_LOOP_ROWS
#undef ZV_STR_LOOP_ROW
  auto isVar = [](const TScriptFastValue& v) { return v.mask == ~0u && v.literal == 0; };
  const bool plain = isVar(run.test->a) && run.test->b.mask == 0 && isVar(run.index);
  const u32 column = !run.body ? 0 : ShapeOf(*run.body) == EShape::ADD_LIT ? 2 : 1;
  // A line a round before the body: STR_LOOP_HISTORY rounds fill the trace.
  const bool late = run.hasLine[0] || run.hasLine[1] || run.hasLine[2];
  LOOPS[late ? 1 : 0][plain ? 1 : 0][StepRow(*run.step)][column](run);
}

namespace {

// CONS_S of a literal and "=" of the str through the reference to a string
// slot of storage (its handle names it, the slot lies inside its memory):
// the literal's string made and written, the slot's old string released
// after it; the stack keeps the reference at sp and the str over it.
[[gnu::always_inline]] inline void StrSlotStore(const CScriptMemory& storage, u32 slot, const char* text, u32 length,
                                                u8* sp, const u8* head) {
  TScriptStr* const str = ScriptStrNewN(text, length);
  const u32 strIndex = ScriptStrIndex(str);
  const TScriptObjRef ref{storage.handle, slot * SCRIPT_STR_SLOT_SIZE};
  u8* const to = storage.bytes + ref.offset;
  TScriptStr* const old = ScriptStrFromIndex(ScriptLoad<u32>(to));
  std::memcpy(to, &strIndex, 4);
  ScriptStrRelease(old);
  ScriptRefWrite(sp, ref);
  u8* const link = sp + SCRIPT_REF_SIZE + SCRIPT_LINK_SIZE;
  const u16 distance = head ? static_cast<u16>(link - head) : 0;
  const u16 strType = SCRIPT_TYPE_STR;
  std::memcpy(sp + SCRIPT_REF_SIZE, &strIndex, 4);
  std::memcpy(link, &distance, 2);
  std::memcpy(link + 2, &strType, 2);
}

}  // namespace

[[gnu::noinline]] bool StrStoreRun(TScriptFastOp& op, const TScriptFastCode& fast, u8* base, u8* sp,
                                   const u8* head, u8* codeStart) {
  const TScriptFastElem& elem = fast.elems[op.elemFirst];
  auto* const array =
      static_cast<CScriptStrArray*>(g_ScriptHeap.Get(ScriptLoad<u32>(base + elem.container), SCRIPT_TYPE_STRARRAY));
  if (!array || array->handle == HANDLE_NONE || HandleGet(array->handle) != array) return false;
  u8* const link = sp + SCRIPT_REF_SIZE + SCRIPT_LINK_SIZE;
  if (head && link - head > 0xFFFF) return false;
  u32 slot = 0;
  if (!array->SlotForIndex(ScriptFastValueAt(base, elem.index), slot)) return false;
  if (op.kind & SCRIPT_FAST_UNMARKED) ScriptFastCodeMark(op, fast, codeStart);
  // The literal's length was counted when the code was translated.
  StrSlotStore(*array, slot, reinterpret_cast<const char*>(codeStart + op.target), static_cast<u32>(op.a.literal), sp,
               head);
  return true;
}

[[gnu::noinline]] i32 MapNameRun(TScriptFastOp& op, const TScriptFastCode& fast, u8* base, u8* sp, const u8* head,
                                  u8* codeStart) {
  const TScriptFastElem& elem = fast.elems[op.elemFirst];
  auto* const map =
      static_cast<CScriptStrMap*>(g_ScriptHeap.Get(ScriptLoad<u32>(base + elem.container), SCRIPT_TYPE_STRMAP));
  if (!map || map->handle == HANDLE_NONE || HandleGet(map->handle) != map) return -1;
  // The literal's str lies over the map's reference; its link is the
  // farthest from the chain's head of those the instructions write.
  u8* const link = sp + SCRIPT_REF_SIZE + SCRIPT_LINK_SIZE;
  if (head && link - head > 0xFFFF) return -1;
  // The name as "+" makes it: the front (a literal, or a variable's
  // string), then the number's text.
  constexpr u32 NAME_ROOM = SCRIPT_NUMBER_STR_TOTAL - SCRIPT_STR_OVERHEAD;
  const bool fromVariable = op.a.mask != 0;
  const char* literal = reinterpret_cast<const char*>(codeStart + op.target);
  u32 literalLength = static_cast<u32>(op.a.literal);
  if (fromVariable) {
    // The copy of a string whose count is full would be a new string.
    const TScriptStr* const front = ScriptStrFromIndex(ScriptLoad<u32>(base + op.a.st));
    if (front && front->refCount == SCRIPT_STR_IMMORTAL - 1) return -1;
    literal = ScriptStrText(front);
    literalLength = ScriptStrLength(front);
    if (literalLength > NAME_ROOM) return -1;
  }
  char name[NAME_ROOM + 16];
  ScriptCopyText(name, literal, literalLength);
  char* const end = std::to_chars(name + literalLength, name + sizeof name, ScriptFastValueAt(base, elem.index)).ptr;
  const u32 nameLength = static_cast<u32>(end - name);
  // (With a variable only the number's string is made: the pair's check
  // asks more than that needs, which only sends rare cases to the bytecode.)
  if (nameLength > NAME_ROOM || !ScriptStrNameFits(fromVariable ? 0 : literalLength, SCRIPT_NUMBER_STR_TOTAL)) {
    return -1;
  }
  const std::string_view key(name, nameLength);
  const bool branch = (op.kind & static_cast<u8>(~SCRIPT_FAST_UNMARKED)) == static_cast<u8>(EScriptFastKind::MAP_BRANCH);
  // The compared literal's string comes after the name's are gone: a
  // block of its class must wait in the cache too (the pair's check asks
  // two of the number's class where they share one).
  if (branch && !ScriptStrNameFits(op.valueLength, SCRIPT_NUMBER_STR_TOTAL)) return -1;
  u32 slot = 0;
  if (const i32 held = map->FindSlot(key); held >= 0) {
    slot = static_cast<u32>(held);
    // The copy of a string whose count is full would be a new string.
    const TScriptStr* const str = map->GetValue(slot);
    if (branch && str && str->refCount == SCRIPT_STR_IMMORTAL - 1) return -1;
  } else if (!ScriptStrEmptyMade() || !map->SlotForKey(key, slot)) {
    // A new key takes the empty string, which may not be made in here; a
    // failure leaves the map as it was.
    return -1;
  }
  if (op.kind & SCRIPT_FAST_UNMARKED) ScriptFastCodeMark(op, fast, codeStart);
  // A variable's string was copied and released by "+": its count is as before.
  const u32 nameIndex = fromVariable ? ScriptStrNumberTransient(name, nameLength, SCRIPT_NUMBER_STR_TOTAL)
                                     : ScriptStrNameTransient(literal, literalLength, name, nameLength,
                                                              SCRIPT_NUMBER_STR_TOTAL);
  // The number's str as the conversion pushed it, over the int: its link
  // 8 bytes above the literal's.
  const u16 strType = SCRIPT_TYPE_STR;
  const u16 numberLink = SCRIPT_LINKED_SIZE;
  u8* const number = sp + SCRIPT_REF_SIZE + SCRIPT_LINKED_SIZE;
  std::memcpy(number, &nameIndex, 4);
  std::memcpy(number + 4, &numberLink, 2);
  std::memcpy(number + 6, &strType, 2);
  const char* const value = reinterpret_cast<const char*>(codeStart + op.valueText);
  const u32 valueLength = op.valueLength;
  if (branch) {
    TScriptStr* const str = map->GetValue(slot);
    // Its string comes from the free lists: the pair just left them so.
    const u32 valueIndex = ScriptStrTransient(value, valueLength);
    const bool truth = StrCompare(str, value, valueLength, op.compareBits);
    u8* const copyLink = sp + SCRIPT_LINK_SIZE;
    StrBranchTemps(sp, ScriptStrIndex(str), head ? static_cast<u16>(copyLink - head) : 0, valueIndex, truth);
    return truth ? 1 : 0;
  }
  StrSlotStore(*map, slot, value, valueLength, sp, head);
  return 1;
}

}  // namespace script_fast_detail
