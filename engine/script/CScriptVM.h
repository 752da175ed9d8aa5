#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/script/ScriptValues.h"
#include "zovm/base/CObject.h"

class CFile;
class CScriptVM;
struct TScriptBlock;

ZV_ERROR_WORD(ERR_NOINIT, "NOINIT");
ZV_ERROR_WORD(ERR_BADKEYVAL, "BADKEYVAL");

inline constexpr u32 SCRIPT_HANDLER_SLOTS = 4096;
// Slots 0..319 hold the type handlers, five per type id.
inline constexpr u16 SCRIPT_FIRST_FREE_SLOT = 320;
inline constexpr u32 SCRIPT_TYPE_TABLE_SIZE = 256;
inline constexpr u32 SCRIPT_NAME_SIZE = 40;  // 39 characters and a NUL
inline constexpr u32 SCRIPT_MAX_ARGS = 16;
inline constexpr u32 SCRIPT_MAX_CONVERSIONS = 16;
inline constexpr u32 SCRIPT_MAX_OPERATORS = 40;

// Type handler slot of type id t: t*5 + one of these.
enum EScriptTypeSlot : u16 {
  SCRIPT_SLOT_CONSTRUCT = 0,
  SCRIPT_SLOT_COPY = 1,
  SCRIPT_SLOT_DESTROY = 2,
  SCRIPT_SLOT_TRUTH = 3,
  SCRIPT_SLOT_PERSIST = 4,
};
inline constexpr u16 ScriptTypeSlot(u16 typeId, EScriptTypeSlot which) { return static_cast<u16>(typeId * 5 + which); }

// What a handler slot holds; the block verifier accepts a slot in an
// instruction only when its kind fits the instruction.
enum class EScriptSlotKind : u8 {
  FREE,
  CONSTRUCT,
  COPY,
  DESTROY,
  TRUTH,
  PERSIST,
  CONVERSION,
  CONST_INT,
  CONST_FLOAT,
  CONST_STR,
  CONST_BOOL,
  PTR_COPY,  // ptr(): copies a 6-byte reference variable
  PTR_DROP,  // ~ptr(): drops a 6-byte reference
  NATIVE,
  LATENT,
};

// Per slot: its kind, the bytes its handler pops and pushes at most (latent:
// arguments plus state), and the type (type handlers, conversion target,
// copy size) or function index it belongs to.
struct TScriptSlotInfo {
  EScriptSlotKind kind = EScriptSlotKind::FREE;
  u16 typeId = 0;
  u32 pop = 0;
  u32 push = 0;
  i32 funcIndex = -1;
  // Copy handlers: the bytes read at the source. A destructible value's link
  // stays behind, so only size - 4 bytes (the heap index of str and the
  // containers) need to lie inside the memory a reference designates.
  u32 sourceBytes = 0;
  // The destructible values among the pops, topmost first: linkedCount
  // entries of the VM's linked-argument table from linkedFirst.
  u16 linkedCount = 0;
  u32 linkedFirst = 0;
};

// An entry of the linked-argument table: where a destructible argument ends
// below the stack pointer at the call (bytes), and its type id.
inline constexpr u32 ScriptLinkedArg(u32 depth, u16 typeId) { return depth << 16 | typeId; }
inline constexpr u32 ScriptLinkedArgDepth(u32 entry) { return entry >> 16; }
inline constexpr u16 ScriptLinkedArgType(u32 entry) { return static_cast<u16>(entry); }

struct TScriptConversion {
  TScriptType target = 0;
  u16 slot = 0;
  u16 cost = 0;
};

// One per type id (index = id; record 0 stays empty). An empty name marks a free record.
struct TScriptTypeRecord {
  char name[SCRIPT_NAME_SIZE] = {};
  u16 id = 0;
  u16 size = 0;
  u16 constructSlot = 0;  // 0 = none
  u16 copySlot = 0;
  u16 destroySlot = 0;
  u16 truthSlot = 0;
  TScriptConversion conversions[SCRIPT_MAX_CONVERSIONS];
  u16 conversionCount = 0;
  u16 baseType = 0;
  // Destructible values whose four bytes before the link are an index into
  // g_ScriptHeap: saves write them as 0 and loads clear them before the
  // persist handlers rebuild the values.
  u8 heapIndexed = 0;
  // The type id the links of its values carry when it is another type's
  // (a type that shares the handlers and values of its base); 0: its own.
  u16 linkType = 0;
  TScriptNativeIn nativeIn = nullptr;
  TScriptNativeOut nativeOut = nullptr;
};

// One registered native function; several may share a name (overloads).
struct TScriptFuncDesc {
  char name[SCRIPT_NAME_SIZE] = {};
  u16 argCount = 0;
  TScriptType argTypes[SCRIPT_MAX_ARGS] = {};
  TScriptType resultType = 0;
  u16 latentStateSize = 0;  // S + 1 for a latent function, else 0
  i32 latent = 0;
  i32 stackDelta = 0;       // result size - argument sizes (- state for RegisterLatentFunction)
  u16 slot = 0;
};

struct TScriptConstant {
  char name[SCRIPT_NAME_SIZE] = {};
  i32 value = 0;
};

enum EScriptOperatorKind : u8 {
  SCRIPT_OP_PREFIX = 1,
  SCRIPT_OP_INFIX = 2,
  SCRIPT_OP_POSTFIX = 3,
  SCRIPT_OP_INDEX = 4,
};
enum EScriptAssociativity : u8 { SCRIPT_ASSOC_LEFT = 1, SCRIPT_ASSOC_RIGHT = 2 };

// name: at most 7 characters and a NUL; an index operator's closing text
// follows the name's NUL inside the 8 bytes.
struct TScriptOperator {
  char name[8] = {};
  u8 level = 0;
  u8 kind = 0;
  u8 associativity = 0;

  const char* Closing() const { return name + std::strlen(name) + 1; }
};

// A literal constructor: handler slot and the literal's type.
struct TScriptLiteral {
  u16 slot = 0;
  u16 typeId = 0;
};

// A parsed signature ("void, Obj this"); type words carry 0x100 for "*".
struct TScriptParamInfo {
  struct TParam {
    TScriptType type = 0;
    i32 out = 0;
    char name[SCRIPT_NAME_SIZE] = {};
  };
  TScriptType resultType = 0;
  u16 paramCount = 0;
  i32 resultOut = 0;
  TParam params[SCRIPT_MAX_ARGS];
};

// A letter or '_', then letters, digits and '_', optionally followed by
// blanks; nothing else.
bool IsValidScriptIdentifier(const char* text);

// Everything scripts can name: filled by the registrations, read-only for
// every compile afterwards.
class CScriptTables {
 public:
  CScriptTables();

  // The registration state: NOINIT before Init, 0 while fine, else the error
  // that makes Init fail.
  TErrorId state = ERR_NOINIT;
  std::vector<TScriptTypeRecord> types;  // SCRIPT_TYPE_TABLE_SIZE records
  TScriptLiteral intLiteral;
  TScriptLiteral floatLiteral;
  TScriptLiteral strLiteral;
  TScriptLiteral boolLiteral;
  u16 ptrSlot = 0;    // ptr()
  u16 unptrSlot = 0;  // ~ptr()
  std::vector<TScriptFuncDesc> functions;  // registration order
  std::vector<TScriptConstant> constants;
  TScriptOperator operators[SCRIPT_MAX_OPERATORS];
  u16 operatorCount = 0;
  u8 topLevel = 0;  // highest operator level registered

  // The record of a type id, null when out of range or free.
  const TScriptTypeRecord* GetType(u16 typeId) const {
    return typeId == 0 || typeId >= types.size() || types[typeId].name[0] == 0 ? nullptr : &types[typeId];
  }
  // A type whose name equals name, or name with one trailing '*' (then *isRef = true).
  const TScriptTypeRecord* FindType(const char* name, bool* isRef = nullptr) const;
  // Stack size of a type word: 0 void, 6 reference, else the type's size (0 when unknown).
  u32 SizeOf(TScriptType type) const;
  // Indices into functions of every descriptor with exactly this name, in
  // registration order; null when none.
  const std::vector<u32>* FunctionsNamed(const char* name) const;
  const TScriptConstant* FindConstant(const char* name) const;
  // Parses a signature text; true when the whole text was understood (at most 16 parameters).
  bool ParseSignature(const char* text, TScriptParamInfo& info) const;

  void Clear();
  void AddFunction(const TScriptFuncDesc& desc);

 private:
  std::map<std::string, std::vector<u32>, std::less<>> byName;
};

// The compiler side of the context. Init makes one through the factory given
// to SetCompilerFactory (the compiler registers itself at start-up) and
// prepares it once every registration is done.
class CScriptCompilerBase {
 public:
  virtual ~CScriptCompilerBase() = default;
  // Builds the keyword table from the finished tables; BADKEYVAL or ALLOCFAIL.
  [[nodiscard]] virtual TErrorId BuildKeywordTable() = 0;
  // Allocates the token buffer; ALLOCFAIL.
  [[nodiscard]] virtual TErrorId AllocTokenBuffer() = 0;
};
using TScriptCompilerFactory = std::unique_ptr<CScriptCompilerBase> (*)(CScriptVM& vm);

// A registrar: registers natives and answers its binding stamp.
using TScriptRegistrar = i32 (*)(CScriptVM& vm);

// The one context of the script system: 4096 handler slots and the tables.
class CScriptVM {
 public:
  CScriptVM();
  ~CScriptVM();
  CScriptVM(const CScriptVM&) = delete;
  CScriptVM& operator=(const CScriptVM&) = delete;

  // Builds the context: built-ins first, then each registrar in order.
  // messageStream (may be null) becomes g_ScriptErrorStream and is owned by
  // the VM until Shutdown.
  [[nodiscard]] TErrorId Init(const TScriptRegistrar* registrars, u32 count, TFilePtr messageStream);
  void Shutdown();
  void SetCompilerFactory(TScriptCompilerFactory factory) { compilerFactory = factory; }
  CScriptCompilerBase* GetCompiler() const { return compiler.get(); }

  [[nodiscard]] TErrorId RegisterType(const char* name, u16 typeId, u16 size, TScriptHandler construct,
                                      TScriptHandler copy, TScriptHandler destroy, TScriptHandler truth,
                                      TScriptHandler persist);
  void SetTypeNativeHandlers(u16 typeId, TScriptNativeIn in, TScriptNativeOut out);
  // Marks a destructible type larger than SCRIPT_LINKED_SIZE whose last
  // payload bytes are a heap index (those of SCRIPT_LINKED_SIZE are marked
  // when they register).
  void SetTypeHeapIndexed(u16 typeId);
  void SetBaseType(u16 typeId, u16 baseTypeId);
  // Values of typeId are linked with linkTypeId's id (the two types share
  // their handlers and layout): the destructible arguments of typeId are
  // checked against that id. Call right after RegisterType, before any
  // function takes the type.
  void SetTypeLinkType(u16 typeId, u16 linkTypeId);
  [[nodiscard]] TErrorId RegisterConversion(u16 sourceTypeId, TScriptType target, TScriptHandler handler, u16 cost);
  [[nodiscard]] TErrorId RegisterBasicConversions(TScriptHandler intH, TScriptHandler floatH, TScriptHandler strH,
                                                  TScriptHandler boolH);
  [[nodiscard]] TErrorId RegisterPtrFunctions(TScriptHandler ptr, TScriptHandler unptr);
  // level 0 binds tightest, 10 loosest; closing is the closing text of an index operator.
  [[nodiscard]] TErrorId RegisterOperator(const char* text, u8 level, u8 kind, u8 associativity,
                                          const char* closing = nullptr);
  [[nodiscard]] TErrorId RegisterFunction(TScriptHandler handler, const char* name, TScriptType result,
                                          std::initializer_list<TScriptType> args);
  [[nodiscard]] TErrorId RegisterLatentFunction(TScriptHandler handler, const char* name, u16 stateBytes,
                                                TScriptType result, std::initializer_list<TScriptType> args);
  [[nodiscard]] TErrorId RegisterFunctionSig(TScriptHandler handler, const char* name, const char* signature);
  [[nodiscard]] TErrorId RegisterLatentFunctionSig(TScriptHandler handler, const char* name, u16 stateBytes,
                                                   const char* signature);
  // A script function: scripts call it as a native of the signature; its
  // native (ScriptFunctionNative) runs the block BindScriptFunction gives it
  // (a script of the same signature with an OUT or void result and
  // raw-value parameters) on the call frame of its depth, to completion,
  // through ScriptCallFromStack; unbound, a call stops the calling script.
  [[nodiscard]] TErrorId RegisterScriptFunction(const char* name, const char* signature);
  // Binds block (not owned; null unbinds) to every script function of the
  // name: BADPARAMS when the block's signature is not the function's (result
  // as OUT) or the direct path does not serve it, NOTFOUND when no script
  // function has the name. A block must be unbound before it is freed.
  [[nodiscard]] TErrorId BindScriptFunction(const char* name, TScriptBlock* block);
  [[nodiscard]] TErrorId RegisterConstant(const char* name, i32 value);
  void SetHandlerOpcode(TScriptHandler handler, u8 opcode);
  void MapBuiltinOpcodes();
  // The dedicated opcode mapped to a handler, 0 when none.
  u8 GetHandlerOpcode(TScriptHandler handler) const;
  // Every native as XML ("func" elements), written through the file service.
  [[nodiscard]] TErrorId WriteFunctionCatalogue(const char* path) const;

  TScriptHandler GetHandler(u16 slot) const { return handlers[slot]; }
  const TScriptSlotInfo& GetSlotInfo(u16 slot) const { return slotInfo[slot]; }
  // Display name of a slot for diagnostics ("" when none).
  const char* GetSlotName(u16 slot) const { return slotNames[slot].c_str(); }
  const CScriptTables& GetTables() const { return tables; }
  CScriptTables& GetTables() { return tables; }
  u16 GetNextFreeSlot() const { return nextSlot; }
  i32 GetBindingSum() const { return bindingSum; }

  // The handler slots and their kinds, read by the interpreter.
  const TScriptHandler* GetHandlerTable() const { return handlers; }
  const TScriptSlotInfo* GetSlotInfoTable() const { return slotInfo; }
  // Per slot, the EScriptInlineOp of its handler: the interpreter performs
  // these built-ins inline instead of calling them.
  const u8* GetInlineOpTable() const { return inlineOps; }
  // The entries TScriptSlotInfo::linkedFirst indexes (see ScriptLinkedArg).
  const u32* GetLinkedArgTable() const { return linkedArgs.data(); }
  // Per slot, the block bound to a script function there, else null.
  TScriptBlock* const* GetScriptFunctionTable() const { return scriptBlocks; }
  // Changes (to a value no VM had before) whenever a handler, a type or the
  // whole registration changes: data derived from the tables keeps the
  // serial it was made under and is remade when it differs.
  u64 GetSerial() const { return serial; }

 private:
  [[nodiscard]] TErrorId AddFunction(TScriptHandler handler, const char* name, TScriptType result,
                                     const TScriptType* args, u32 argCount, u16 latentState, bool deltaWithState);
  // Takes the next n slots, "Unknown error" when fewer remain.
  [[nodiscard]] TErrorId TakeSlots(u16 count, u16& first);
  std::string TypeDisplayName(TScriptType type) const;
  // Every store into the handler slots goes through here, keeping inlineOps in step.
  void SetSlotHandler(u32 slot, TScriptHandler handler);
  // Records the destructible values among the pops of a slot; args are the
  // popped types, the first deepest, under topBytes of plain bytes (latent state).
  void SetLinkedArgs(u16 slot, const TScriptType* args, u32 argCount, u32 topBytes);

  TScriptHandler handlers[SCRIPT_HANDLER_SLOTS] = {};
  TScriptSlotInfo slotInfo[SCRIPT_HANDLER_SLOTS];
  u8 inlineOps[SCRIPT_HANDLER_SLOTS] = {};
  TScriptBlock* scriptBlocks[SCRIPT_HANDLER_SLOTS] = {};
  std::vector<u32> linkedArgs;
  std::vector<std::string> slotNames;
  i32 bindingSum = 0;
  u16 nextSlot = SCRIPT_FIRST_FREE_SLOT;
  std::map<TScriptHandler, u8> opcodeMap;
  CScriptTables tables;
  std::unique_ptr<CScriptCompilerBase> compiler;
  TScriptCompilerFactory compilerFactory = nullptr;
  TFilePtr messageStream;
  u64 serial = 0;
  void Touch();
};

// The process-wide context and the compiler's message stream (null drops messages).
extern CScriptVM g_ScriptVM;
extern CFile* g_ScriptErrorStream;
