/*
 * Checks the script engine's diagnostics: decoding bytecode to text, dumping code and stack, and
 * the ring of recently executed lines behind the crash report. The byte-level tests assemble
 * instructions with CodeBuilder, hand them to the decoder as raw bytes or as a block from
 * MakeBlock, and compare the exact text that comes back through a buffer, a temporary file or a
 * trace capture. The ring tests run a plain sequence of Record calls beside the faster or
 * positioned ways of writing and expect equal contents. The last group runs real scripts against
 * the shared g_ScriptTrace, so those tests clear it before they record or print.
 */
#include "engine/script/ScriptDiagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "tests/engine/script/ScriptThreadFixture.h"
#include "tests/engine/script/ScriptTraceCapture.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/TempDir.h"

namespace {

using Bytes = std::vector<u8>;

// Little-endian instruction bytes.
struct CodeBuilder {
  Bytes bytes;
  // Opcodes are given as raw bytes so that cases can also pass the form with the top bit set: 0x8A
  // is 10 | 0x80 and must decode like 10.
  CodeBuilder& Op(u8 op) {
    bytes.push_back(op);
    return *this;
  }
  // Low byte first: 321 is 0x0141 and becomes 41 01.
  CodeBuilder& U16(u16 v) {
    bytes.push_back(static_cast<u8>(v));
    bytes.push_back(static_cast<u8>(v >> 8));
    return *this;
  }
  CodeBuilder& I32(i32 v) {
    // The cast to u32 comes before the shift so that a negative value is split by its two's
    // complement bits: -8 becomes F8 FF FF FF.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<u8>(static_cast<u32>(v) >> (8 * i)));
    return *this;
  }
  CodeBuilder& F64(double v) {
    u8 raw[8];
    // Copies the host's own representation of the double, so the bytes are little-endian only on a
    // little-endian host.
    std::memcpy(raw, &v, 8);
    bytes.insert(bytes.end(), raw, raw + 8);
    return *this;
  }
  CodeBuilder& Text(const char* text) {
    // The + 1 takes the terminating NUL along, which is part of the instruction: "hi" adds 3
    // bytes, an empty text adds 1.
    bytes.insert(bytes.end(), text, text + std::strlen(text) + 1);
    return *this;
  }
};

// What a FILE* received, read back.
class CFileCapture {
 public:
  // The object owns the temporary file, which the C library removes once the destructor closes it.
  CFileCapture() : file(std::tmpfile()) {}
  ~CFileCapture() { std::fclose(file); }
  std::string Text() {
    // A stream that was written must be flushed or repositioned before it is read; the rewind also
    // makes the text start at the first byte written.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    // The character is kept as an int so that a 0xFF byte is not taken for EOF.
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
  }
  FILE* file;
};

// A block of the code with the header a run needs; free it with ScriptBlockFree.
TScriptBlock* MakeBlock(const Bytes& code, u32 stackBytes) {
  // Returns null when the allocation fails, so callers assert on the result before using it. The
  // caller owns the block.
  TScriptBlock* block = ScriptBlockAlloc(static_cast<u32>(code.size()));
  if (!block) return nullptr;
  TScriptBlockHeader header;
  header.stackBytes = stackBytes;
  header.codeSize = static_cast<u32>(code.size());
  // Set for every block, whether or not its code holds a latent call; header fields not assigned
  // here keep their defaults, which the listing test sees as result 0 and params 0.
  header.callsLatent = 1;
  ScriptBlockWriteHeader(block, header);
  std::memcpy(ScriptBlockCode(block), code.data(), code.size());
  return block;
}

TEST(ScriptDisasmInstr, WritesEachKnownInstruction) {
  struct Case {
    const char* name;
    Bytes code;
    const char* text;
    u32 length;
  };
  // The last column is the full instruction length, opcode included: CONS_F is 1 + 2 + 8 = 11
  // bytes, CONS_S with "hi" is 1 + 2 + 3 = 6. An unmarked and a marked opcode must give the same
  // text and length.
  const Case cases[] = {
      {"CALL", CodeBuilder().Op(10).U16(321).bytes, "CALL\t\tf:321\n", 3},
      {"marked CALL", CodeBuilder().Op(0x8A).U16(321).bytes, "CALL\t\tf:321\n", 3},
      {"DBG_CALL", CodeBuilder().Op(11).U16(400).I32(-8).bytes, "DBG_CALL\t\tf:400, st:-8\n", 7},
      {"PUSH_A", CodeBuilder().Op(12).I32(16).bytes, "PUSH_A\t\tst:16\n", 5},
      {"PUSH_E", CodeBuilder().Op(13).U16(3).bytes, "PUSH_E\t\tidx:3\n", 3},
      {"marked PUSH_E", CodeBuilder().Op(0x8D).U16(3).bytes, "PUSH_E\t\tidx:3\n", 3},
      {"CONS_V", CodeBuilder().Op(14).U16(5).bytes, "CONS_V\t\tf:5\n", 3},
      {"CONS_I", CodeBuilder().Op(15).U16(2).I32(-7).bytes, "CONS_I\t\tf:2, -7\n", 7},
      {"CONS_F", CodeBuilder().Op(16).U16(3).F64(1.5).bytes, "CONS_F\t\tf:3, 1.500000\n", 11},
      {"CONS_S", CodeBuilder().Op(17).U16(4).Text("hi").bytes, "CONS_S\t\tf:4, \"hi\"\n", 6},
      {"empty CONS_S", CodeBuilder().Op(0x91).U16(4).Text("").bytes, "CONS_S\t\tf:4, \"\"\n", 4},
      {"CONS_A", CodeBuilder().Op(18).U16(6).I32(12).bytes, "CONS_A\t\tf:6, st:12\n", 7},
      {"CONS_E", CodeBuilder().Op(19).U16(6).U16(9).bytes, "CONS_E\t\tf:6, idx:9\n", 5},
      {"JUMP", CodeBuilder().Op(20).I32(-12).bytes, "JUMP\t\tcodeoff:-12\n", 5},
      {"JFALSE", CodeBuilder().Op(0x95).U16(8).I32(20).bytes, "JFALSE\t\tf:8, codeoff:20\n", 7},
      {"END", CodeBuilder().Op(22).bytes, "END\n", 1},
      {"SRC_LINE", CodeBuilder().Op(23).I32(42).bytes, "\n\tSRC_LINE - 42\n", 5},
      {"CONS_B true", CodeBuilder().Op(24).U16(9).Op(1).bytes, "CONS_B\t\tf:9, true\n", 4},
      {"CONS_B false", CodeBuilder().Op(24).U16(9).Op(0).bytes, "CONS_B\t\tf:9, false\n", 4},
      {"DEREF", CodeBuilder().Op(26).U16(10).bytes, "DEREF\t\tf:10\n", 3},
      {"NULL_INSTR", CodeBuilder().Op(27).bytes, "NULL_INSTR\n", 1},
      {"ENTERAS", CodeBuilder().Op(28).bytes, "ENTERAS\n", 1},
      {"LEAVEAS", CodeBuilder().Op(0x9D).bytes, "LEAVEAS\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char text[SCRIPT_DISASM_TEXT_SIZE];
    // Trailing code after the instruction must not change anything.
    Bytes code = c.code;
    code.push_back(22);
    EXPECT_EQ(ScriptDisasmInstr(code.data(), static_cast<u32>(code.size()), text, sizeof(text)), c.length);
    EXPECT_STREQ(text, c.text);
  }
}

TEST(ScriptDisasmInstr, KnowsNothingElseAndNeverReadsPastTheCode) {
  struct Case {
    const char* name;
    Bytes code;
  };
  // Two kinds of input must give length 0: opcodes this decoder does not list, and known ones
  // whose operands end early. The cut CALL has 2 of its 3 bytes, the cut DBG_CALL 6 of its 7, and
  // the CONS_S text runs to the end of the code without a terminator.
  const Case cases[] = {
      {"opcode 0", {0, 0, 0}},
      {"opcode 25", {25, 0, 0}},
      {"LATENT CALL", CodeBuilder().Op(30).U16(3).U16(1).bytes},
      {"marked LATENT CALL", CodeBuilder().Op(0x9E).U16(3).U16(1).bytes},
      {"dedicated JFALSE", CodeBuilder().Op(64).U16(0).I32(0).bytes},
      {"dedicated CONS_A", CodeBuilder().Op(68).U16(0).I32(0).bytes},
      {"cut CALL", {10, 1}},
      {"cut DBG_CALL", {11, 1, 0, 0, 0, 0}},
      {"CONS_S without its NUL", {17, 4, 0, 'a', 'b'}},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An exact-size heap copy, so reading one byte too far is caught.
    std::vector<u8> exact(c.code);
    char text[SCRIPT_DISASM_TEXT_SIZE];
    EXPECT_EQ(ScriptDisasmInstr(exact.data(), static_cast<u32>(exact.size()), text, sizeof(text)), 0u);
  }

  // A text that does not fit is cut; the length is still the instruction's.
  const Bytes code = CodeBuilder().Op(17).U16(4).Text("a long text").bytes;
  char small[10];
  // The length is 1 + 2 + 12 = 15, the text's NUL counted. The buffer of 10 holds the nine
  // characters "CONS_S", two tabs and "f", then its own NUL.
  EXPECT_EQ(ScriptDisasmInstr(code.data(), static_cast<u32>(code.size()), small, sizeof(small)), 15u);
  EXPECT_STREQ(small, "CONS_S\t\tf");
}

TEST(ScriptDumpCode, ListsUpToCountInstructionsInsideTheCode) {
  // Instructions start at 0, 5 and 6, and the code ends at 7; the offsets in the cases are chosen
  // from these.
  const Bytes code = CodeBuilder().Op(23).I32(3).Op(27).Op(22).bytes;
  struct Case {
    u32 offset;
    i32 count;
    const char* want;
  };
  // The listing ends at the count or at the end of the code, whichever comes first: from 5 with a
  // count of 9 just two are left. A count of zero or below, or an offset equal to the code size,
  // still prints the header and the total.
  const Case cases[] = {
      {0, 2, "Code at offset 0:\n0: \n\tSRC_LINE - 3\n5: NULL_INSTR\nInstructions dumped: 2.\n"},
      {5, 9, "Code at offset 5:\n5: NULL_INSTR\n6: END\nInstructions dumped: 2.\n"},
      {0, 0, "Code at offset 0:\nInstructions dumped: 0.\n"},
      {0, -1, "Code at offset 0:\nInstructions dumped: 0.\n"},
      {7, 5, "Code at offset 7:\nInstructions dumped: 0.\n"},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so its text holds the output of one dump.
    CTraceCapture capture;
    ScriptDumpCode(code.data(), static_cast<u32>(code.size()), c.offset, c.count);
    EXPECT_EQ(capture.text, c.want) << c.offset << " " << c.count;
  }
}

TEST(ScriptWriteStack, WritesEveryByteInHex) {
  const u8 stack[] = {0x00, 0x1F, 0xAB, 0x07};
  CFileCapture out;
  // The end pointer is exclusive: the fourth byte, 0x07, must not appear. Values are not padded to
  // two digits, so 0x00 prints as "0".
  ScriptWriteStack(stack, stack + 3, out.file);
  EXPECT_EQ(out.Text(), "Stack content:\n0  1f  ab  \n");
  CFileCapture empty;
  ScriptWriteStack(stack, stack, empty.file);
  EXPECT_EQ(empty.Text(), "Stack content:\n\n");
}

TEST(ScriptDisassembleBlock, ListsTheWholeBlock) {
  // The instructions take 5, 6, 5, 7, 1 and 1 bytes, 25 in all, and so start at 0, 5, 11, 16, 23
  // and 24.
  const Bytes code = CodeBuilder()
                         .Op(23).I32(3)
                         .Op(17).U16(330).Text("hi")
                         .Op(30).U16(331).U16(1)
                         .Op(64).U16(0).I32(0)
                         .Op(5)
                         .Op(22)
                         .bytes;
  TScriptBlock* block = MakeBlock(code, 40);
  ASSERT_NE(block, nullptr);
  CFileCapture out;
  ScriptDisassembleBlock(block, out.file);
  ScriptBlockFree(block);
  // Opcodes 30 and 64, for which ScriptDisasmInstr gives 0, are listed here by number and size, so
  // the walk can step over them. Opcode 5 has no known size: the listing ends there and the END at
  // 24 is not shown.
  EXPECT_EQ(out.Text(),
            "Block: result 0, params 0 (0 bytes), stack 40 bytes, code 25 bytes, latent 1\n"
            "0: \n\tSRC_LINE - 3\n"
            "5: CONS_S\t\tf:330, \"hi\"\n"
            "11: <opcode 30, 5 bytes>\n"
            "16: <opcode 64, 7 bytes>\n"
            "Invalid instruction code found:5.\n");
}

TEST(CScriptTrace, KeepsTheNewestEntriesOldestFirst) {
  CScriptTrace trace;
  EXPECT_EQ(trace.GetCount(), 0u);
  // Made-up addresses: the test compares these pointers and never reads through them.
  TScriptBlock* blocks[2] = {reinterpret_cast<TScriptBlock*>(0x1000), reinterpret_cast<TScriptBlock*>(0x2000)};
  for (i32 line = 1; line <= 3; ++line) trace.Record(blocks[line & 1], line);
  ASSERT_EQ(trace.GetCount(), 3u);
  EXPECT_EQ(trace.GetEntry(0).line, 1);
  EXPECT_EQ(trace.GetEntry(0).block, blocks[1]);
  EXPECT_EQ(trace.GetEntry(2).line, 3);

  const i32 total = CScriptTrace::CAPACITY + 5;
  for (i32 line = 4; line <= total; ++line) trace.Record(blocks[0], line);
  ASSERT_EQ(trace.GetCount(), CScriptTrace::CAPACITY);
  EXPECT_EQ(trace.GetEntry(0).line, total - static_cast<i32>(CScriptTrace::CAPACITY) + 1);
  EXPECT_EQ(trace.GetEntry(CScriptTrace::CAPACITY - 1).line, total);
  trace.Clear();
  EXPECT_EQ(trace.GetCount(), 0u);
}

// RecordCycle keeps exactly what the same Record calls one by one keep,
// before and after the ring wraps.
TEST(CScriptTrace, RecordCycleKeepsWhatSingleRecordsKeep) {
  const TScriptBlock* block = reinterpret_cast<const TScriptBlock*>(0x1000);
  // Distinct lines and one null block make a cycle that starts at the wrong entry, or drops a
  // block, visible in the comparison.
  const TScriptTraceEntry cycle[3] = {{block, 7}, {nullptr, 8}, {block, 9}};
  struct Case {
    u32 before;  // single records first
    u32 period;
    u64 repeats;
  };
  // Each case writes before + period * repeats entries: {100, 1, 28} makes 128, {127, 2, 1} makes
  // 129, {5, 3, 1000} makes 3005. Zero repeats must leave the trace as it was.
  const Case cases[] = {{0, 1, 0},   {0, 1, 1},    {3, 2, 5},   {0, 3, 42},  {0, 3, 43},
                        {100, 1, 28}, {100, 3, 29}, {127, 2, 1}, {5, 3, 1000}, {130, 2, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " then " + std::to_string(c.period) + " x " + std::to_string(c.repeats));
    CScriptTrace single;
    CScriptTrace cycled;
    for (u32 k = 0; k < c.before; ++k) {
      single.Record(nullptr, static_cast<i32>(k) + 100);
      cycled.Record(nullptr, static_cast<i32>(k) + 100);
    }
    for (u64 r = 0; r < c.repeats; ++r) {
      for (u32 k = 0; k < c.period; ++k) single.Record(cycle[k].block, cycle[k].line);
    }
    cycled.RecordCycle(cycle, c.period, c.repeats);
    // An assertion rather than an expectation, since the loop below uses one trace's count to
    // index both.
    ASSERT_EQ(cycled.GetCount(), single.GetCount());
    for (u32 i = 0; i < single.GetCount(); ++i) {
      EXPECT_EQ(cycled.GetEntry(i).line, single.GetEntry(i).line) << i;
      EXPECT_EQ(cycled.GetEntry(i).block, single.GetEntry(i).block) << i;
    }
    // Both go on alike.
    single.Record(block, 1);
    cycled.Record(block, 1);
    EXPECT_EQ(cycled.GetEntry(cycled.GetCount() - 1).line, 1);
    // The oldest entry is compared too: it shows that the extra record pushed out the same slot in
    // both traces.
    EXPECT_EQ(cycled.GetEntry(0).line, single.GetEntry(0).line);
  }
}

// RecordTwo keeps what two Record calls keep from every position, the
// ring's last slot and the lap after it included.
TEST(CScriptTrace, RecordTwoKeepsWhatTwoRecordsKeep) {
  const TScriptBlock* block = reinterpret_cast<const TScriptBlock*>(0x1000);
  constexpr u64 CAP = CScriptTrace::CAPACITY;
  for (u64 start = 0; start < 2 * CAP + 2; ++start) {
    SCOPED_TRACE(start);
    CScriptTrace single;
    CScriptTrace paired;
    // Fills every slot first, because SetPosition makes the trace count slots that no Record call
    // has written.
    for (u64 k = 0; k < CAP; ++k) {
      single.Put(k, {nullptr, -1});
      paired.Put(k, {nullptr, -1});
    }
    single.SetPosition(start);
    paired.SetPosition(start);
    single.Record(block, 5);
    single.Record(block, 6);
    paired.RecordTwo(block, 5, 6);
    ASSERT_EQ(paired.GetPosition(), single.GetPosition());
    for (u64 k = 0; k < CAP; ++k) {
      // After two records the count is at least 2, so the modulo never divides by zero, and it
      // keeps the index valid while the ring is not yet full; the first entries are then simply
      // compared more than once.
      EXPECT_EQ(paired.GetEntry(static_cast<u32>(k % paired.GetCount())).line,
                single.GetEntry(static_cast<u32>(k % single.GetCount())).line);
    }
    // Both go on alike.
    single.Record(block, 7);
    paired.Record(block, 7);
    EXPECT_EQ(paired.GetEntry(paired.GetCount() - 3).line, 5);
    EXPECT_EQ(paired.GetEntry(paired.GetCount() - 2).line, 6);
    EXPECT_EQ(paired.GetEntry(paired.GetCount() - 1).line, 7);
    EXPECT_EQ(paired.GetPosition(), start + 3);
  }
}

// Record, Put and the position agree wherever the position was set: a
// line recorded at position p lands where Put(p) writes, the count and the
// position go on from p, and the ring wraps at every multiple of CAPACITY.
TEST(CScriptTrace, RecordsWhereThePositionWasSet) {
  const TScriptBlock* block = reinterpret_cast<const TScriptBlock*>(0x1000);
  constexpr u64 CAP = CScriptTrace::CAPACITY;
  // Starts of CAP - 2 and CAP - 1 make the three records cross the ring's end; the start above
  // 2^40 needs a position that is kept in 64 bits.
  for (const u64 start : {u64{0}, u64{1}, CAP - 2, CAP - 1, CAP, CAP + 1, 5 * CAP - 1, (u64{1} << 40) + 3}) {
    SCOPED_TRACE(start);
    CScriptTrace trace;
    // Slots Record does not write keep these.
    for (u64 k = 0; k < CAP; ++k) trace.Put(k, {nullptr, -1});
    trace.SetPosition(start);
    EXPECT_EQ(trace.GetPosition(), start);
    // Across the ring's end for the starts just below it.
    for (i32 line = 1; line <= 3; ++line) trace.Record(block, line);
    EXPECT_EQ(trace.GetPosition(), start + 3);
    // The minimum is taken in 64 bits before the cast. For the largest start, 2^40 + 6 cut to 32
    // bits first would give 6 instead of CAP.
    const u32 count = static_cast<u32>(std::min<u64>(start + 3, CAP));
    ASSERT_EQ(trace.GetCount(), count);
    for (i32 line = 1; line <= 3; ++line) {
      const TScriptTraceEntry& entry = trace.GetEntry(count - 4 + static_cast<u32>(line));
      EXPECT_EQ(entry.line, line);
      EXPECT_EQ(entry.block, block);
    }
    // The slot before the first line recorded is as Put left it.
    if (count > 3) {
      // With start 0 the three lines are all the trace counts, so there is no earlier entry; with
      // start 1 the count is 4 and entry 0 is the filler in slot 0.
      EXPECT_EQ(trace.GetEntry(count - 4).line, -1);
    }
    // Put at the next position writes the slot the next Record would.
    trace.Put(trace.GetPosition(), {block, 77});
    trace.SetPosition(trace.GetPosition() + 1);
    trace.Record(block, 78);
    EXPECT_EQ(trace.GetEntry(trace.GetCount() - 2).line, 77);
    EXPECT_EQ(trace.GetEntry(trace.GetCount() - 1).line, 78);
    EXPECT_EQ(trace.GetPosition(), start + 5);
  }
}

class ScriptTraceFile : public FileSystemTest {
 protected:
  TempDir dir;
};

TEST_F(ScriptTraceFile, FormatsTheLineOfTheScriptFile) {
  dir.Write("s.vs", "first\r\nsec\tond\n\rthird\n\nfifth");
  const std::string path = dir / "s.vs";
  struct Case {
    i32 line;
    const char* text;
  };
  // The number is padded to a width of three and grows beyond it, as -3 and 1000 show. An empty
  // line that exists gives empty text, unlike a line number outside the file.
  const Case cases[] = {
      {1, "(  1): first"},   {2, "(  2): sec  ond"}, {3, "(  3): third"},  // LF CR is one end
      {4, "(  4): "},        {5, "(  5): fifth"},    {6, "(  6): <can't find line ?!?>"},
      {0, "(  0): <can't find line ?!?>"},           {-3, "( -3): <can't find line ?!?>"},
      {1000, "(1000): <can't find line ?!?>"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScriptTraceFormatLine(path.c_str(), c.line), path + c.text) << c.line;

  EXPECT_STREQ(ScriptTraceFormatLine(nullptr, 3), "<ID is NULL>");
  const std::string missing = dir / "missing.vs";
  EXPECT_EQ(ScriptTraceFormatLine(missing.c_str(), 2), missing + "(  2): <cannot open file>");

  // A final line end adds no line.
  dir.Write("t.vs", "a\n");
  EXPECT_EQ(ScriptTraceFormatLine((dir / "t.vs").c_str(), 2), dir / "t.vs" + "(  2): <can't find line ?!?>");
}

TEST_F(ScriptTraceFile, ReadsAcrossChunksAndCutsLongLines) {
  // A CR LF pair split by the read chunk boundary is still one line end.
  std::string text(CScriptTrace::READ_CHUNK_SIZE - 1, 'x');
  text += "\r\nsecond\n";
  text += std::string(3 * CScriptTrace::LINE_TEXT_SIZE, 'y');
  dir.Write("long.vs", text);
  const std::string path = dir / "long.vs";
  EXPECT_EQ(ScriptTraceFormatLine(path.c_str(), 2), path + "(  2): second");
  const std::string third = ScriptTraceFormatLine(path.c_str(), 3);
  // The path and line number share the buffer with the text, and one byte goes to the NUL, so the
  // cut result has exactly LINE_TEXT_SIZE - 1 characters.
  EXPECT_EQ(third.size(), CScriptTrace::LINE_TEXT_SIZE - 1);
  // The 7 is the length of "(  3): ", so the comparison covers the whole prefix and none of the
  // line's text.
  EXPECT_EQ(third.substr(0, path.size() + 7), path + "(  3): ");
  EXPECT_EQ(third.back(), 'y');
}

// Print callback: the context is the std::string to extend. It appends, so a report delivered in
// several pieces is joined in order.
void AppendTo(const char* text, void* context) { *static_cast<std::string*>(context) += text; }

using ScriptTraceRun = script_test::ScriptThreadTest;

TEST_F(ScriptTraceRun, EmptyTraceGivesTheHeaderWithZero) {
  g_ScriptTrace.Clear();
  std::string report;
  // Asks for 100 lines, but the header names how many are really shown.
  ScriptTracePrint(100, &AppendTo, &report);
  EXPECT_EQ(report, "\r\n--- [ Last 0 script lines executed] ---\r\n");
}

TEST_F(ScriptTraceRun, RunningScriptsRecordTheirLinesForTheCrashReport) {
  const std::string path = dir / "Scripts/count.vs";
  dir.Write("Scripts/count.vs", "// void\r\nint i;\r\nfor (i = 0; i < 2; i += 1)\r\n\tWrite(i);\r\n");
  ASSERT_EQ(g_ScriptRegistry->LoadFile(path.c_str(), path.c_str(), "void", false), nullptr);
  // Cleared after loading and just before the run, so the entries counted below come from this
  // run.
  g_ScriptTrace.Clear();
  ASSERT_EQ(g_ScriptRegistry->Run(path.c_str()), nullptr);
  ASSERT_GE(g_ScriptTrace.GetCount(), 2u);
  const TScriptTraceEntry& last = g_ScriptTrace.GetEntry(g_ScriptTrace.GetCount() - 1);
  EXPECT_EQ(last.block, g_ScriptRegistry->Find(path.c_str())->block);

  // Two lines shown: the newest two entries, oldest first; blocks the
  // registry does not hold have no name.
  g_ScriptTrace.Record(nullptr, 9);
  std::string report;
  // The trace now holds at least three entries, so a limit of 2 really has to drop older ones.
  ScriptTracePrint(2, &AppendTo, &report);
  const std::string expected = "\r\n--- [ Last 2 script lines executed] ---\r\n" +
                               std::string(ScriptTraceFormatLine(path.c_str(), last.line)) + "\r\n" +
                               "<ID is NULL>\r\n";
  EXPECT_EQ(report, expected);
  // The expected text is built with the same formatting function, so this makes sure it names the
  // script file and is not one of the fallback texts on both sides.
  EXPECT_NE(expected.find("count.vs("), std::string::npos);
  g_ScriptTrace.Clear();
}

TEST_F(ScriptTraceRun, DumpCodeListsFromItsOwnCallAndStopsAtALatentCall) {
  const CScriptTables& tables = g_ScriptVM.GetTables();
  // Takes the first function of that name and gives the slot number that a call instruction
  // carries. The name must exist, as the lookup result is dereferenced unchecked.
  auto slotOf = [&](const char* name) { return tables.functions[tables.FunctionsNamed(name)->front()].slot; };
  const u16 dumpCode = slotOf("DumpCode");
  const u16 sleep = slotOf("Sleep");
  // Offsets are 0, 5, 12, 19 and 24. The literal 5 is the count passed to DumpCode, which lists
  // from its own call at 12.
  const Bytes code = CodeBuilder()
                         .Op(OP_SRC_LINE).I32(7)
                         .Op(OP_CONS_I).U16(tables.intLiteral.slot).I32(5)
                         .Op(OP_DBG_CALL).U16(dumpCode).I32(-4)
                         .Op(OP_LATENT_CALL).U16(sleep).U16(1)
                         .Op(OP_END)
                         .bytes;
  TScriptBlock* block = MakeBlock(code, 32);
  ASSERT_NE(block, nullptr);
  g_ScriptTrace.Clear();
  CTraceCapture capture;
  {
    // Scoped so that the interpreter is gone before its block is freed.
    CInterpreter interpreter(g_ScriptVM, block, {});
    i32 sleepOut = 0;
    // Three instructions: the listing runs before the latent call does.
    interpreter.Run(3, &sleepOut, nullptr);
    // The budget is used up by the line, the literal and the DumpCode call, so neither Sleep nor
    // END has run.
    EXPECT_EQ(interpreter.GetEndState(), SCRIPT_RUNNING);
  }
  ScriptBlockFree(block);
  // Five instructions were asked for but one is counted: the listing meets opcode 30 at 19 and
  // reports it as invalid instead of going on to END.
  EXPECT_EQ(capture.text, "Code at offset 12:\n12: DBG_CALL\t\tf:" + std::to_string(dumpCode) +
                              ", st:-4\nInstructions dumped: 1.\nInvalid instruction code found:30.\n");
  ASSERT_EQ(g_ScriptTrace.GetCount(), 1u);
  EXPECT_EQ(g_ScriptTrace.GetEntry(0).line, 7);
  g_ScriptTrace.Clear();
}

TEST_F(ScriptTraceRun, DumpStackPrintsTheRunningStack) {
  i32 size = 0;
  TScriptBlock* block = ScriptCompile("DumpStack;", "void, int n", &size);
  // A failed assertion leaves the test at once, so it stands before stdout is redirected.
  ASSERT_NE(block, nullptr);
  testing::internal::CaptureStdout();
  {
    // The parameter is all the stack holds. Its bytes lie low to high, so 0x0102A0FF prints as ff,
    // a0, 2, 1.
    const TScriptArg args[] = {TScriptArg::Int(0x0102A0FF)};
    CInterpreter interpreter(g_ScriptVM, block, args);
    interpreter.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
    EXPECT_EQ(interpreter.GetEndState(), SCRIPT_FINISHED);
  }
  // Hands text still buffered in stdout to the redirected stream before the capture is read.
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stack content:\nff  a0  2  1  \n");
  ScriptBlockFree(block);
}

}  // namespace
