/*
 * Builds and keeps the tables that describe the script language: types, operators, constants,
 * literals, functions and numbered handler slots. A slot number indexes several parallel arrays
 * (handler, info, display name, bound block, inline op), which registration fills together. Type
 * handlers sit in slots computed from the type id, while conversions, literals, reference handlers
 * and functions draw numbers from a rising counter. Init empties the tables, runs the built-ins
 * and then the registrars in order, and only afterwards sorts the operators and sizes the function
 * slots. Running out of slots is also noted in the tables' state, so Init fails even if a
 * registrar ignored the error.
 */
#include "engine/script/CScriptVM.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

#include "engine/script/CInterpreter.h"
#include "engine/script/ScriptBlockDerived.h"
#include "engine/script/ScriptBuiltins.h"
#include "engine/script/TScriptBlock.h"
#include "zovm/file/CFile.h"

#include "zovm/base/SyncGuard.h"

CScriptVM g_ScriptVM;
// Borrowed from the message stream of the VM that was initialised last; it owns nothing.
CFile* g_ScriptErrorStream = nullptr;

namespace {

// The cast matters: a char above 127 may be negative, which the ctype functions do not accept.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
void SkipBlanks(const char*& p) {
  while (*p == ' ' || *p == '\t') ++p;
}

// Copies a name into a 40-byte field; false when it has 40 or more characters.
bool CopyName(char (&target)[SCRIPT_NAME_SIZE], const char* name) {
  if (!name) return false;
  const size_t length = std::strlen(name);
  if (length >= SCRIPT_NAME_SIZE) return false;
  std::memcpy(target, name, length + 1);
  return true;
}

// Length of an identifier name without its trailing blanks.
size_t TrimmedLength(const char* name) {
  size_t n = std::strlen(name);
  while (n && (name[n - 1] == ' ' || name[n - 1] == '\t')) --n;
  return n;
}

// Reads a name of letters, digits and '_' (only the first 39 count).
bool ReadName(const char*& p, char (&out)[SCRIPT_NAME_SIZE]) {
  size_t n = 0;
  while (IsIdentChar(*p)) {
    // A longer name is still consumed to its end, so p never stops inside a name and the caller
    // does not take the tail for a new word.
    if (n < SCRIPT_NAME_SIZE - 1) out[n++] = *p;
    ++p;
  }
  out[n] = 0;
  return n != 0;
}

// "OUT" as a whole word at p.
bool TakeOut(const char*& p) {
  // The following character decides: "OUT x" is taken, "OUTER" is not. p[3] is read only after
  // three characters matched, so it is at worst the terminator.
  if (std::strncmp(p, "OUT", 3) == 0 && !IsIdentChar(p[3])) {
    p += 3;
    return true;
  }
  return false;
}

}  // namespace

// Trailing blanks are allowed, so whoever stores the name must cut it with TrimmedLength: "hp "
// passes, "hp x" does not.
bool IsValidScriptIdentifier(const char* text) {
  if (!text || !IsIdentStart(*text)) return false;
  const char* p = text + 1;
  while (IsIdentChar(*p)) ++p;
  SkipBlanks(p);
  return *p == 0;
}

// ---------------------------------------------------------------------------
CScriptTables::CScriptTables() : types(SCRIPT_TYPE_TABLE_SIZE) {}

void CScriptTables::Clear() {
  state = nullptr;
  // The table goes back to its full size rather than to empty, because type ids index it directly.
  types.assign(SCRIPT_TYPE_TABLE_SIZE, TScriptTypeRecord{});
  intLiteral = floatLiteral = strLiteral = boolLiteral = TScriptLiteral{};
  ptrSlot = unptrSlot = 0;
  functions.clear();
  constants.clear();
  for (TScriptOperator& op : operators) op = TScriptOperator{};
  operatorCount = 0;
  topLevel = 0;
  byName.clear();
}

void CScriptTables::AddFunction(const TScriptFuncDesc& desc) {
  functions.push_back(desc);
  // Overloads share one entry that lists their indices in order of registration. Indices stay
  // right when the function array grows and moves; pointers would not.
  byName[desc.name].push_back(static_cast<u32>(functions.size() - 1));
}

const TScriptTypeRecord* CScriptTables::FindType(const char* name, bool* isRef) const {
  if (isRef) *isRef = false;
  if (!name || !*name) return nullptr;
  const size_t length = std::strlen(name);
  for (const TScriptTypeRecord& t : types) {
    if (!t.name[0]) continue;
    const size_t n = std::strlen(t.name);
    if (n == length && std::memcmp(t.name, name, n) == 0) return &t;
    // For "int*" the length is 4 and the record "int" has 3: one character more, the same first
    // three, and '*' at position 3, so the int record is returned with isRef set.
    if (n + 1 == length && std::memcmp(t.name, name, n) == 0 && name[n] == '*') {
      if (isRef) *isRef = true;
      return &t;
    }
  }
  return nullptr;
}

// Void and unregistered types both give 0, which RegisterConversion uses to refuse a target. A
// reference has its fixed size whether or not its type is registered yet.
u32 CScriptTables::SizeOf(TScriptType type) const {
  if (ScriptTypeId(type) == 0) return 0;
  if (ScriptTypeIsRef(type)) return SCRIPT_REF_SIZE;
  const TScriptTypeRecord* t = GetType(ScriptTypeId(type));
  return t ? t->size : 0;
}

const std::vector<u32>* CScriptTables::FunctionsNamed(const char* name) const {
  // The name must not be null here, since a string_view cannot be made from a null pointer;
  // BindScriptFunction checks that before it calls.
  auto it = byName.find(std::string_view(name));
  return it == byName.end() ? nullptr : &it->second;
}

// Searches in order of registration, so the earliest of several constants with one name is found.
const TScriptConstant* CScriptTables::FindConstant(const char* name) const {
  for (const TScriptConstant& c : constants) {
    if (std::strcmp(c.name, name) == 0) return &c;
  }
  return nullptr;
}

// Reads a result type and then comma-separated parameters, each a type, an optional '*' or OUT,
// and a name. "int, str* a, float OUT b" gives an int result, a reference parameter a and an out
// parameter b. On false, info may be partly filled and must not be used.
bool CScriptTables::ParseSignature(const char* text, TScriptParamInfo& info) const {
  info = TScriptParamInfo{};
  if (!text) return false;
  const char* p = text;
  char name[SCRIPT_NAME_SIZE];
  SkipBlanks(p);
  if (!ReadName(p, name)) return false;
  if (std::strcmp(name, "void") != 0) {
    const TScriptTypeRecord* t = FindType(name);
    if (!t) return false;
    info.resultType = t->id;
  }
  SkipBlanks(p);
  if (TakeOut(p)) info.resultOut = 1;
  SkipBlanks(p);
  while (*p == ',') {
    ++p;
    // Checked before the element is taken, as paramCount is the index of the next one.
    if (info.paramCount >= SCRIPT_MAX_ARGS) return false;
    TScriptParamInfo::TParam& param = info.params[info.paramCount];
    SkipBlanks(p);
    if (!ReadName(p, name)) return false;
    const TScriptTypeRecord* t = FindType(name);
    if (!t) return false;
    param.type = t->id;
    SkipBlanks(p);
    // A parameter takes '*' or OUT, not both: in "str* OUT a" the word OUT is read as the name,
    // and the leftover "a" makes the final check fail.
    if (*p == '*') {
      param.type |= SCRIPT_TYPE_REF;
      ++p;
    } else if (TakeOut(p)) {
      param.out = 1;
    }
    SkipBlanks(p);
    if (!IsIdentStart(*p)) return false;
    if (!ReadName(p, param.name)) return false;
    SkipBlanks(p);
    ++info.paramCount;
  }
  // Leftover text fails the whole signature. This also rejects a '*' after the result type, so a
  // signature cannot declare a reference result.
  return *p == 0;
}

// ---------------------------------------------------------------------------
CScriptVM::CScriptVM() : slotNames(SCRIPT_HANDLER_SLOTS) { Touch(); }

// Takes a serial from one counter shared by all VMs, so a remembered serial matches only this VM,
// and only until its next Touch. Relaxed order is enough because only the uniqueness of the number
// matters.
void CScriptVM::Touch() {
  static std::atomic<u64> next{1};
  serial = next.fetch_add(1, std::memory_order_relaxed);
  ScriptMoveRunCodeEpoch();
}

CScriptVM::~CScriptVM() = default;

TErrorId CScriptVM::TakeSlots(u16 count, u16& first) {
  // Either the whole run fits or nothing is taken. With 100 slots and a count of 4, a nextSlot of
  // 96 takes 96 to 99, while 97 fails.
  if (nextSlot > SCRIPT_HANDLER_SLOTS - count) {
    tables.state = ERR_UNKNOWN;
    return ERR_UNKNOWN;
  }
  first = nextSlot;
  nextSlot = static_cast<u16>(nextSlot + count);
  return nullptr;
}

std::string CScriptVM::TypeDisplayName(TScriptType type) const {
  if (ScriptTypeId(type) == 0) return "void";
  const TScriptTypeRecord* t = tables.GetType(ScriptTypeId(type));
  std::string name = t ? t->name : "?";
  if (ScriptTypeIsRef(type)) name += '*';
  return name;
}

// Writes the type's record and its five fixed slots, without drawing from the slot counter. Using
// an id again under a new name replaces the record, including its conversions and link type, but a
// name already in the table is refused even for the same id.
TErrorId CScriptVM::RegisterType(const char* name, u16 typeId, u16 size, TScriptHandler construct,
                                 TScriptHandler copy, TScriptHandler destroy, TScriptHandler truth,
                                 TScriptHandler persist) {
  Touch();
  if (typeId == 0 || typeId > SCRIPT_MAX_TYPE_ID) return ERR_BADPARAMS;
  if (!IsValidScriptIdentifier(name) || TrimmedLength(name) >= SCRIPT_NAME_SIZE) return ERR_BADPARAMS;
  // Values must fit the stack bookkeeping; the largest built-in is pstr.
  if (size == 0 || size > SCRIPT_PSTR_SIZE) return ERR_BADPARAMS;
  const size_t length = TrimmedLength(name);
  for (const TScriptTypeRecord& t : tables.types) {
    if (t.name[0] && std::strlen(t.name) == length && std::memcmp(t.name, name, length) == 0) return ERR_BADPARAMS;
  }
  TScriptTypeRecord& record = tables.types[typeId];
  record = TScriptTypeRecord{};
  std::memcpy(record.name, name, length);
  record.name[length] = 0;
  record.id = typeId;
  record.size = size;
  const TScriptHandler given[5] = {construct, copy, destroy, truth, persist};
  const EScriptSlotKind kinds[5] = {EScriptSlotKind::CONSTRUCT, EScriptSlotKind::COPY, EScriptSlotKind::DESTROY,
                                    EScriptSlotKind::TRUTH, EScriptSlotKind::PERSIST};
  // Stack bytes by handler, in the order of the given array: construct and copy leave a value,
  // destroy and truth consume one, persist moves none.
  const u32 pops[5] = {0, 0, size, size, 0};
  const u32 pushes[5] = {size, size, 0, 0, 0};
  const std::string n = record.name;
  const std::string names[5] = {n + "()", n + "(" + n + "&)", "~" + n + "()", n + " -> bool", n + "::Persist"};
  u16* recordSlots[4] = {&record.constructSlot, &record.copySlot, &record.destroySlot, &record.truthSlot};
  for (u16 i = 0; i < 5; ++i) {
    const u16 slot = ScriptTypeSlot(typeId, static_cast<EScriptTypeSlot>(i));
    SetSlotHandler(slot, given[i]);
    // A missing handler gets blank info, which also wipes what an earlier type with this id left
    // in the slot.
    slotInfo[slot] = given[i] ? TScriptSlotInfo{kinds[i], typeId, pops[i], pushes[i], -1} : TScriptSlotInfo{};
    slotNames[slot] = given[i] ? names[i] : std::string();
    // Slot 0 in the record means that the type has no such handler. Persist has no field here;
    // SetLinkedArgs looks it up in the handler array.
    if (i < 4) *recordSlots[i] = given[i] ? slot : 0;
  }
  // Destroy and truth pop the value itself.
  for (EScriptTypeSlot which : {SCRIPT_SLOT_DESTROY, SCRIPT_SLOT_TRUTH}) {
    const TScriptType self = typeId;
    // Has to wait until the loop above is done: SetLinkedArgs asks whether the type has a persist
    // handler, and that slot is filled last.
    if (given[which]) SetLinkedArgs(ScriptTypeSlot(typeId, which), &self, 1, 0);
  }
  // Values with a persist handler are destructible and end with their link.
  TScriptSlotInfo& copyInfo = slotInfo[ScriptTypeSlot(typeId, SCRIPT_SLOT_COPY)];
  // The link at the end is left out of the bytes counted as read from the source. If a link took 8
  // bytes, a persisted 20-byte value would count 12. A value no larger than a link counts in full.
  copyInfo.sourceBytes = persist && size > SCRIPT_LINK_SIZE ? size - SCRIPT_LINK_SIZE : size;
  record.heapIndexed = persist && size == SCRIPT_LINKED_SIZE ? 1 : 0;
  return nullptr;
}

// Like the other setters for a type, this must come after RegisterType, which starts the record
// afresh. An id outside the table is ignored.
void CScriptVM::SetTypeNativeHandlers(u16 typeId, TScriptNativeIn in, TScriptNativeOut out) {
  Touch();
  if (typeId >= SCRIPT_TYPE_TABLE_SIZE) return;
  tables.types[typeId].nativeIn = in;
  tables.types[typeId].nativeOut = out;
}

void CScriptVM::SetTypeHeapIndexed(u16 typeId) {
  Touch();
  if (typeId < SCRIPT_TYPE_TABLE_SIZE) tables.types[typeId].heapIndexed = 1;
}

void CScriptVM::SetTypeLinkType(u16 typeId, u16 linkTypeId) {
  Touch();
  if (typeId >= SCRIPT_TYPE_TABLE_SIZE) return;
  tables.types[typeId].linkType = linkTypeId;
  // The type's own destroy and truth handlers pop its values.
  const TScriptType self = typeId;
  // Their linked entries hold the link type by value, so they are made again after it changes.
  // Conversion slots are not, so set the link type before registering conversions from this type.
  for (EScriptTypeSlot which : {SCRIPT_SLOT_DESTROY, SCRIPT_SLOT_TRUTH}) {
    const u16 slot = ScriptTypeSlot(typeId, which);
    if (handlers[slot]) SetLinkedArgs(slot, &self, 1, 0);
  }
}

void CScriptVM::SetBaseType(u16 typeId, u16 baseTypeId) {
  Touch();
  if (typeId >= SCRIPT_TYPE_TABLE_SIZE) return;
  tables.types[typeId].baseType = baseTypeId;
}

TErrorId CScriptVM::RegisterConversion(u16 sourceTypeId, TScriptType target, TScriptHandler handler, u16 cost) {
  if (nextSlot >= SCRIPT_HANDLER_SLOTS) {
    tables.state = ERR_UNKNOWN;
    return ERR_UNKNOWN;
  }
  const TScriptTypeRecord* source = tables.GetType(sourceTypeId);
  if (!source || !handler || tables.SizeOf(target) == 0) return ERR_BADPARAMS;
  TScriptTypeRecord& record = tables.types[sourceTypeId];
  // Tested before a slot is taken, so that a refused conversion uses up none.
  if (record.conversionCount >= SCRIPT_MAX_CONVERSIONS) return ERR_UNKNOWN;
  u16 slot = 0;
  if (TErrorId err = TakeSlots(1, slot)) return err;
  record.conversions[record.conversionCount++] = TScriptConversion{target, slot, cost};
  SetSlotHandler(slot, handler);
  // The source value is replaced by the target on the stack: int to float pops 4 bytes and pushes
  // 8.
  slotInfo[slot] = TScriptSlotInfo{EScriptSlotKind::CONVERSION, ScriptTypeId(target), source->size, tables.SizeOf(target), -1};
  slotNames[slot] = std::string(source->name) + " -> " + TypeDisplayName(target);
  const TScriptType from = sourceTypeId;
  SetLinkedArgs(slot, &from, 1, 0);
  return nullptr;
}

TErrorId CScriptVM::RegisterBasicConversions(TScriptHandler intH, TScriptHandler floatH, TScriptHandler strH,
                                             TScriptHandler boolH) {
  u16 first = 0;
  // The four slots are taken in one step, so a nearly full table never ends up with only some of
  // the literals.
  if (TErrorId err = TakeSlots(4, first)) return err;
  const TScriptHandler given[4] = {intH, floatH, strH, boolH};
  const EScriptSlotKind kinds[4] = {EScriptSlotKind::CONST_INT, EScriptSlotKind::CONST_FLOAT,
                                    EScriptSlotKind::CONST_STR, EScriptSlotKind::CONST_BOOL};
  const u16 typeIds[4] = {SCRIPT_TYPE_INT, SCRIPT_TYPE_FLOAT, SCRIPT_TYPE_STR, SCRIPT_TYPE_BOOL};
  // Written out here rather than read from the type records, so they must agree with the sizes
  // these four types are registered with, in the order of typeIds.
  const u32 sizes[4] = {4, 8, SCRIPT_LINKED_SIZE, 1};
  const char* names[4] = {"int()", "float()", "str()", "bool()"};
  TScriptLiteral* literals[4] = {&tables.intLiteral, &tables.floatLiteral, &tables.strLiteral, &tables.boolLiteral};
  for (u16 i = 0; i < 4; ++i) {
    const u16 slot = static_cast<u16>(first + i);
    SetSlotHandler(slot, given[i]);
    slotInfo[slot] = TScriptSlotInfo{kinds[i], typeIds[i], 0, sizes[i], -1};
    slotNames[slot] = names[i];
    *literals[i] = TScriptLiteral{slot, typeIds[i]};
  }
  return nullptr;
}

TErrorId CScriptVM::RegisterPtrFunctions(TScriptHandler ptr, TScriptHandler unptr) {
  u16 first = 0;
  if (TErrorId err = TakeSlots(2, first)) return err;
  SetSlotHandler(first, ptr);
  // The pair belongs to no single type, hence type id 0; the sizes are those of a reference.
  slotInfo[first] = TScriptSlotInfo{EScriptSlotKind::PTR_COPY, 0, 0, SCRIPT_REF_SIZE, -1, SCRIPT_REF_SIZE};
  slotNames[first] = "ptr()";
  SetSlotHandler(first + 1, unptr);
  slotInfo[first + 1] = TScriptSlotInfo{EScriptSlotKind::PTR_DROP, 0, SCRIPT_REF_SIZE, 0, -1};
  slotNames[first + 1] = "~ptr()";
  tables.ptrSlot = first;
  tables.unptrSlot = static_cast<u16>(first + 1);
  return nullptr;
}

TErrorId CScriptVM::RegisterOperator(const char* text, u8 level, u8 kind, u8 associativity, const char* closing) {
  if (!text || !*text) return ERR_BADPARAMS;
  const size_t length = std::strlen(text);
  const size_t closingLength = closing ? std::strlen(closing) : 0;
  // Both texts share one 8-byte field, each with its terminator. "[" with "]" needs 1 + 1 + 1 + 1
  // = 4 bytes; three characters on each side need exactly 8.
  if (length > 7 || (closing && length + 1 + closingLength + 1 > 8)) return ERR_BADPARAMS;
  if (tables.operatorCount >= SCRIPT_MAX_OPERATORS) return ERR_UNKNOWN;
  TScriptOperator& op = tables.operators[tables.operatorCount++];
  op = TScriptOperator{};
  std::memcpy(op.name, text, length);
  // The closing text goes behind the opening one's terminator, so strcmp on the name sees the
  // opening text alone. The blank record supplies both terminators.
  if (closing) std::memcpy(op.name + length + 1, closing, closingLength);
  op.level = level;
  op.kind = kind;
  op.associativity = associativity;
  if (level > tables.topLevel) tables.topLevel = level;
  return nullptr;
}

// Common end of the function registrations. A latentState of 0 means an ordinary function; latent
// callers pass their state size plus one, so even a latent function without state is told apart.
TErrorId CScriptVM::AddFunction(TScriptHandler handler, const char* name, TScriptType result, const TScriptType* args,
                                u32 argCount, u16 latentState, bool deltaWithState) {
  if (nextSlot >= SCRIPT_HANDLER_SLOTS) {
    tables.state = ERR_UNKNOWN;
    return ERR_UNKNOWN;
  }
  TScriptFuncDesc desc;
  if (!handler || !CopyName(desc.name, name) || argCount > SCRIPT_MAX_ARGS) return ERR_BADPARAMS;
  if (ScriptTypeId(result) != 0 && !tables.GetType(ScriptTypeId(result))) return ERR_BADPARAMS;
  desc.argCount = static_cast<u16>(argCount);
  // Net change of the stack in bytes: a float result with two int arguments gives 8 - 4 - 4 = 0.
  i32 delta = static_cast<i32>(tables.SizeOf(result));
  for (u32 i = 0; i < argCount; ++i) {
    desc.argTypes[i] = args[i];
    delta -= static_cast<i32>(tables.SizeOf(args[i]));
  }
  desc.resultType = result;
  desc.latentStateSize = latentState;
  desc.latent = latentState ? 1 : 0;
  // With 10 state bytes latentState is 11, so a latent function with an int result and no
  // arguments gives 4 - 11 = -7.
  desc.stackDelta = delta - (deltaWithState ? latentState : 0);
  u16 slot = 0;
  if (TErrorId err = TakeSlots(1, slot)) return err;
  desc.slot = slot;
  try {
    tables.AddFunction(desc);
  } catch (const std::bad_alloc&) {
    // Undoes TakeSlots, which had moved nextSlot just past this slot; the slot itself has not been
    // written yet.
    nextSlot = slot;
    return ERR_ALLOCFAIL;
  }
  SetSlotHandler(slot, handler);
  // The byte counts stay 0 until Init fills them in, once all types are known.
  slotInfo[slot] = TScriptSlotInfo{latentState ? EScriptSlotKind::LATENT : EScriptSlotKind::NATIVE, 0, 0, 0,
                                   static_cast<i32>(tables.functions.size() - 1)};
  std::string display = TypeDisplayName(result) + " " + desc.name + "(";
  for (u32 i = 0; i < argCount; ++i) display += (i ? ", " : "") + TypeDisplayName(args[i]);
  slotNames[slot] = display + ")";
  return nullptr;
}

TErrorId CScriptVM::RegisterFunction(TScriptHandler handler, const char* name, TScriptType result,
                                     std::initializer_list<TScriptType> args) {
  return AddFunction(handler, name, result, args.begin(), static_cast<u32>(args.size()), 0, false);
}

TErrorId CScriptVM::RegisterLatentFunction(TScriptHandler handler, const char* name, u16 stateBytes,
                                           TScriptType result, std::initializer_list<TScriptType> args) {
  // The state size plus one must fit 16 bits: 0xFFFE becomes 0xFFFF, but 0xFFFF would wrap to 0
  // and read as an ordinary function.
  if (stateBytes >= 0xFFFF) return ERR_BADPARAMS;
  return AddFunction(handler, name, result, args.begin(), static_cast<u32>(args.size()),
                     static_cast<u16>(stateBytes + 1), true);
}

// The types are looked up while parsing, so they must be registered already, unlike the argument
// types given to RegisterFunction. Parameter names and OUT marks are not kept.
TErrorId CScriptVM::RegisterFunctionSig(TScriptHandler handler, const char* name, const char* signature) {
  if (nextSlot >= SCRIPT_HANDLER_SLOTS) {
    tables.state = ERR_UNKNOWN;
    return ERR_UNKNOWN;
  }
  TScriptParamInfo info;
  if (!tables.ParseSignature(signature, info)) return ERR_BADPARAMS;
  TScriptType args[SCRIPT_MAX_ARGS];
  for (u32 i = 0; i < info.paramCount; ++i) args[i] = info.params[i].type;
  return AddFunction(handler, name, info.resultType, args, info.paramCount, 0, false);
}

TErrorId CScriptVM::RegisterLatentFunctionSig(TScriptHandler handler, const char* name, u16 stateBytes,
                                              const char* signature) {
  if (stateBytes >= 0xFFFF) return ERR_BADPARAMS;
  if (TErrorId err = RegisterFunctionSig(handler, name, signature)) return err;
  // The stack delta stays as computed without the state (as saved headers expect).
  TScriptFuncDesc& desc = tables.functions.back();
  // Registered as an ordinary function first and then changed in place, which relies on
  // AddFunction appending its entry at the end.
  desc.latent = 1;
  desc.latentStateSize = static_cast<u16>(stateBytes + 1);
  slotInfo[desc.slot].kind = EScriptSlotKind::LATENT;
  return nullptr;
}

TErrorId CScriptVM::RegisterScriptFunction(const char* name, const char* signature) {
  // All script functions share this one handler, and BindScriptFunction recognises their slots by
  // it.
  return RegisterFunctionSig(ScriptFunctionNative, name, signature);
}

// Works in two passes, so a block that does not fit leaves the bindings untouched. The block must
// match each script function of that name, not just one overload. A null block skips the checks
// and unbinds.
TErrorId CScriptVM::BindScriptFunction(const char* name, TScriptBlock* block) {
  const std::vector<u32>* named = name ? tables.FunctionsNamed(name) : nullptr;
  bool found = false;
  for (u32 index : named ? *named : std::vector<u32>{}) {
    const TScriptFuncDesc& desc = tables.functions[index];
    if (handlers[desc.slot] != ScriptFunctionNative) continue;
    found = true;
    if (!block) continue;
    const TScriptBlockDerived* derived = ScriptBlockDerivedFor(*this, block);
    if (!derived) return ERR_ALLOCFAIL;
    const TScriptBlockHeader& h = derived->header;
    const bool voidResult = ScriptTypeId(desc.resultType) == 0;
    // For a result other than void the block must carry the same type with the OUT flag added, so
    // a function returning int needs a block whose result is int with OUT.
    bool same = derived->directCall && h.paramCount == desc.argCount &&
                (voidResult ? ScriptTypeId(h.resultType) == 0 : h.resultType == (desc.resultType | SCRIPT_TYPE_OUT));
    for (u32 i = 0; same && i < desc.argCount; ++i) same = h.paramTypes[i] == desc.argTypes[i];
    if (!same) return ERR_BADPARAMS;
  }
  if (!found) return ERR_NOTFOUND;
  // The list cannot be null here, since found is set only while walking it.
  for (u32 index : *named) {
    const u16 slot = tables.functions[index].slot;
    if (handlers[slot] == ScriptFunctionNative) scriptBlocks[slot] = block;
  }
  return nullptr;
}

TErrorId CScriptVM::RegisterConstant(const char* name, i32 value) {
  TScriptConstant constant;
  if (!CopyName(constant.name, name)) return ERR_BADPARAMS;
  constant.value = value;
  try {
    tables.constants.push_back(constant);
  } catch (const std::bad_alloc&) {
    return ERR_ALLOCFAIL;
  }
  return nullptr;
}

void CScriptVM::SetLinkedArgs(u16 slot, const TScriptType* args, u32 argCount, u32 topBytes) {
  TScriptSlotInfo& info = slotInfo[slot];
  info.linkedCount = 0;
  // A slot's entries form one run starting here. Calling again for the same slot appends a new run
  // and leaves the old one unused until Init clears the array.
  info.linkedFirst = static_cast<u32>(linkedArgs.size());
  u32 depth = topBytes;
  // Goes from the last argument to the first because the last lies on top of the stack; depth is
  // the distance from the top. For (str, int) without state the int adds 4, so a linked str is
  // noted at depth 4.
  for (u32 i = argCount; i-- > 0;) {
    const u16 id = ScriptTypeId(args[i]);
    // Destructible values (those with a persist handler) are popped as linked values.
    if (!ScriptTypeIsRef(args[i]) && id != 0 && handlers[ScriptTypeSlot(id, SCRIPT_SLOT_PERSIST)]) {
      const TScriptTypeRecord* record = tables.GetType(id);
      linkedArgs.push_back(ScriptLinkedArg(depth, record && record->linkType ? record->linkType : id));
      ++info.linkedCount;
    }
    depth += tables.SizeOf(args[i]);
  }
}

// Handlers are set through here so that the inline op always fits the handler and a block bound to
// the previous one is dropped.
void CScriptVM::SetSlotHandler(u32 slot, TScriptHandler handler) {
  Touch();
  handlers[slot] = handler;
  scriptBlocks[slot] = nullptr;
  inlineOps[slot] = static_cast<u8>(ScriptBuiltinInlineOp(handler));
}

void CScriptVM::SetHandlerOpcode(TScriptHandler handler, u8 opcode) {
  // The map is keyed by the function, not the slot, so types that share a handler share its
  // opcode. Null is skipped, or empty slots would all map to it.
  if (handler) opcodeMap[handler] = opcode;
}

u8 CScriptVM::GetHandlerOpcode(TScriptHandler handler) const {
  auto it = opcodeMap.find(handler);
  return it == opcodeMap.end() ? 0 : it->second;
}

void CScriptVM::MapBuiltinOpcodes() {
  // Handlers are read from their slots, so the built-in types must be registered before this runs.
  SetHandlerOpcode(handlers[ScriptTypeSlot(SCRIPT_TYPE_BOOL, SCRIPT_SLOT_TRUTH)], OP_JFALSE_BOOL);
  SetHandlerOpcode(handlers[ScriptTypeSlot(SCRIPT_TYPE_INT, SCRIPT_SLOT_TRUTH)], OP_JFALSE_INT);
  SetHandlerOpcode(handlers[ScriptTypeSlot(SCRIPT_TYPE_INT, SCRIPT_SLOT_CONSTRUCT)], OP_CONS_V_INT);
  SetHandlerOpcode(handlers[ScriptTypeSlot(SCRIPT_TYPE_INT, SCRIPT_SLOT_COPY)], OP_CONS_A_INT);
  SetHandlerOpcode(ScriptObjCopy, OP_CONS_A_OBJ);
}

TErrorId CScriptVM::Init(const TScriptRegistrar* registrars, u32 count, TFilePtr stream) {
  compiler.reset();
  opcodeMap.clear();
  // Without a factory the VM has no compiler, and the keyword table and token buffer are skipped
  // below.
  if (compilerFactory) {
    compiler = compilerFactory(*this);
    if (!compiler) return ERR_ALLOCFAIL;
  }
  // Lower numbers are kept for the fixed slots of the types.
  nextSlot = SCRIPT_FIRST_FREE_SLOT;
  bindingSum = 0;
  tables.Clear();
  linkedArgs.clear();
  bindingSum += RegisterScriptBuiltins(*this);
  if (tables.state) return tables.state;
  for (u32 i = 0; i < count; ++i) bindingSum += registrars[i](*this);
  // Stable, so operators with the same text, such as two kinds of "-", keep their order of
  // registration.
  std::stable_sort(tables.operators, tables.operators + tables.operatorCount,
                   [](const TScriptOperator& a, const TScriptOperator& b) { return std::strcmp(a.name, b.name) < 0; });
  if (tables.state) return tables.state;
  // Functions may name types that a later registrar made: size their slots now.
  for (const TScriptFuncDesc& desc : tables.functions) {
    TScriptSlotInfo& info = slotInfo[desc.slot];
    // The latent state lies above the arguments, so it counts as popped and is passed as the top
    // bytes below: with an 11-byte state, a last argument that is linked sits at depth 11.
    info.pop = desc.latentStateSize;
    for (u32 i = 0; i < desc.argCount; ++i) info.pop += tables.SizeOf(desc.argTypes[i]);
    info.push = tables.SizeOf(desc.resultType);
    SetLinkedArgs(desc.slot, desc.argTypes, desc.argCount, desc.latentStateSize);
  }
  if (compiler) {
    if (TErrorId err = compiler->BuildKeywordTable()) {
      tables.state = err;
      return err;
    }
    if (TErrorId err = compiler->AllocTokenBuffer()) {
      tables.state = err;
      return err;
    }
  }
  messageStream = std::move(stream);
  // Set right after the move, which may have destroyed the stream this pointed to.
  g_ScriptErrorStream = messageStream.get();
  MapBuiltinOpcodes();
  // The linked arguments were rebuilt without a Touch of their own, so the finished tables get a
  // fresh serial.
  Touch();
  return nullptr;
}

void CScriptVM::Shutdown() {
  // Compared before the reset, while the address is still known. If another VM has since put its
  // own stream there, it stays.
  if (messageStream && g_ScriptErrorStream == messageStream.get()) g_ScriptErrorStream = nullptr;
  messageStream.reset();
  compiler.reset();
  opcodeMap.clear();
  Touch();
}

TErrorId CScriptVM::WriteFunctionCatalogue(const char* path) const {
  TErrorId err = nullptr;
  TFilePtr file(FileOpen(path, FILE_MODE_CREATE_ALWAYS, &err));
  // The open can fail without giving an error, so a null file alone counts as failure.
  if (!file) return err ? err : ERR_UNKNOWN;
  std::string out = "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"scdoc.xsl\"?>\n";
  auto typeName = [this](TScriptType type) -> std::string {
    const TScriptTypeRecord* t = tables.GetType(ScriptTypeId(type));
    return t ? t->name : "void";
  };
  for (const TScriptFuncDesc& f : tables.functions) {
    out += "\t<func\r\n";
    out += "\t\tname=\"" + std::string(f.name) + "\"\r\n";
    out += "\t\treturns=\"" + typeName(f.resultType) + "\"";
    if (ScriptTypeIsRef(f.resultType)) out += "\r\n\t\tptr=\"1\"";
    if (f.latent) out += "\r\n\t\tlatent=\"1\"";
    out += ">\r\n";
    for (u32 i = 0; i < f.argCount; ++i) {
      // Function records hold no parameter names, so each parameter is written with the same fixed
      // one.
      out += "\t\t<param\r\n\t\t\tname=\"number\"\r\n\t\t\ttype=\"" + typeName(f.argTypes[i]) + "\"";
      if (ScriptTypeIsRef(f.argTypes[i])) out += "\r\n\t\t\tptr=\"1\"";
      out += "/>\r\n";
    }
    out += "\t\t<description>\r\n\t\t</description>\r\n";
    out += "\t</func>\r\n";
  }
  u32 done = 0;
  if (TErrorId werr = file->Write(out.data(), static_cast<u32>(out.size()), &done)) return werr;
  // A short write without an error still means an incomplete catalogue.
  if (done != out.size()) return ERR_UNKNOWN;
  return nullptr;
}
