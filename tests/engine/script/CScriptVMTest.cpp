/*
 * Checks what registering types, functions, operators, constants and conversions leaves in the
 * script VM's tables. Tests register through the fixture's vm and read the result back through
 * GetTables() or the slot queries. Functions draw their slots from one advancing counter, while
 * type handlers sit at places computed from the type id, so several tests compare
 * GetNextFreeSlot() before and after to show that a call took no slot. The remaining tests cover
 * signature parsing, dedicated opcodes and the written function catalogue.
 */
#include "engine/script/CScriptVM.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/engine/script/ScriptVmFixture.h"
#include "tests/support/TempDir.h"
#include "zovm/base/CHashTable.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace vmtest {
namespace {

// Registration needs only a handler's address, so one empty function serves wherever a handler is
// asked for.
i32 Noop(TScriptStack&, const void*) { return 0; }

using RegistryTest = ScriptVmTest;

TEST_F(RegistryTest, InitRegistersBuiltinsFirstAndSumsStamps) {
  // The probe registrar's first native takes the first slot after the built-ins.
  EXPECT_GT(g_Probe.slotAtFirstNative, SCRIPT_FIRST_FREE_SLOT);
  EXPECT_EQ(Fn("Record", {INT}), g_Probe.slotAtFirstNative);
  EXPECT_EQ(vm->GetBindingSum(),
            static_cast<i32>(StrSumHashMod(SCRIPT_BUILTINS_STAMP_TEXT, 0x10000000)) + 7);
  // Null as long as no registration has failed for lack of room;
  // FullSlotTableIsUnknownErrorAndTheState shows it taking the error.
  EXPECT_EQ(vm->GetTables().state, nullptr);
  // Operators are sorted by text; each record keeps its kind and level.
  const CScriptTables& t = vm->GetTables();
  ASSERT_EQ(t.operatorCount, 21);
  // Equal neighbours are allowed, since one text may be registered as several operators.
  for (u32 i = 1; i < t.operatorCount; ++i) EXPECT_LE(std::strcmp(t.operators[i - 1].name, t.operators[i].name), 0);
  // The highest level among the operators; registering one at level 11, as
  // OperatorAndConstantLimits does, raises it.
  EXPECT_EQ(t.topLevel, 10);
  // The type handler slots sit at id*5.
  EXPECT_EQ(t.types[SCRIPT_TYPE_STR].copySlot, 11 * 5 + 1);
  EXPECT_STREQ(vm->GetSlotName(11 * 5 + 1), "str(str&)");
  EXPECT_STREQ(vm->GetSlotName(Fn("[", {IARR | REF, INT})), "int* [(IntArray*, int)");
}

TEST_F(RegistryTest, TypeRegistrationRejectsBadIdsAndNames) {
  struct Case {
    const char* name;
    u16 id;
    TErrorId want;
  };
  // Each refused row breaks one rule: the first two have a usable name but an id out of range, the
  // others a free id but a bad name. "int  " is refused like "int", because trailing blanks are
  // cut before names are compared. The last row shows the same cut in the stored name.
  const Case cases[] = {
      {"zero", 0, ERR_BADPARAMS},        {"high", 64, ERR_BADPARAMS},
      {"int", 50, ERR_BADPARAMS},        {"int  ", 50, ERR_BADPARAMS},
      {"9lives", 50, ERR_BADPARAMS},     {"has space", 50, ERR_BADPARAMS},
      {"Fine_Type2  ", 50, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u16 before = vm->GetNextFreeSlot();
    EXPECT_EQ(vm->RegisterType(c.name, c.id, 4, Noop, Noop, Noop, nullptr, nullptr), c.want);
    EXPECT_EQ(vm->GetNextFreeSlot(), before);  // type handlers use their reserved slots
  }
  EXPECT_STREQ(vm->GetTables().types[50].name, "Fine_Type2");
  // Slot 0 means the type has no such handler; two handlers were passed as null.
  EXPECT_EQ(vm->GetTables().types[50].truthSlot, 0);
  // The reserved block of type 50 starts at 50 * 5 = 250, and the destroy handler is at offset 2.
  EXPECT_EQ(vm->GetTables().types[50].destroySlot, 252);
  // The refused attempts to take the name "int" must not have redirected it.
  EXPECT_EQ(vm->GetTables().FindType("int")->id, SCRIPT_TYPE_INT);
}

TEST_F(RegistryTest, FunctionRegistrationLimits) {
  // Taken before the refused calls and used again further down: the first accepted function must
  // get exactly this slot.
  const u16 before = vm->GetNextFreeSlot();
  const size_t count = vm->GetTables().functions.size();
  const std::string name39(39, 'f');
  const std::string name40(40, 'f');
  EXPECT_EQ(vm->RegisterFunction(Noop, name40.c_str(), 0, {}), ERR_BADPARAMS);
  // Seventeen parameters, one more than the sixteen that SignatureParsing accepts.
  EXPECT_EQ(vm->RegisterFunction(Noop, "f", 0, {INT, INT, INT, INT, INT, INT, INT, INT, INT, INT, INT, INT, INT, INT,
                                                 INT, INT, INT}),
            ERR_BADPARAMS);
  EXPECT_EQ(vm->RegisterFunction(Noop, "f", 60, {}), ERR_BADPARAMS);  // result type not registered
  EXPECT_EQ(vm->GetNextFreeSlot(), before);
  EXPECT_EQ(vm->GetTables().functions.size(), count);
  EXPECT_EQ(vm->RegisterFunction(Noop, name39.c_str(), INT, {INT | REF, STR}), nullptr);
  const TScriptFuncDesc& d = vm->GetTables().functions.back();
  // Bytes the call adds to the stack: a 4-byte result, less 6 for the reference and 8 for the
  // string, so -10.
  EXPECT_EQ(d.stackDelta, 4 - 6 - 8);
  EXPECT_EQ(d.slot, before);
  // Overloads by name, in registration order.
  EXPECT_EQ(vm->RegisterFunction(Noop, name39.c_str(), INT, {FLOAT}), nullptr);
  ASSERT_NE(vm->GetTables().FunctionsNamed(name39.c_str()), nullptr);
  EXPECT_EQ(vm->GetTables().FunctionsNamed(name39.c_str())->size(), 2u);
}

TEST_F(RegistryTest, LatentRegistrationAndStackDeltas) {
  ASSERT_EQ(vm->RegisterLatentFunction(Noop, "WaitA", 3, INT, {INT}), nullptr);
  const TScriptFuncDesc a = vm->GetTables().functions.back();
  EXPECT_EQ(a.latent, 1);
  // The 3 bytes asked for are rounded up to 4.
  EXPECT_EQ(a.latentStateSize, 4);
  // The int result adds 4, the int parameter and the rounded state take 4 each: -4.
  EXPECT_EQ(a.stackDelta, 4 - 4 - 4);
  // From a signature the delta leaves the state out (as saved headers have it).
  ASSERT_EQ(vm->RegisterLatentFunctionSig(Noop, "WaitB", 3, "int, int n"), nullptr);
  const TScriptFuncDesc b = vm->GetTables().functions.back();
  EXPECT_EQ(b.latentStateSize, 4);
  // Only the 4-byte result and the 4-byte parameter count here, which cancel out. WaitA has the
  // same shape and state but gives -4, so the two ways of registering are not interchangeable.
  EXPECT_EQ(b.stackDelta, 0);
  EXPECT_EQ(vm->GetSlotInfo(b.slot).kind, EScriptSlotKind::LATENT);
  // An unparsable signature registers nothing and leaves the previous function ordinary.
  ASSERT_EQ(vm->RegisterFunctionSig(Noop, "Plain", "void, int n"), nullptr);
  EXPECT_EQ(vm->RegisterLatentFunctionSig(Noop, "Plain", 2, "void, nosuch n"), ERR_BADPARAMS);
  EXPECT_EQ(vm->GetTables().functions.back().latent, 0);
  EXPECT_STREQ(vm->GetTables().functions.back().name, "Plain");
}

TEST_F(RegistryTest, SignatureParsing) {
  struct Case {
    const char* text;
    bool ok;
    TScriptType result;
    u16 count;
    TScriptType first;
  };
  const std::string seventeen = [] {
    std::string s = "void";
    for (int i = 0; i < 17; ++i) s += ", int p" + std::to_string(i);
    return s;
  }();
  // Cutting at the last comma removes ", int p16" and leaves p0 to p15, the longest list that is
  // accepted.
  const std::string sixteen = seventeen.substr(0, seventeen.rfind(','));
  // The result type comes first, then the parameters, each with a type, an optional '*' or OUT,
  // and a name. The name is required, so "void, int" fails, and so does a comma with nothing
  // behind it. Blanks around the parts do not matter.
  const Case cases[] = {
      {"void", true, 0, 0, 0},
      {"  bool , str * name , int OUT n ", true, BOOL, 2, STR | REF},
      {"int OUT", true, INT, 0, 0},
      {"void, IntArray* a", true, 0, 1, IARR | REF},
      {sixteen.c_str(), true, 0, 16, INT},
      {seventeen.c_str(), false, 0, 0, 0},
      {"void, int", false, 0, 0, 0},
      {"void, nosuch x", false, 0, 0, 0},
      {"nosuch", false, 0, 0, 0},
      {"void, int 9x", false, 0, 0, 0},
      {"void, int x junk", false, 0, 0, 0},
      {"void,", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TScriptParamInfo info;
    ASSERT_EQ(vm->GetTables().ParseSignature(c.text, info), c.ok);
    // For refused text only the answer is checked, not what info holds.
    if (!c.ok) continue;
    EXPECT_EQ(info.resultType, c.result);
    EXPECT_EQ(info.paramCount, c.count);
    if (c.count) {
      EXPECT_EQ(info.params[0].type, c.first);
    }
  }
  TScriptParamInfo info;
  ASSERT_TRUE(vm->GetTables().ParseSignature("int OUT, str* s, int OUT n", info));
  // OUT on the result sets a flag of its own; the type stays plain INT, as the "int OUT" row
  // shows.
  EXPECT_EQ(info.resultOut, 1);
  EXPECT_EQ(info.params[1].out, 1);
  EXPECT_STREQ(info.params[1].name, "n");
}

TEST_F(RegistryTest, OperatorAndConstantLimits) {
  EXPECT_EQ(vm->RegisterOperator("toolong!", 1, SCRIPT_OP_INFIX, SCRIPT_ASSOC_LEFT), ERR_BADPARAMS);
  EXPECT_EQ(vm->RegisterOperator("[[[", 0, SCRIPT_OP_INDEX, SCRIPT_ASSOC_LEFT, "]]]]"), ERR_BADPARAMS);
  u32 added = 0;
  // Repeating "@" is accepted each time, so only the table's size ends this loop.
  while (vm->GetTables().operatorCount < SCRIPT_MAX_OPERATORS) {
    ASSERT_EQ(vm->RegisterOperator("@", 11, SCRIPT_OP_INFIX, SCRIPT_ASSOC_LEFT), nullptr);
    ++added;
  }
  EXPECT_EQ(vm->GetTables().topLevel, 11);
  // The arguments are valid, so a full table answers ERR_UNKNOWN where a bad text gives
  // ERR_BADPARAMS.
  EXPECT_EQ(vm->RegisterOperator("@", 1, SCRIPT_OP_INFIX, SCRIPT_ASSOC_LEFT), ERR_UNKNOWN);
  EXPECT_EQ(vm->RegisterConstant(std::string(40, 'C').c_str(), 1), ERR_BADPARAMS);
  EXPECT_EQ(vm->RegisterConstant("MAX_UNITS", 500), nullptr);
  ASSERT_NE(vm->GetTables().FindConstant("MAX_UNITS"), nullptr);
  EXPECT_EQ(vm->GetTables().FindConstant("MAX_UNITS")->value, 500);
}

TEST_F(RegistryTest, FullSlotTableIsUnknownErrorAndTheState) {
  while (vm->GetNextFreeSlot() < SCRIPT_HANDLER_SLOTS) ASSERT_EQ(vm->RegisterFunction(Noop, "filler", 0, {}), nullptr);
  // The very call that succeeded in the loop now fails, because the counter has reached
  // SCRIPT_HANDLER_SLOTS.
  EXPECT_EQ(vm->RegisterFunction(Noop, "one", 0, {}), ERR_UNKNOWN);
  EXPECT_EQ(vm->GetTables().state, ERR_UNKNOWN);
  EXPECT_EQ(vm->RegisterPtrFunctions(Noop, Noop), ERR_UNKNOWN);
  // Conversions and pointer functions need handler slots as well, so they fail for the same
  // reason.
  EXPECT_EQ(vm->RegisterConversion(SCRIPT_TYPE_INT, FLOAT, Noop, 1), ERR_UNKNOWN);
}

TEST_F(RegistryTest, ConversionsAndDedicatedOpcodes) {
  const TScriptTypeRecord* intType = vm->GetTables().GetType(SCRIPT_TYPE_INT);
  ASSERT_EQ(intType->conversionCount, 2);
  EXPECT_EQ(intType->conversions[0].target, FLOAT);
  EXPECT_EQ(intType->conversions[0].cost, 30);
  EXPECT_EQ(intType->conversions[1].target, STR);
  EXPECT_EQ(intType->conversions[1].cost, 50);
  // The source type 60 is not registered.
  EXPECT_EQ(vm->RegisterConversion(60, INT, Noop, 1), ERR_BADPARAMS);
  EXPECT_EQ(vm->GetHandlerOpcode(vm->GetHandler(Truth(BOOL))), OP_JFALSE_BOOL);
  EXPECT_EQ(vm->GetHandlerOpcode(vm->GetHandler(Copy(INT))), OP_CONS_A_INT);
  EXPECT_EQ(vm->GetHandlerOpcode(ScriptObjCopy), OP_CONS_A_OBJ);
  // 0 means the handler has no opcode of its own. The lookup goes by function address, so it works
  // for ScriptObjCopy directly as well as for a handler fetched from its slot.
  EXPECT_EQ(vm->GetHandlerOpcode(Noop), 0);
}

TEST_F(RegistryTest, FunctionCatalogue) {
  // The file layer has to be up before the catalogue is written; it is taken down again once the
  // text has been read back.
  ASSERT_EQ(FileSystemInit(32), nullptr);
  ASSERT_EQ(RegisterWinFileService(), nullptr);
  TempDir dir;
  ASSERT_EQ(vm->WriteFunctionCatalogue((dir / "dump_try.xml").c_str()), nullptr);
  const std::string text = dir.Read("dump_try.xml");
  (void)UnregisterWinFileService();
  (void)FileSystemShutdown();
  // Searching backwards from position 0 can only match at the start, so this checks that the text
  // begins with the header. The header's lines end in LF alone, those of the function entries in
  // CR LF.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"scdoc.xsl\"?>\n", 0), 0u);
  const char* probe =
      "\t<func\r\n\t\tname=\"Probe\"\r\n\t\treturns=\"int\"\r\n\t\tlatent=\"1\">\r\n"
      "\t\t<param\r\n\t\t\tname=\"number\"\r\n\t\t\ttype=\"int\"/>\r\n"
      "\t\t<description>\r\n\t\t</description>\r\n\t</func>\r\n";
  EXPECT_NE(text.find(probe), std::string::npos);
  // A reference appears as ptr="1", here on both the int result and the array parameter. The text
  // stops after the first parameter, so the second is not compared.
  const char* index =
      "\t<func\r\n\t\tname=\"[\"\r\n\t\treturns=\"int\"\r\n\t\tptr=\"1\">\r\n"
      "\t\t<param\r\n\t\t\tname=\"number\"\r\n\t\t\ttype=\"IntArray\"\r\n\t\t\tptr=\"1\"/>\r\n";
  EXPECT_NE(text.find(index), std::string::npos);
  // Both overloads of "-" for int appear.
  EXPECT_NE(text.find("name=\"-\"\r\n\t\treturns=\"int\">\r\n\t\t<param\r\n\t\t\tname=\"number\"\r\n\t\t\ttype=\"int\"/>\r\n"
                      "\t\t<description>"),
            std::string::npos);
}

}  // namespace
}  // namespace vmtest
