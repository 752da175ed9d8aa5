/*
 * Turns script text into a list of readable strings that tests can compare. Each test gets a
 * freshly started global VM, shut down again afterwards. Compile runs the text through that VM's
 * compiler and verifies any block it yields; Listing then walks the block's code and hands each
 * instruction to Describe. Slot names are looked up in the running VM, so a block has to be listed
 * before TearDown.
 */
#pragma once

// The VM with the compiler and the built-ins, plus helpers that compile a
// text and list its code by instruction and handler name.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/TScriptBlock.h"

namespace compiler_test {

// One compile: the block (owned) or the last message with its position.
struct TCompiled {
  TScriptBlock* block = nullptr;
  u32 size = 0;
  std::string message;  // without the position prefix
  u32 line = 0;
  u32 column = 0;

  TCompiled() = default;
  TCompiled(const TCompiled&) = delete;
  TCompiled& operator=(const TCompiled&) = delete;
  // Starts from the default members, so the swap leaves the source with a null block and only one
  // object owns the real one.
  TCompiled(TCompiled&& other) noexcept { *this = std::move(other); }
  TCompiled& operator=(TCompiled&& other) noexcept {
    // Swapping hands this object's old block to the source, whose destructor then frees it.
    std::swap(block, other.block);
    size = other.size;
    message = other.message;
    line = other.line;
    column = other.column;
    return *this;
  }
  ~TCompiled() { ScriptBlockFree(block); }
};

class ScriptCompilerTest : public ::testing::Test {
 protected:
  void SetUp() override { StartVM(nullptr, 0); }
  void TearDown() override { g_ScriptVM.Shutdown(); }

  void StartVM(const TScriptRegistrar* registrars, u32 count) {
    HandleTableReset();
    // The factory is registered before Init, and Compiler() relies on this setup having run.
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    ASSERT_EQ(g_ScriptVM.Init(registrars, count, nullptr), nullptr);
  }

  static CScriptCompiler& Compiler() { return *CScriptCompiler::From(g_ScriptVM); }

  static TCompiled Compile(const char* signature, const std::string& text) {
    TCompiled out;
    // The lexer borrows the characters, so text must outlive it; the caller's string does.
    CScriptLexer lexer(text.c_str(), CScriptLexer::EOwnership::BORROWED, 2);
    out.block = Compiler().CompileWithSignature(lexer, out.size, nullptr, signature);
    out.message = Compiler().GetMessageText();
    // Read on success too, where it is simply the place the lexer stopped.
    lexer.GetPosition(out.line, out.column);
    if (out.block) {
      EXPECT_EQ(ScriptVerifyBlock(g_ScriptVM, out.block, out.size), nullptr) << text;
    }
    return out;
  }

  // The code as one line per instruction: the opcode's name, then the
  // handler's display name and the other operands.
  static std::vector<std::string> Listing(const TScriptBlock* block) {
    std::vector<std::string> lines;
    const TScriptBlockHeader header = ScriptBlockReadHeader(block);
    const u8* code = ScriptBlockCode(block);
    for (u32 at = 0; at < header.codeSize;) {
      const u32 length = ScriptInstrLength(code + at, header.codeSize - at);
      // A zero length would never advance the offset, so the walk ends here with "?" as the last
      // entry.
      if (!length) {
        lines.push_back("?");
        break;
      }
      lines.push_back(Describe(code + at));
      at += length;
    }
    return lines;
  }

  static std::vector<std::string> ListingOf(const char* signature, const std::string& text) {
    TCompiled c = Compile(signature, text);
    // A failed compile is recorded with its message and yields an empty list; the strings returned
    // don't depend on the block, which is freed on return.
    EXPECT_NE(c.block, nullptr) << c.message;
    return c.block ? Listing(c.block) : std::vector<std::string>{};
  }

  static std::string Describe(const u8* at) {
    auto slot = [&] {
      u16 f;
      // Operands follow the one-byte opcode unaligned, so they are copied out rather than read
      // through a cast pointer.
      std::memcpy(&f, at + 1, 2);
      return std::string(g_ScriptVM.GetSlotName(f));
    };
    auto i32At = [&](u32 offset) {
      i32 v;
      std::memcpy(&v, at + offset, 4);
      return std::to_string(v);
    };
    // The top bit is ignored when choosing the case, but the default case prints the whole byte:
    // an unlisted 0x7E gives "op 126", and 0xFE gives "op 254".
    switch (at[0] & 0x7F) {
      case OP_CALL:
        return "CALL " + slot();
      case OP_DBG_CALL:
        return "DBG_CALL " + slot() + " " + i32At(3);
      case OP_PUSH_A:
        return "PUSH_A @" + i32At(1);
      case OP_CONS_V:
        return "CONS_V " + slot();
      case OP_CONS_I:
        return "CONS_I " + i32At(3);
      case OP_CONS_F: {
        double d;
        std::memcpy(&d, at + 3, 8);
        char text[32];
        // %g keeps six significant digits, so 1234567.0 lists as 1.23457e+06.
        std::snprintf(text, sizeof(text), "CONS_F %g", d);
        return text;
      }
      case OP_CONS_S:
        return "CONS_S '" + std::string(reinterpret_cast<const char*>(at + 3)) + "'";
      case OP_CONS_A:
        return "CONS_A " + slot() + " @" + i32At(3);
      case OP_JUMP:
        return "JUMP " + i32At(1);
      case OP_JFALSE:
        return "JFALSE " + slot() + " " + i32At(3);
      case OP_END:
        return "END";
      case OP_SRC_LINE:
        return "SRC_LINE " + i32At(1);
      case OP_CONS_B:
        return std::string("CONS_B ") + (at[3] ? "1" : "0");
      case OP_DEREF:
        return "DEREF " + slot();
      case OP_ENTERAS:
        return "ENTERAS";
      case OP_LEAVEAS:
        return "LEAVEAS";
      case OP_LATENT_CALL:
        return "LATENT_CALL " + slot();
      default:
        return "op " + std::to_string(at[0]);
    }
  }
};

}  // namespace compiler_test
