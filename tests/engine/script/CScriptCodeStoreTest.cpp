/*
 * Tests that a script code store writes each block its interpreters share once, followed by the
 * interpreters' own state, and that a load rebuilds both. The saving tests name blocks with
 * AddBlockRef, write through a persist stream and compare the result with bytes laid out by hand
 * in StoreBytes. Loading runs the other way: interpreters are queued by identity with
 * AddPendingInterpreter first, and the load then binds them to the blocks it has read. The same
 * helpers build damaged sections, which must come back with a particular error.
 */
#include "engine/script/CScriptCodeStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/core/LittleEndian.h"
#include "engine/script/CInterpreter.h"
#include "tests/engine/script/ScriptThreadFixture.h"

namespace script_test {
namespace {

using CScriptCodeStoreTest = ScriptThreadTest;

// The bytes of a whole block (header and code).
Bytes BlockBytes(const TScriptBlock* block) {
  // codeSize in the header counts the code alone, so the header's own size is added.
  const u32 total = SCRIPT_BLOCK_HEADER_SIZE + ScriptBlockReadHeader(block).codeSize;
  return Bytes(block->bytes, block->bytes + total);
}

// Appends four little-endian bytes. A negative value keeps its two's complement form, so -1
// becomes FF FF FF FF.
void PutI32(Bytes& out, i32 value) {
  u8 bytes[4];
  little_endian::PutU32(bytes, static_cast<u32>(value));
  out.insert(out.end(), bytes, bytes + 4);
}

// The length goes first and no terminator follows: "Zeta" takes 4 + 4 = 8 bytes.
void PutString(Bytes& out, const std::string& text) {
  PutI32(out, static_cast<i32>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// A store section holding these blocks and nothing after them.
Bytes StoreBytes(const std::vector<std::pair<std::string, Bytes>>& blocks) {
  // Blocks are written in the order given, so a caller comparing with a real save must list them
  // by identity. The code size is stored twice, here and in the block's header, and the two have
  // to agree.
  Bytes out;
  PutI32(out, static_cast<i32>(blocks.size()));
  for (const auto& [id, block] : blocks) {
    PutString(out, id);
    PutI32(out, static_cast<i32>(block.size() - SCRIPT_BLOCK_HEADER_SIZE));
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

TEST_F(CScriptCodeStoreTest, SavesEachBlockOnceInIdentityOrderThenTheInterpreters) {
  Compile("Zeta", "Out(1);");
  Compile("Alpha", "Out(2); Out(3);");
  TScriptBlock* zeta = g_ScriptRegistry->Find("Zeta")->block;
  TScriptBlock* alpha = g_ScriptRegistry->Find("Alpha")->block;
  CInterpreter first(g_ScriptVM, zeta, {});
  CInterpreter second(g_ScriptVM, alpha, {});
  CInterpreter third(g_ScriptVM, zeta, {});

  CScriptCodeStore store;
  // Zeta is added first yet must be saved second, and its second reference must not add a block:
  // three references, two blocks.
  store.AddBlockRef("Zeta", first);
  store.AddBlockRef("Alpha", second);
  store.AddBlockRef("Zeta", third);
  EXPECT_EQ(store.GetBlockCount(), 2u);
  const Bytes saved = Save([&](CVXPersistStream& stream) { stream.PersistEmbedded(store, "code"); });

  const Bytes blocks = StoreBytes({{"Alpha", BlockBytes(alpha)}, {"Zeta", BlockBytes(zeta)}});
  // Stops the test when the output is too short, because the iterator arithmetic below would run
  // past its end.
  ASSERT_GT(saved.size(), blocks.size());
  EXPECT_EQ(Bytes(saved.begin(), saved.begin() + static_cast<long>(blocks.size())), blocks);
  // Then the three interpreters, each as it saves itself.
  Bytes interpreters;
  // The order is that of the AddBlockRef calls, not grouped by block: Zeta, Alpha, Zeta.
  for (CInterpreter* i : {&first, &second, &third}) {
    const Bytes one = Save([&](CVXPersistStream& stream) { i->Persist(stream); });
    interpreters.insert(interpreters.end(), one.begin(), one.end());
  }
  EXPECT_EQ(Bytes(saved.begin() + static_cast<long>(blocks.size()), saved.end()), interpreters);
  EXPECT_EQ(store.GetPendingCount(), 0u);
}

TEST_F(CScriptCodeStoreTest, LoadBindsEveryInterpreterToItsBlock) {
  Compile("Two", "Out(2);");
  TScriptBlock* two = g_ScriptRegistry->Find("Two")->block;
  auto a = std::make_unique<CInterpreter>(g_ScriptVM, two, std::span<const TScriptArg>());
  auto b = std::make_unique<CInterpreter>(g_ScriptVM, two, std::span<const TScriptArg>());
  Bytes saved;
  {
    // This store lives only for the save, so its references to a and b are gone before those are
    // destroyed.
    CScriptCodeStore store;
    store.AddBlockRef("Two", *a);
    store.AddBlockRef("Two", *b);
    saved = Save([&](CVXPersistStream& stream) { stream.PersistEmbedded(store, "code"); });
  }
  // Read now, since both interpreters are destroyed before the load.
  const THandle handleA = a->GetStackHandle();
  const THandle handleB = b->GetStackHandle();
  // The loaded stacks take their saved handles back.
  a.reset();
  b.reset();

  CScriptCodeStore store;
  // These start without a block and are queued before the load, in the order of the save, so
  // loadedA must receive a's state and loadedB b's.
  CInterpreter loadedA(g_ScriptVM, nullptr);
  CInterpreter loadedB(g_ScriptVM, nullptr);
  store.AddPendingInterpreter("Two", loadedA);
  store.AddPendingInterpreter("Two", loadedB);
  ASSERT_EQ(Load(saved, [&](CVXPersistStream& stream) { stream.PersistEmbedded(store, "code"); }), nullptr);
  EXPECT_TRUE(store.OwnsBlocks());
  ASSERT_NE(store.FindBlock("Two"), nullptr);
  // The loaded block is the store's own copy, not the registry's block of the same name.
  EXPECT_NE(store.FindBlock("Two"), two);
  EXPECT_EQ(loadedA.GetBlock(), store.FindBlock("Two"));
  EXPECT_EQ(loadedB.GetBlock(), store.FindBlock("Two"));
  EXPECT_EQ(BlockBytes(store.FindBlock("Two")), BlockBytes(two));
  EXPECT_EQ(loadedA.GetStackHandle(), handleA);
  EXPECT_EQ(loadedB.GetStackHandle(), handleB);

  // Saved again from the loaded store's blocks, the bytes are the same.
  CScriptCodeStore again;
  // One reference is enough to write the block. The interpreter part then differs from the first
  // save, so only the leading block bytes are compared.
  again.AddBlockRef("Two", loadedA);
  const Bytes resaved = Save([&](CVXPersistStream& stream) { stream.PersistEmbedded(again, "code"); });
  const Bytes blocks = StoreBytes({{"Two", BlockBytes(two)}});
  EXPECT_EQ(Bytes(resaved.begin(), resaved.begin() + static_cast<long>(blocks.size())), blocks);

  // Running one of the two shows that the loaded code works: exactly one output, from Out(2).
  i32 sleep = 0;
  (void)loadedB.Run(SCRIPT_SLICE_BUDGET, &sleep, nullptr);
  EXPECT_EQ(loadedB.GetEndState(), SCRIPT_FINISHED);
  ASSERT_EQ(Outputs().size(), 1u);
  EXPECT_EQ(Outputs()[0].value, 2);
}

TEST_F(CScriptCodeStoreTest, RejectsBrokenBlocks) {
  Compile("Good", "Out(1);");
  // Each damaged copy below changes one thing in this valid block, so the error can only come from
  // that change.
  const Bytes good = BlockBytes(g_ScriptRegistry->Find("Good")->block);
  Bytes badOpcode = good;
  badOpcode[SCRIPT_BLOCK_HEADER_SIZE] = 0x7E;
  Bytes badMarker = good;
  badMarker[0] = 0;
  Bytes hugeStack = good;
  little_endian::PutU32(hugeStack.data() + SCRIPT_BLOCK_STACK_BYTES_AT, 0x7FFFFFFF);
  Bytes otherSize = good;
  // The header now claims one byte less than the size StoreBytes writes from the block's real
  // length.
  little_endian::PutU32(otherSize.data() + SCRIPT_BLOCK_CODE_SIZE_AT,
                        static_cast<u32>(good.size() - SCRIPT_BLOCK_HEADER_SIZE - 1));

  Bytes negativeCount;
  PutI32(negativeCount, -1);
  // The size limit must be checked before the read: only 100 bytes follow, so a read tried first
  // would give ERR_READFAIL instead.
  Bytes hugeCodeSize;
  PutI32(hugeCodeSize, 1);
  PutString(hugeCodeSize, "Good");
  PutI32(hugeCodeSize, 0x7FFFFFF0);
  hugeCodeSize.resize(hugeCodeSize.size() + 100);  // past the count's own check
  Bytes manyBlocks;
  PutI32(manyBlocks, 1000000);
  Bytes cut = StoreBytes({{"Good", good}});
  cut.resize(cut.size() - 3);

  struct Case {
    const char* name;
    Bytes bytes;
    TErrorId want;
  };
  const Case cases[] = {
      {"unknown opcode", StoreBytes({{"Good", badOpcode}}), ERR_INVALIDFORMAT},
      {"no block marker", StoreBytes({{"Good", badMarker}}), ERR_INVALIDFORMAT},
      {"stack too big", StoreBytes({{"Good", hugeStack}}), ERR_INVALIDFORMAT},
      {"header size differs", StoreBytes({{"Good", otherSize}}), ERR_INVALIDFORMAT},
      {"identity twice", StoreBytes({{"Good", good}, {"Good", good}}), ERR_INVALIDFORMAT},
      {"negative count", negativeCount, ERR_INVALIDFORMAT},
      {"code size past the limit", hugeCodeSize, ERR_INVALIDFORMAT},
      {"more blocks than bytes", manyBlocks, ERR_READFAIL},
      {"cut block", cut, ERR_READFAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each case, so that no "Good" block remains from the case before.
    CScriptCodeStore store;
    TErrorId got = Load(c.bytes, [&](CVXPersistStream& stream) { stream.PersistEmbedded(store, "code"); });
    EXPECT_EQ(got, c.want) << (got ? got : "none");
  }

  // A clean store loads, but an interpreter whose identity it lacks does not bind.
  CScriptCodeStore store;
  CInterpreter orphan(g_ScriptVM, nullptr);
  store.AddPendingInterpreter("Other", orphan);
  EXPECT_EQ(Load(StoreBytes({{"Good", good}}),
                 [&](CVXPersistStream& stream) { stream.PersistEmbedded(store, "code"); }),
            ERR_INVALIDFORMAT);
  EXPECT_EQ(orphan.GetBlock(), nullptr);
}

TEST_F(CScriptCodeStoreTest, AnonymousBlocksGetDistinctStableIdentities) {
  Compile("A", "Out(1);");
  Compile("B", "Out(2);");
  CScriptCodeStore store;
  const TScriptBlock* a = g_ScriptRegistry->Find("A")->block;
  const TScriptBlock* b = g_ScriptRegistry->Find("B")->block;
  const std::string first = store.AnonymousIdentity(a);
  // The identity is a byte 2 and then a number counted up from 0 by first request. The literal is
  // split because "\x021" would be read as one hex escape, 0x21.
  EXPECT_EQ(store.AnonymousIdentity(b), std::string("\x02") + "1");
  EXPECT_EQ(store.AnonymousIdentity(a), first);
  EXPECT_EQ(first, std::string("\x02") + "0");
}

}  // namespace
}  // namespace script_test
