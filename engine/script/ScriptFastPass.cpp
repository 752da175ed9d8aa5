#include "engine/script/ScriptFastBuild.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>
#include <vector>

#include "zovm/base/SyncGuard.h"

// The passes after the translator: SEQ and ROUNDS operations, the ways a
// compare checks for, the entry compare of a script function's code.
namespace script_fast_detail {

namespace {

using EInline = EScriptInlineOp;

// The stack bytes above the stack pointer a store's instructions write
// (bit k: byte k): the target's reference (and an element's index, with a
// computed index its literal too), the first operand (an element's
// reference and index), the second operand.
u32 StoreTempBytes(const TScriptFastOp& part, const TScriptFastElem* elems) {
  auto bytes = [](u32 from, u32 to) { return ((1u << to) - 1) & ~((1u << from) - 1); };
  // An element's reference and index (and literal) from `at`, else an int there.
  auto operand = [&](u32 at, u8 bit, u32 e, u32 plain) {
    if (!(part.elemMask & bit)) return bytes(at, at + plain);
    return bytes(at, at + SCRIPT_REF_SIZE + (elems[part.elemFirst + e].indexArith ? 8 : 4));
  };
  u32 mask = operand(0, SCRIPT_FAST_ELEM_TARGET, 0, SCRIPT_REF_SIZE);
  const u32 top = SCRIPT_REF_SIZE;
  mask |= operand(top, SCRIPT_FAST_ELEM_A, 1, 4);
  if (part.arith != EInline::NONE) mask |= operand(top + 4, SCRIPT_FAST_ELEM_B, 2, 4);
  return mask;
}

// A store as a SEQ part or a ROUNDS node runs it: its fields, and for each
// element the index of its array among arrays (added there when new) and
// its index operand. False when it would name more than
// SCRIPT_FAST_SEQ_ARRAYS arrays.
bool DescribePart(const TScriptFastCode& fast, const TScriptFastOp& part, u32* arrays, u8& arrayCount,
                  TScriptFastSeqPart& d) {
  d.shape = ScriptFastSeqShape(part);
  d.count = part.count;
  d.arith = part.arith;
  d.target = part.target;
  d.a = part.a;
  d.b = part.b;
  d.op = &part;
  for (u32 e = 0; e < 3; ++e) {
    if (!(part.elemMask & (1u << e))) continue;
    const u32 container = fast.elems[part.elemFirst + e].container;
    u32 found = 0;
    while (found < arrayCount && arrays[found] != container) ++found;
    if (found == arrayCount) {
      if (found == SCRIPT_FAST_SEQ_ARRAYS) return false;
      arrays[arrayCount++] = container;
    }
    d.arrays[e] = static_cast<u8>(found);
    d.index[e] = fast.elems[part.elemFirst + e].index;
  }
  return true;
}

// What ScriptRunSeq needs of a SEQ: its parts' shapes, the arrays they name
// (when no store of it writes their variables), which parts leave
// temporaries in view at its end.
void DescribeSequence(TScriptFastCode& fast, TScriptFastOp& seq, const std::vector<TScriptFastOp*>& parts) {
  auto overlaps = [](u32 x, u32 y) { return x < y + 4 && y < x + 4; };
  seq.seqFixed = true;
  u32 later = seq.then ? 0xFFu : 0;  // a compare's two ints
  std::vector<TScriptFastSeqPart> info(parts.size());
  for (size_t k = parts.size(); k-- > 0;) {
    const TScriptFastOp& part = *parts[k];
    TScriptFastSeqPart& d = info[k];
    if (!DescribePart(fast, part, seq.seqArrays, seq.seqArrayCount, d)) seq.seqFixed = false;
    const u32 bytes = StoreTempBytes(part, fast.elems.data());
    d.visible = (bytes & ~later) != 0;
    later |= bytes;
  }
  for (const TScriptFastOp* part : parts) {
    if (part->elemMask & SCRIPT_FAST_ELEM_TARGET) continue;
    for (u32 a = 0; a < seq.seqArrayCount; ++a) {
      if (overlaps(part->target, seq.seqArrays[a])) seq.seqFixed = false;
    }
  }
  for (u32 a = 0; seq.tail && a < seq.seqArrayCount; ++a) {
    if (overlaps(seq.tail->target, seq.seqArrays[a])) seq.tail = nullptr;
  }
  fast.seqInfo.insert(fast.seqInfo.end(), info.begin(), info.end());
  seq.lineFirst = static_cast<u32>(fast.seqLines.size());
  for (const TScriptFastOp* part : parts) {
    if (part->hasLine) fast.seqLines.push_back(part->line);
  }
  if (seq.then && seq.then->hasLine) fast.seqLines.push_back(seq.then->line);
  seq.lineCount = static_cast<u32>(fast.seqLines.size()) - seq.lineFirst;
}

}  // namespace

// SEQ operations: from each STORE or ELEM_STORE on, the stores that go on at
// one another (at least two, none ending the run), and a BRANCH where the
// last goes on. All share one stack pointer range. Every operation that
// goes on at the first store then goes on at its SEQ.
void BuildSequences(TScriptFastCode& fast) {
  std::vector<TScriptFastOp>& ops = fast.ops;
  const size_t plain = ops.size();
  std::vector<u32> seqOf(plain, 0);
  std::vector<TScriptFastOp*> parts;
  for (size_t i = 2; i < plain; ++i) {
    TScriptFastOp* first = &ops[i];
    TScriptFastOp seq;
    seq.kind = static_cast<u8>(EScriptFastKind::SEQ);
    seq.at = first->at;
    seq.spMin = 0;
    u32 highest = UINT32_MAX;
    seq.lowestTarget = UINT32_MAX;
    seq.partFirst = static_cast<u32>(fast.seqParts.size());
    parts.clear();
    u32 count = 0;
    auto fits = [&](const TScriptFastOp& part) {
      return count + part.count <= 255 && std::max(seq.spMin, part.spMin) <= std::min(highest, part.spMin + part.spSpan);
    };
    auto take = [&](const TScriptFastOp& part) {
      count += part.count;
      seq.spMin = std::max(seq.spMin, part.spMin);
      highest = std::min(highest, part.spMin + part.spSpan);
    };
    for (TScriptFastOp* part = first;
         (IsKind(*part, EScriptFastKind::STORE) || IsKind(*part, EScriptFastKind::ELEM_STORE)) && !part->endsRun &&
         parts.size() < SCRIPT_FAST_MAX_COUNT && fits(*part) &&
         std::find(parts.begin(), parts.end(), part) == parts.end();
         part = part->nextOp) {
      take(*part);
      parts.push_back(part);
      if (!part->elemMask || !(part->elemMask & SCRIPT_FAST_ELEM_TARGET)) {
        seq.lowestTarget = std::min(seq.lowestTarget, part->target);
        seq.highestTarget = std::max(seq.highestTarget, part->target);
      }
    }
    if (parts.size() < 2) continue;
    TScriptFastOp* const last = parts.back()->nextOp;
    seq.next = parts.back()->next;
    seq.nextOp = last;
    if (IsKind(*last, EScriptFastKind::BRANCH) && fits(*last)) {
      take(*last);
      seq.then = last;
      const TScriptFastOp* const step = last->takenOp;
      if (IsKind(*step, EScriptFastKind::STORE_BRANCH) && step->then->nextOp == first) seq.tail = step;
    }
    seq.count = static_cast<u8>(count);
    seq.spSpan = highest - seq.spMin;
    seq.partCount = static_cast<u32>(parts.size());
    seq.markFirst = static_cast<u32>(fast.marks.size());
    if (seq.then) parts.push_back(const_cast<TScriptFastOp*>(seq.then));
    for (const TScriptFastOp* part : parts) {
      for (u32 k = 0; k < part->count; ++k) {
        const u32 offset = fast.marks[part->markFirst + k];
        fast.marks.push_back(offset);
      }
    }
    if (seq.then) parts.pop_back();
    DescribeSequence(fast, seq, parts);
    fast.seqParts.insert(fast.seqParts.end(), parts.begin(), parts.end());
    seqOf[i] = static_cast<u32>(ops.size());
    ops.push_back(seq);
  }
  for (TScriptFastOp& op : ops) {
    auto repoint = [&](TScriptFastOp*& to) {
      const size_t k = static_cast<size_t>(to - ops.data());
      if (k < plain && seqOf[k]) to = &ops[seqOf[k]];
    };
    repoint(op.nextOp);
    repoint(op.takenOp);
  }
  for (size_t i = 2; i < plain; ++i) {
    if (seqOf[i]) fast.opAt[ops[i].at] = seqOf[i];
  }
}

namespace {

// Whether op runs whole loop rounds of its own: LOOP, ELEM_LOOP, STR_LOOP, a
// SEQ with fixed arrays whose BRANCH leads back to it or to its loop's step.
bool RunsOwnRounds(const TScriptFastOp& op) {
  if (IsKind(op, EScriptFastKind::LOOP) || IsKind(op, EScriptFastKind::ELEM_LOOP) ||
      IsKind(op, EScriptFastKind::STR_LOOP)) {
    return true;
  }
  return IsKind(op, EScriptFastKind::SEQ) && op.seqFixed && (op.tail || (op.then && op.then->nextOp == &op));
}

// The ROUNDS of a loop body (see EScriptFastNode): from a first store or
// compare E, the operations every way from it goes through until it comes
// back to E or leaves (at an operation of another kind, one that some other
// loop's rounds hold, or one the way met before: a loop inside the body or
// around it). Inner loops are built first. Refused where no way comes back,
// or where its int stores write a variable holding one of its arrays.
class CRoundsBuilder {
 public:
  static constexpr u32 MAX_NODES = SCRIPT_FAST_ROUND_NODES;

  CRoundsBuilder(TScriptFastCode& code, size_t plainCount)
      : fast(code), ops(code.ops), plain(plainCount), state(plainCount, 0), nodeOf(plainCount, 0),
        owner(plainCount, 0) {}

  void Build() {
    // Operations that loops of their own run: never part of a body.
    for (TScriptFastOp& op : ops) {
      if (!RunsOwnRounds(op)) continue;
      std::vector<const TScriptFastOp*> held = {&op, op.then, op.tail, op.after, op.cond, op.body};
      if (IsKind(op, EScriptFastKind::SEQ)) {
        for (u32 k = 0; k < op.partCount; ++k) held.push_back(fast.seqParts[op.partFirst + k]);
      }
      for (const TScriptFastOp* h : held) {
        if (h && Index(h) < plain) owner[Index(h)] = HELD;
      }
    }
    // A compare that a store takes along (a loop's test after its step)
    // is reached through that store only: a body starting there would not
    // be met again once its rounds stopped.
    std::vector<u8> takenAlong(plain, 0);
    for (size_t i = 2; i < plain; ++i) {
      if (IsKind(ops[i], EScriptFastKind::STORE_BRANCH)) takenAlong[Index(ops[i].then)] = 1;
    }
    // Inner loops first: a candidate's rank is the length of the shortest
    // jump back (a way from an operation to one at or before it) around it.
    std::vector<std::pair<u32, u32>> backs;
    for (size_t i = 2; i < plain; ++i) {
      const TScriptFastOp& op = ops[i];
      for (const TScriptFastOp* to : std::initializer_list<const TScriptFastOp*>{op.nextOp, op.takenOp, op.then}) {
        if (to && to->at <= op.at && Index(to) >= 2) backs.emplace_back(to->at, op.at);
      }
    }
    std::vector<std::pair<u32, size_t>> candidates;
    for (size_t i = 2; i < plain; ++i) {
      const TScriptFastOp& first = ops[i];
      if (!(Body(first) || IsKind(first, EScriptFastKind::BRANCH)) || owner[i] || takenAlong[i]) continue;
      u32 rank = UINT32_MAX;
      for (const auto& [from, to] : backs) {
        if (from <= first.at && first.at <= to) rank = std::min(rank, to - from);
      }
      if (rank != UINT32_MAX) candidates.emplace_back(rank, i);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::pair<TScriptFastOp*, TScriptFastOp*>> stands;  // (operation at E, ROUNDS) pairs
    for (const auto& [rank, i] : candidates) {
      TScriptFastOp& first = ops[i];
      if (owner[i]) continue;
      TScriptFastOp* const at = &ops[fast.opAt[first.at]];
      if (RunsOwnRounds(*at)) continue;
      if (!Try(first)) continue;
      stands.emplace_back(at, &ops.back());
      if (at != &first) stands.emplace_back(&first, &ops.back());
    }
    if (stands.empty()) return;
    // What went on at a loop body's first operation goes on at its ROUNDS.
    auto repoint = [&](TScriptFastOp*& to) {
      for (const auto& [from, rounds] : stands) {
        if (to == from) to = rounds;
      }
    };
    for (TScriptFastOp& op : ops) {
      if (IsKind(op, EScriptFastKind::ROUNDS)) continue;
      repoint(op.nextOp);
      repoint(op.takenOp);
      // A store run along after a loop's compare would run it outside its rounds.
      for (const auto& [from, rounds] : stands) {
        if (op.after == from && IsKind(op, EScriptFastKind::STORE_BRANCH)) op.after = nullptr;
      }
    }
    for (TScriptFastNode& node : fast.nodes) {
      if (node.kind == static_cast<u8>(EScriptFastNode::EXIT)) repoint(node.op);
    }
    // The nodes stay where they are from here on: their ways as pointers.
    for (const TScriptFastOp& op : ops) {
      if (!IsKind(op, EScriptFastKind::ROUNDS)) continue;
      TScriptFastNode* const body = fast.nodes.data() + op.nodeFirst;
      for (u32 k = 0; k < op.nodeCount; ++k) {
        body[k].nextNode = body + body[k].next;
        body[k].takenNode = body + body[k].taken;
      }
    }
  }

 private:
  static constexpr u8 HELD = 1;
  static constexpr u8 IN_ROUNDS = 2;

  size_t Index(const TScriptFastOp* op) const { return static_cast<size_t>(op - ops.data()); }
  // An operation a body may hold: stores that go on, compares, jumps.
  static bool Body(const TScriptFastOp& op) {
    return ((IsKind(op, EScriptFastKind::STORE) || IsKind(op, EScriptFastKind::ELEM_STORE)) && !op.endsRun) ||
           IsKind(op, EScriptFastKind::STORE_BRANCH);
  }
  // The plain operation a way goes on at (a SEQ's first part).
  TScriptFastOp* Plain(TScriptFastOp* op) const {
    return IsKind(*op, EScriptFastKind::SEQ) ? fast.seqParts[op->partFirst] : op;
  }
  u16 Exit(TScriptFastOp* to, u32 at) {
    TScriptFastNode node;
    node.kind = node.runKind = static_cast<u8>(EScriptFastNode::EXIT);
    node.op = to;
    node.at = at;
    nodes.push_back(node);
    return static_cast<u16>(nodes.size() - 1);
  }
  // The node where a way goes on at `to` (code offset at); false when the
  // body grows past its most nodes.
  bool Visit(TScriptFastOp* to, u32 at, u16& index) {
    if (nodes.size() >= 2 * MAX_NODES) return false;
    if (RunsOwnRounds(*to)) {
      index = Exit(to, at);
      return true;
    }
    TScriptFastOp* const p = Plain(to);
    if (p == entry) {
      index = 0;
      comesBack = true;
      return true;
    }
    const size_t k = Index(p);
    const bool branch = IsKind(*p, EScriptFastKind::BRANCH);
    const bool jump = IsKind(*p, EScriptFastKind::JUMP);
    if (k >= plain || owner[k] || !(Body(*p) || branch || jump)) {
      index = Exit(to, at);
      return true;
    }
    // A way that meets an operation on itself again (a loop inside the
    // body, or the loop around it) leaves the rounds there.
    if (state[k] == 1) {
      index = Exit(to, at);
      return true;
    }
    if (state[k] == 2) {
      index = nodeOf[k];
      return true;
    }
    return MakeNode(*p, index);
  }
  // The node of p (a body operation met for the first time) and those of
  // the ways on from it.
  bool MakeNode(TScriptFastOp& op, u16& index) {
    TScriptFastOp* const p = &op;
    const size_t k = Index(p);
    const bool branch = IsKind(*p, EScriptFastKind::BRANCH);
    const bool jump = IsKind(*p, EScriptFastKind::JUMP);
    if (nodes.size() + 2 > MAX_NODES) return false;
    state[k] = 1;
    visited.push_back(k);
    index = static_cast<u16>(nodes.size());
    nodeOf[k] = index;
    nodes.emplace_back();
    TScriptFastNode& node = nodes.back();
    node.op = p;
    node.at = p->at;
    node.hasLine = p->hasLine;
    node.line = p->line;
    node.markFirst = p->markFirst;
    node.count = p->count;
    u16 next = 0;
    u16 taken = 0;
    bool ok = true;
    if (branch) {
      node.runKind = static_cast<u8>(EScriptFastNode::BRANCH);
      ok = Visit(p->nextOp, p->next, next) && Visit(p->takenOp, p->taken, taken);
    } else if (jump) {
      node.runKind = static_cast<u8>(EScriptFastNode::JUMP);
      ok = Visit(p->nextOp, p->next, next);
    } else if (IsKind(*p, EScriptFastKind::ELEM_STORE)) {
      node.runKind = static_cast<u8>(static_cast<u32>(EScriptFastNode::ELEM) + p->elemShape);
      if (!DescribePart(fast, *p, arrays, arrayCount, node.elem)) return false;
      if (!(p->elemMask & SCRIPT_FAST_ELEM_TARGET)) targets.push_back(p->target);
      ok = Visit(p->nextOp, p->next, next);
    } else {
      // A STORE, or a STORE_BRANCH's store and then its compare's node.
      node.runKind = static_cast<u8>(static_cast<u32>(EScriptFastNode::STORE) + p->storeShape);
      node.count = p->storeCount;
      targets.push_back(p->target);
      if (IsKind(*p, EScriptFastKind::STORE_BRANCH)) {
        TScriptFastOp* const then = const_cast<TScriptFastOp*>(p->then);
        ok = Visit(then, then->at, next);
      } else {
        ok = Visit(p->nextOp, p->next, next);
      }
    }
    if (!ok) return false;
    nodes[index].next = next;
    nodes[index].taken = taken;
    state[k] = 2;
    return true;
  }
  // The most instructions a round runs from node n on.
  u32 Longest(u16 n, std::vector<u32>& memo) const {
    const TScriptFastNode& node = nodes[n];
    if (n == 0 || node.runKind == static_cast<u8>(EScriptFastNode::EXIT)) return 0;
    if (memo[n]) return memo[n];
    u32 rest = Longest(node.next, memo);
    if (node.runKind == static_cast<u8>(EScriptFastNode::BRANCH)) rest = std::max(rest, Longest(node.taken, memo));
    return memo[n] = node.count + rest;
  }
  bool Ends(u16 n) const {
    return n == 0 || nodes[n].runKind == static_cast<u8>(EScriptFastNode::EXIT);
  }
  bool Branch(u16 n) const { return nodes[n].runKind == static_cast<u8>(EScriptFastNode::BRANCH); }
  // The stretch from node n on (see TScriptFastNode::stretchNext).
  u64 Stretch(u16 n, std::vector<u64>& memo) const {
    if (Ends(n)) return 0;
    if (memo[n] != UINT64_MAX) return memo[n];
    const TScriptFastNode& node = nodes[n];
    const u64 own = (u64{node.hasLine} << 32) + node.count;
    return memo[n] = Branch(n) ? own : own + Stretch(node.next, memo);
  }
  // The fewest source lines a way from node n back to the round's start records.
  u32 FewestLines(u16 n, std::vector<u32>& memo) const {
    if (n == 0) return 0;
    if (Ends(n)) return UINT32_MAX / 2;
    if (memo[n] != UINT32_MAX) return memo[n];
    const TScriptFastNode& node = nodes[n];
    u32 rest = FewestLines(node.next, memo);
    if (Branch(n)) rest = std::min(rest, FewestLines(node.taken, memo));
    return memo[n] = std::min<u32>(UINT32_MAX / 2, rest + node.hasLine);
  }
  // The most branches a way from node n on takes.
  u32 MostBranches(u16 n, std::vector<u32>& memo) const {
    if (Ends(n)) return 0;
    if (memo[n] != UINT32_MAX) return memo[n];
    const TScriptFastNode& node = nodes[n];
    if (!Branch(n)) return memo[n] = MostBranches(node.next, memo);
    return memo[n] = 1 + std::max(MostBranches(node.next, memo), MostBranches(node.taken, memo));
  }
  bool Try(TScriptFastOp& first) {
    entry = &first;
    nodes.assign(1, TScriptFastNode{});
    nodes[0].kind = nodes[0].runKind = static_cast<u8>(EScriptFastNode::START);
    nodes[0].next = 1;
    nodes[0].at = first.at;
    arrayCount = 0;
    targets.clear();
    comesBack = false;
    for (size_t k : visited) state[k] = 0;
    visited.clear();
    // E's own node is node 1; the ways back to it go to node 0.
    u16 index = 0;
    if (!MakeNode(first, index) || !comesBack || nodes.size() < 3) return false;
    auto overlaps = [](u32 x, u32 y) { return x < y + 4 && y < x + 4; };
    u32 lowestTarget = UINT32_MAX;
    u32 highestTarget = 0;
    for (u32 t : targets) {
      for (u32 a = 0; a < arrayCount; ++a) {
        if (overlaps(t, arrays[a])) return false;
      }
      lowestTarget = std::min(lowestTarget, t);
      highestTarget = std::max(highestTarget, t);
    }
    // One stack pointer range for all (stores and compares leave it as they found it).
    u32 lowest = 0;
    u32 highest = UINT32_MAX;
    u32 work = 0;
    for (const TScriptFastNode& node : nodes) {
      if (node.runKind == static_cast<u8>(EScriptFastNode::START) || node.runKind == static_cast<u8>(EScriptFastNode::EXIT)) {
        continue;
      }
      lowest = std::max(lowest, node.op->spMin);
      highest = std::min(highest, node.op->spMin + node.op->spSpan);
      ++work;
    }
    if (lowest > highest || work < 2) return false;
    std::vector<u32> memo(nodes.size(), 0);
    const u32 roundMax = Longest(1, memo);
    TScriptFastOp rounds;
    rounds.kind = static_cast<u8>(EScriptFastKind::ROUNDS);
    rounds.at = first.at;
    rounds.next = first.at;
    rounds.spMin = lowest;
    rounds.spSpan = highest - lowest;
    rounds.lowestTarget = lowestTarget;
    rounds.highestTarget = highestTarget;
    rounds.seqArrayCount = static_cast<u8>(arrayCount);
    std::copy(arrays, arrays + arrayCount, rounds.seqArrays);
    rounds.nodeFirst = static_cast<u32>(fast.nodes.size());
    rounds.nodeCount = static_cast<u32>(nodes.size());
    rounds.roundMax = roundMax;
    rounds.fallback = &ops[fast.opAt[first.at]];
    for (TScriptFastNode& node : nodes) node.kind = node.runKind;
    std::vector<u64> stretch(nodes.size(), UINT64_MAX);
    nodes[0].stretchNext = Stretch(1, stretch);
    for (TScriptFastNode& node : nodes) {
      if (node.runKind == static_cast<u8>(EScriptFastNode::START) || node.runKind == static_cast<u8>(EScriptFastNode::EXIT)) {
        continue;
      }
      node.stretchNext = Stretch(node.next, stretch);
      node.stretchTaken = Stretch(node.taken, stretch);
    }
    std::vector<u32> fewest(nodes.size(), UINT32_MAX);
    std::vector<u32> most(nodes.size(), UINT32_MAX);
    rounds.lateTrace = FewestLines(1, fewest) >= 1 && MostBranches(1, most) <= SCRIPT_FAST_ROUND_BRANCHES;
    fast.nodes.insert(fast.nodes.end(), nodes.begin(), nodes.end());
    for (size_t k : visited) owner[k] = IN_ROUNDS;
    fast.opAt[first.at] = static_cast<u32>(ops.size());
    ops.push_back(rounds);
    return true;
  }
  TScriptFastCode& fast;
  std::vector<TScriptFastOp>& ops;
  size_t plain;
  std::vector<u8> state;  // per plain operation: 0 not met, 1 on the way, 2 done
  std::vector<u16> nodeOf;
  std::vector<u8> owner;  // HELD, IN_ROUNDS or 0
  std::vector<size_t> visited;
  std::vector<TScriptFastNode> nodes;
  TScriptFastOp* entry = nullptr;
  u32 arrays[SCRIPT_FAST_SEQ_ARRAYS] = {};
  u8 arrayCount = 0;
  std::vector<u32> targets;
  bool comesBack = false;
};

}  // namespace

// ROUNDS operations for the loop bodies CRoundsBuilder accepts.
void BuildRounds(TScriptFastCode& fast, size_t plain) { CRoundsBuilder(fast, plain).Build(); }

// A compare and branch whose way leads to a lone store or to pushes before
// a call answers that operation's budget and stack range checks too: its
// own budget test covers the instructions of both (reach), its stack range
// is narrowed to the depths the other's range holds (a compare and branch
// leaves the stack pointer where it was). A store that runs the compare
// along (then) takes the same reach beyond its own count and the narrowed
// range, as its run leaves through the compare's ways. Ways whose ranges
// do not meet stay unchecked. Every other operation's reach is its count.
void MarkCheckedWays(TScriptFastCode& fast) {
  std::vector<TScriptFastOp>& ops = fast.ops;
  for (TScriptFastOp& op : ops) op.reach = op.count;
  const auto meets = [](const TScriptFastOp& op, u32 lowest, u32 highest) {
    return std::max(lowest, op.spMin) <= std::min(highest, op.spMin + op.spSpan);
  };
  const auto narrow = [](TScriptFastOp& op, u32 lowest, u32 highest) {
    const u32 low = std::max(lowest, op.spMin);
    op.spSpan = std::min(highest, op.spMin + op.spSpan) - low;
    op.spMin = low;
  };
  // The operations that run a compare along, by the compare's index.
  std::vector<std::pair<size_t, TScriptFastOp*>> owners;
  for (TScriptFastOp& op : ops) {
    if (op.then) owners.emplace_back(static_cast<size_t>(op.then - ops.data()), &op);
  }
  std::sort(owners.begin(), owners.end());
  for (size_t i = 2; i < ops.size(); ++i) {
    TScriptFastOp& op = ops[i];
    if (!IsKind(op, EScriptFastKind::BRANCH)) continue;
    const auto first = std::lower_bound(owners.begin(), owners.end(), std::pair<size_t, TScriptFastOp*>{i, nullptr});
    auto last = first;
    while (last != owners.end() && last->first == i) ++last;
    u32 extra = 0;
    u32 lowest = op.spMin;
    u32 highest = op.spMin + op.spSpan;
    u8 checked[2] = {};
    for (const bool truth : {true, false}) {
      const TScriptFastOp& way = truth ? *op.nextOp : *op.takenOp;
      const bool store = IsKind(way, EScriptFastKind::STORE);
      if ((!store && !IsKind(way, EScriptFastKind::PUSHES)) || !meets(way, lowest, highest)) continue;
      lowest = std::max(lowest, way.spMin);
      highest = std::min(highest, way.spMin + way.spSpan);
      extra = std::max<u32>(extra, way.count);
      checked[truth] = (store && way.plainAssign) || way.straight ? SCRIPT_FAST_CHECKED_PLAIN : SCRIPT_FAST_CHECKED;
    }
    // The operations that run it along must fit what it then needs.
    bool fits = op.count + extra <= 0xFF;
    for (auto k = first; k != last; ++k) fits = fits && k->second->count + extra <= 0xFF && meets(*k->second, lowest, highest);
    if (!fits || !(checked[0] | checked[1])) continue;
    op.nextChecked = checked[1];
    op.takenChecked = checked[0];
    op.reach = static_cast<u8>(op.count + extra);
    narrow(op, lowest, highest);
    for (auto k = first; k != last; ++k) {
      k->second->reach = static_cast<u8>(k->second->count + extra);
      narrow(*k->second, lowest, highest);
    }
  }
}

// An entry BRANCH of an int variable placed before the frame's stack
// pointer (depth: its offset there) against a literal whose answer is true
// on one range of the variable's values (any compare but "!=" of a literal
// that leaves none): entered through its own form (see truthLow).
void MakeEntryCompare(TScriptFastOp& entry, u32 depth) {
  if (!IsKind(entry, EScriptFastKind::BRANCH) || entry.a.mask != ~0u || entry.a.literal != 0 || entry.b.mask != 0 ||
      entry.a.st > depth || depth - entry.a.st < 4) {
    return;
  }
  const u32 bits = entry.compareBits & 7u;
  if (bits == 0) return;
  const u32 lo = static_cast<u32>(std::countr_zero(bits));
  const u32 hi = 31u - static_cast<u32>(std::countl_zero(bits));
  if (bits != (2u << hi) - (1u << lo)) return;
  // The values below, equal to and above the literal, by compareBits' bits.
  const i64 literal = entry.b.literal;
  const i64 lows[3] = {std::numeric_limits<i32>::min(), literal, literal + 1};
  const i64 highs[3] = {literal - 1, literal, std::numeric_limits<i32>::max()};
  const i64 low = lows[lo];
  const i64 high = highs[hi];
  if (low > high) return;
  entry.truthLow = static_cast<u32>(static_cast<i32>(low));
  entry.truthSpan = static_cast<u32>(high - low);
  entry.entryDepth = depth - entry.a.st;
  entry.entryChecked = SCRIPT_FAST_RETURNED;
  const TScriptFastOp& way = *entry.nextOp;
  const bool returns = entry.nextChecked == SCRIPT_FAST_CHECKED_PLAIN && IsKind(way, EScriptFastKind::STORE) &&
                       way.plainAssign && way.endsRun;
  const TScriptFastOp& taken = *entry.takenOp;
  const bool straightLines = entry.takenChecked == SCRIPT_FAST_CHECKED_PLAIN && IsKind(taken, EScriptFastKind::PUSHES) &&
                             taken.straight && taken.hasLine && entry.hasLine;
  const bool straightSame = straightLines && taken.a.st == entry.a.st;
  entry.entryWays = static_cast<u8>((returns ? SCRIPT_FAST_ENTRY_RETURNS : 0) |
                                    (returns && entry.hasLine && way.hasLine ? SCRIPT_FAST_ENTRY_RETURN_LINES : 0) |
                                    (straightLines ? SCRIPT_FAST_ENTRY_STRAIGHT_LINES : 0) |
                                    (straightSame ? SCRIPT_FAST_ENTRY_STRAIGHT_SAME : 0));
}

}  // namespace script_fast_detail
