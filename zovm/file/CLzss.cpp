#include "zovm/file/CLzss.h"

#include <cstring>

#include "zovm/file/CFile.h"
#include "zovm/file/LzBits.h"

namespace {

constexpr u16 NIL = 0xFFFF;

// A window position in the encoder's search tree. The tree orders the strings
// starting at the positions bytewise over the comparison length in use.
struct TLzssNode {
  u16 parent;
  u16 lower;
  u16 higher;
  u8 inTree;
  u32 position;
};

// The outcome of one tree descent: the closest strings below and above the
// searched one with their common lengths, a node equal over the whole
// comparison length, and where a new node for the string would attach.
struct TLzssSearch {
  u16 lower = NIL;
  u16 higher = NIL;
  u32 lowerLength = 0;
  u32 higherLength = 0;
  u16 equal = NIL;
  u32 equalLength = 0;
  u16 end = NIL;
  bool endHigher = false;

  // The best match: the equal node, else the longer neighbour, the lower one on a tie.
  u16 Best() const {
    if (equal != NIL) return equal;
    return lowerLength >= higherLength ? lower : higher;
  }
  u32 BestLength() const {
    if (equal != NIL) return equalLength;
    return lowerLength >= higherLength ? lowerLength : higherLength;
  }
};

// The encoder's state for one call: a ring of window - 1 tree nodes, the node
// of position p living in slot p mod (window - 1).
struct TLzssTree {
  TLzssNode* nodes;
  u32 ringSize;
  u32 ringNext = 0;
  u16 root = NIL;
  const u8* source;

  u16& ChildLink(u16 parent, u16 child) {
    if (parent == NIL) return root;
    return nodes[parent].lower == child ? nodes[parent].lower : nodes[parent].higher;
  }

  void SetParent(u16 child, u16 parent) {
    if (child != NIL) nodes[child].parent = parent;
  }

  // Ordinary binary-search-tree deletion; a node with two children is replaced
  // by the greatest node of its lower subtree.
  void Unlink(u16 x) {
    TLzssNode& node = nodes[x];
    u16 replacement;
    if (node.lower == NIL) {
      replacement = node.higher;
    } else if (node.higher == NIL) {
      replacement = node.lower;
    } else {
      replacement = node.lower;
      while (nodes[replacement].higher != NIL) replacement = nodes[replacement].higher;
      if (replacement != node.lower) {
        TLzssNode& y = nodes[replacement];
        ChildLink(y.parent, replacement) = y.lower;
        SetParent(y.lower, y.parent);
        y.lower = node.lower;
        SetParent(node.lower, replacement);
      }
      nodes[replacement].higher = node.higher;
      SetParent(node.higher, replacement);
    }
    ChildLink(node.parent, x) = replacement;
    SetParent(replacement, node.parent);
    node.inTree = 0;
  }

  // The new node x takes the place of old in the tree; old leaves it.
  void Replace(u16 old, u16 x) {
    TLzssNode& o = nodes[old];
    TLzssNode& n = nodes[x];
    n.parent = o.parent;
    n.lower = o.lower;
    n.higher = o.higher;
    n.inTree = 1;
    ChildLink(o.parent, old) = x;
    SetParent(o.lower, x);
    SetParent(o.higher, x);
    o.inTree = 0;
  }
};

// Descends from start for the string at p over c bytes (no coverage hooks:
// see ZV_LZ_SEARCH; what the coder does with the outcome stays covered).
ZV_LZ_SEARCH TLzssSearch LzssTreeSearch(const TLzssTree& tree, u16 start, u32 p, u32 c) {
  TLzssSearch s;
  const u8* string = tree.source + p;
  u16 node = start;
  while (node != NIL) {
    const TLzssNode& n = tree.nodes[node];
    const u8* other = tree.source + n.position;
    u32 k = LzMatchLength(string, other, c);
    if (k == c) {
      s.equal = node;
      s.equalLength = c;
      return s;
    }
    s.end = node;
    if (string[k] < other[k]) {
      s.higher = node;
      s.higherLength = k;
      s.endHigher = false;
      node = n.lower;
    } else {
      s.lower = node;
      s.lowerLength = k;
      s.endHigher = true;
      node = n.higher;
    }
  }
  return s;
}

// Puts position p (searched as s over c bytes) into the next ring slot, first
// dropping the oldest position that slot held.
void LzssInsert(TLzssTree& tree, u32 p, u32 c, TLzssSearch s) {
  u16 x = u16(tree.ringNext);
  if (++tree.ringNext == tree.ringSize) tree.ringNext = 0;
  if (tree.nodes[x].inTree) {
    tree.Unlink(x);
    // The search may have ended at the node just dropped.
    if (s.equal == x || s.end == x) s = LzssTreeSearch(tree, tree.root, p, c);
  }
  TLzssNode& node = tree.nodes[x];
  node.position = p;
  node.lower = NIL;
  node.higher = NIL;
  for (;;) {
    if (s.equal != NIL) {
      tree.Replace(s.equal, x);
      return;
    }
    if (s.end == NIL) {
      tree.root = x;
      node.parent = NIL;
      node.inTree = 1;
      return;
    }
    u16& slot = s.endHigher ? tree.nodes[s.end].higher : tree.nodes[s.end].lower;
    if (slot == NIL) {
      slot = x;
      node.parent = s.end;
      node.inTree = 1;
      return;
    }
    // The deletion filled the place: search on from its occupant.
    s = LzssTreeSearch(tree, slot, p, c);
  }
}

u32 LoadTail32(const u8* source, u32 length, u32 byte) {
  u32 w = 0;
  for (u32 i = 0; i < 4; ++i) w = (w << 8) | (byte + i < length ? source[byte + i] : 0);
  return w;
}

template <u32 E, u32 M>
TErrorId LzssDecode(const u8* source, u32 sourceLength, u8* target, u32& targetLength) {
  constexpr u32 WINDOW = 1u << E;
  constexpr u32 MATCH_BITS = 1 + E + M;
  const u32 capacity = targetLength;
  const u64 endBit = u64(sourceLength) * 8;
  // A token starting in the last byte cannot be complete: decoding stops there.
  const u64 lastStart = endBit - 8;
  u64 bit = 0;
  u32 out = 0;
  while (bit < lastStart) {
    const u32 byte = u32(bit >> 3);
    u32 w = byte + 4 <= sourceLength ? LzLoadBigEndian32(source + byte) : LoadTail32(source, sourceLength, byte);
    w <<= bit & 7;
    if (w & 0x80000000u) {
      if (out == capacity) return ERR_INVALIDFORMAT;
      target[out++] = u8(w >> 23);
      bit += 9;
      continue;
    }
    bit += MATCH_BITS;
    if (bit > endBit) return ERR_INVALIDFORMAT;
    const u32 field = (w >> (31 - E)) & (WINDOW - 1);
    const u32 length = ((w >> (31 - E - M)) & ((1u << M) - 1)) + 2;
    if (length > capacity - out) return ERR_INVALIDFORMAT;
    if (field == 0) {
      // A distance of the whole window: the coder never writes it. The bytes
      // are skipped; they are zeroed so that the output is always defined.
      std::memset(target + out, 0, length);
    } else {
      const u32 distance = WINDOW - field;
      if (distance > out) return ERR_INVALIDFORMAT;
      LzCopyMatch(target + out, distance, length);
    }
    out += length;
  }
  targetLength = out;
  return nullptr;
}

using TLzssDecoder = TErrorId (*)(const u8*, u32, u8*, u32&);

template <u32 E>
constexpr TLzssDecoder DECODERS_FOR_WINDOW[5] = {LzssDecode<E, 1>, LzssDecode<E, 2>, LzssDecode<E, 3>,
                                                  LzssDecode<E, 4>, LzssDecode<E, 5>};

}  // namespace

bool LzssIsValidParameter(u8 parameter) {
  const u32 e = parameter >> 4;
  const u32 m = parameter & 15;
  return e >= 10 && e <= 12 && m >= 1 && m <= 5;
}

u32 LzssWorkSize(u32 sourceLength, u8 parameter) {
  if (!LzssIsValidParameter(parameter)) return 0;
  // Every position gets the next slot, so a block shorter than the ring
  // never reaches the slots past its length: only those are needed.
  const u32 window = 1u << (parameter >> 4);
  const u32 slots = sourceLength < window - 1 ? sourceLength : window - 1;
  return slots * u32(sizeof(TLzssNode));
}

TErrorId LzssCompress(const u8* source, u32 sourceLength, u8* target, u32& targetLength, u8 parameter) {
  if (!LzssIsValidParameter(parameter) || sourceLength == 0) {
    return LzssCompress(source, sourceLength, target, targetLength, parameter, nullptr);
  }
  TPoolBlock ring(LzssWorkSize(sourceLength, parameter));
  if (!ring.data) return ERR_NOTENOUGHMEM;
  return LzssCompress(source, sourceLength, target, targetLength, parameter, ring.data);
}

TErrorId LzssCompress(const u8* source, u32 sourceLength, u8* target, u32& targetLength, u8 parameter,
                      u8* work) {
  if (!LzssIsValidParameter(parameter)) return ERR_NOSUCHBITLENGTHS;
  const u32 capacity = targetLength;
  if (sourceLength == 0) {
    targetLength = 0;
    return nullptr;
  }
  if (!work) return ERR_NOTENOUGHMEM;
  const u32 e = parameter >> 4;
  const u32 m = parameter & 15;
  const u32 window = 1u << e;
  const u32 longest = (1u << m) + 1;

  const u32 slots = LzssWorkSize(sourceLength, parameter) / u32(sizeof(TLzssNode));
  TLzssTree tree{reinterpret_cast<TLzssNode*>(work), window - 1, 0, NIL, source};
  for (u32 i = 0; i < slots; ++i) tree.nodes[i].inTree = 0;

  TLzBitWriter writer{target, capacity};
  if (!writer.Put(0x100u | source[0], 9)) return ERR_BUFFERTOOSMALL;
  u32 c = sourceLength < longest ? sourceLength : longest;
  LzssInsert(tree, 0, c, LzssTreeSearch(tree, tree.root, 0, c));

  u32 p = 1;
  while (p < sourceLength) {
    c = sourceLength - p < longest ? sourceLength - p : longest;
    TLzssSearch s = LzssTreeSearch(tree, tree.root, p, c);
    u32 length = s.BestLength();
    if (length >= 2) {
      const u32 distance = p - tree.nodes[s.Best()].position;
      if (!writer.Put(((window - distance) << m) | (length - 2), 1 + e + m)) return ERR_BUFFERTOOSMALL;
    } else {
      if (!writer.Put(0x100u | source[p], 9)) return ERR_BUFFERTOOSMALL;
      length = 1;
    }
    LzssInsert(tree, p, c, s);
    for (u32 q = p + 1; q < p + length; ++q) {
      const u32 cq = sourceLength - q < longest ? sourceLength - q : longest;
      LzssInsert(tree, q, cq, LzssTreeSearch(tree, tree.root, q, cq));
    }
    p += length;
  }
  targetLength = writer.Finish();
  return nullptr;
}

TErrorId LzssDecompress(const u8* source, u32 sourceLength, u8* target, u32& targetLength, u8 parameter) {
  if (!LzssIsValidParameter(parameter)) return ERR_NOSUCHBITLENGTHS;
  if (sourceLength == 0) {
    targetLength = 0;
    return nullptr;
  }
  const u32 m = (parameter & 15) - 1;
  switch (parameter >> 4) {
    case 10: return DECODERS_FOR_WINDOW<10>[m](source, sourceLength, target, targetLength);
    case 11: return DECODERS_FOR_WINDOW<11>[m](source, sourceLength, target, targetLength);
    default: return DECODERS_FOR_WINDOW<12>[m](source, sourceLength, target, targetLength);
  }
}
