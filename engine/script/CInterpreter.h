#pragma once

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "engine/script/ScriptBlockDerived.h"
#include "engine/script/ScriptValues.h"
#include "engine/script/TScriptBlock.h"
#include "zovm/base/CObject.h"

class CScriptVM;
struct TScriptFastCode;
struct TScriptFastOp;

ZV_ERROR_WORD(ERR_INSTR_LIMITS, "INSTR_LIMITS");

// Stands for the derived data while no block is bound.
extern TScriptBlockDerived g_ScriptUnboundDerived;

// Budgets: a script thread's slice and a synchronous run.
inline constexpr u32 SCRIPT_SLICE_BUDGET = 15000;
inline constexpr u32 SCRIPT_SYNC_BUDGET = 0x0FFFFFFF;
// Script functions nest at most this many synchronous calls deep (call
// frames of every kind counted): a call past it is refused as a call of an
// unbound function is, so runaway recursion stops the innermost caller
// instead of growing without end (or, with translated code off, running the
// machine stack out).
inline constexpr u32 SCRIPT_MAX_CALL_DEPTH = 256;

// End states of a run.
enum EScriptEndState : u8 {
  SCRIPT_RUNNING = 0,   // budget spent or a latent call ended the slice
  SCRIPT_FINISHED = 1,
  SCRIPT_ERROR = 2,
  SCRIPT_STOPPED = 3,   // a native returned 2 or a dereference failed
};

// One running script: a compiled block on a stack of its own, run in slices
// of a bounded number of instructions or to completion, saved and loaded
// between slices. The stack is script memory under a local handle, so
// references to stack variables resolve through the handle table.
class CInterpreter : public CVXPersistent {
  ZV_CLASS(CInterpreter, CVXPersistent)

 public:
  // Binds the block and places the arguments: for a non-void result first its
  // value (or, for a result that is not OUT, a reference to where it goes),
  // then one argument per parameter. error tells whether it worked
  // (ALLOCFAIL, BADPARAMS); a caller that finds an error destroys it.
  CInterpreter(const CScriptVM& vm, TScriptBlock* block, std::span<const TScriptArg> args);
  // For loading: binds the block when given, else the code store binds one
  // (BindBlock without a handle) before Persist runs. The stack takes no
  // handle here: Persist puts it back under the one it was saved with.
  CInterpreter(const CScriptVM& vm, TScriptBlock* block);
  ~CInterpreter() override;
  CInterpreter(const CInterpreter&) = delete;
  CInterpreter& operator=(const CInterpreter&) = delete;

  // Binds a block (Reset): a fresh stack of the block's size under a new local
  // handle; without takeHandle (an interpreter about to load) under none, so
  // a load leaves the local handles as the save had them.
  void BindBlock(TScriptBlock* block, bool ownsBlock, bool takeHandle = true);

  // A call on an interpreter kept for call after call (CScriptCallFrame):
  // BeginCall, on one that holds no block, binds the block (not owned) and
  // places the arguments as construction does; EndCall releases what the
  // call left and its stack handle as destruction does, keeping only the
  // object and its stack storage.
  void BeginCall(TScriptBlock* block, std::span<const TScriptArg> args);
  void EndCall();
  // BeginCall with the parameters given as their stack bytes (paramBytes,
  // the parameter list's bytes after the result) and the result zeroed: for
  // blocks whose entries are all raw values (else BADPARAMS).
  // known, when given, is the block's derived record for this VM.
  void BeginCallWithBytes(TScriptBlock* block, const u8* params, u32 paramBytes, TScriptBlockDerived* known = nullptr);

  // Runs at most budget instructions (more inside an atomic section, up to
  // budget*10 + 10). sleepOut receives a latent native's sleep value (-1 =
  // suspend); hash is the owner's synchronisation hash, neither read nor
  // changed. Answers the number of instructions executed.
  u32 Run(u32 budget, i32* sleepOut, u32* hash);

  // Copies out parameter index (1..count; 0 the result) into destination,
  // at most destinationSize bytes. BADPARAMS when the entry is not OUT, the
  // index is out of range or the value does not fit; "Unknown error" when
  // the native-out conversion fails.
  [[nodiscard]] TErrorId GetOutParam(u32 index, void* destination, u32 destinationSize);
  [[nodiscard]] TErrorId GetResult(void* destination, u32 destinationSize) {
    // A raw OUT value placed and fitting is copied here; the rest (and every
    // error) as GetOutParam answers it.
    const u32 size = derived->resultCopyBytes;
    if (size && size <= placedBytes && size <= destinationSize && (size == 4 || size == 8)) {
      std::memcpy(destination, stack.base, size == 4 ? 4 : 8);
      return nullptr;
    }
    return GetOutParam(0, destination, destinationSize);
  }
  void SetLabel(const char* text);
  const char* GetLabel() const { return hasLabel ? label.c_str() : nullptr; }

  // Section "Interpreter": positions, properties, owned code, the raw stack,
  // then every destructible value through its type's persist handler. A load
  // is verified before anything of it is used: the block (owned code), SP,
  // IP, the pending latent call, the value chain and its type ids; failures
  // throw CVXPersistException (INVALIDFORMAT, "Not implemented yet", the
  // handler's error, ALLOCFAIL).
  void Persist(CVXPersistStream& stream) override;
  // Destroys every value still on the stack and rewinds.
  void Unwind();

  EScriptEndState GetEndState() const { return static_cast<EScriptEndState>(endState); }
  TErrorId GetError() const { return error; }
  i32 GetSourceLine() const { return srcLine; }
  u16 GetAtomicDepth() const { return atomicDepth; }
  THandle GetStackHandle() const { return stack.stackHandle; }
  u32 GetStackOffset() const { return static_cast<u32>(stack.sp - stack.base); }
  u32 GetIpOffset() const { return static_cast<u32>(ip - codeStart); }
  // Offset of the pending latent call in the code, -1 when none.
  i32 GetPendingOffset() const { return pending ? static_cast<i32>(pending - codeStart) : -1; }
  u32 GetChainOffset() const { return stack.chainHead ? static_cast<u32>(stack.chainHead - stack.base) : 0; }
  const u8* GetStackBase() const { return stack.base; }
  TScriptBlock* GetBlock() const { return block; }
  bool OwnsBlock() const { return ownsBlock != 0; }
  // Hands the bound block to the interpreter (or back to the caller) without rebinding.
  void SetOwnsBlock(bool owns) {
    ownsBlock = owns ? 1 : 0;
    if (owns) {
      rebindFor = &g_ScriptUnboundDerived;
      Unstand();
    }
  }
  const CScriptVM& GetVM() const { return vm; }

 private:
  friend bool ScriptCallFromStack(const CScriptVM& vm, TScriptBlock* block, TScriptStack& caller, u32* instructions);
  template <bool GENERAL>
  friend bool ScriptCallFromStackInline(const CScriptVM& vm, TScriptBlock* block, TScriptStack& caller, u32* instructions);
  // BeginCallWithBytes of a block the direct path serves (known->directCall),
  // its parameters' bytes at params: what that flag already tells is not
  // checked again. Both inline, for the direct path (defined beside it).
  // False (error set) when binding failed. STANDING: the frame stands for
  // known (StandsFor): it binds as BindStanding does, which cannot fail.
  template <bool STANDING = false>
  bool BeginDirectCall(TScriptBlock* block, TScriptBlockDerived* known, const u8* params);
  // The loop of Run and of RunStanding (MODE tells which and what it is given).
  template <class MODE>
  u32 RunLoop(typename MODE::TArgs args);
  // Run of a call frame the direct path bound where it stands (StandsFor
  // held), from the start of its code with the budget of a synchronous run
  // and no sleep pointer: its run code, binding and start are not looked
  // at again, and its positions and end state are not written back.
  u32 RunStanding();
  // EndCall.
  void EndCallInline();
  // EndCall's ends other than its common ones, out of line.
  void EndCallOther();
  template <bool MARKED, bool NESTED_RUN = false>
  void EndCallBody();
  // For a script function run in the caller's dispatch loop: the call frame
  // of the next depth, taken and bound as the direct path binds it (its
  // error set and false answered when binding failed), and its end.
  static bool BeginNestedCall(const CScriptVM& vm, TScriptBlock* block, TScriptBlockDerived* known, const u8* params,
                              CInterpreter*& frame);
  static void EndNestedCall(CInterpreter* frame);
  // EndNestedCall of a frame whose run in its caller's loop ended, its
  // error (set by the loop only) already cleared: the loop never sets its
  // end state. CHAIN_EMPTY: nothing was pushed on its value chain.
  template <bool CHAIN_EMPTY = false>
  static void EndNestedRun(CInterpreter* frame);
  // EndNestedCall of every call frame of the pool above depth floor,
  // innermost first: the frames a loop left running when a native threw.
  static void EndNestedRunsAbove(u32 floor);
  // BeginCall, inline in the call frame's binding.
  friend class CScriptCallFrame;
  friend void ScriptMoveRunCodeEpoch();
  void BeginCallInline(TScriptBlock* block, std::span<const TScriptArg> args);
  // Places the arguments from the start of the list (nothing placed).
  void SetupArgs(std::span<const TScriptArg> args);
  void PlaceArgs(std::span<const TScriptArg> args);
  // SetupArgs of a block whose entries are all raw values: false when some
  // argument is not of its entry's kind and size (the ones before it may be
  // copied already; SetupArgs then places them again as the same bytes).
  bool SetupPlainArgs(std::span<const TScriptArg> args);
  // Places count (at least one) 4-byte arguments from given on the fresh
  // stack of a block whose arguments are all such values (intArgCount),
  // its entries entries: false when one is of another kind or size (the
  // ones before it are copied already, as SetupPlainArgs leaves them).
  bool PlaceIntArgs(const TScriptArg* given, u32 count, u32 entries);
  // Frees the stack handle and forgets the stack; keepStorage keeps a large
  // stack's buffer for the next binding.
  void ReleaseStack(bool keepStorage = false);
  // Binds a block to an interpreter that holds none: header, stack, stack
  // handle (none without takeHandle). known, when given, is the block's
  // derived record for this VM.
  // Answers whether it bound (else error is set).
  bool Attach(TScriptBlock* newBlock, bool owns, TScriptBlockDerived* known = nullptr, bool takeHandle = true);
  // Attach of the block a call frame ran last, when nothing of that
  // binding changed since (the block and its derived record are the same,
  // no derived data was dropped, the stack storage is kept): only the
  // positions, a cleared stack and a new stack handle. False when it does
  // not apply (nothing changed then).
  bool Rebind(TScriptBlock* newBlock, const TScriptBlockDerived* known);
  // The binding of a frame that stands for the block it is called for
  // (StandsFor: Rebind's check holds), its parameters' bytes at params:
  // the positions its standing keeps, a cleared stack, a new stack handle.
  // Answers the stack's base, and its stack pointer in top.
  u8* BindStanding(const u8* params, u8*& top);
  // Rebind for the call frames' common path, in two steps: whether it
  // applies with its stack small, tested before anything changes, and the
  // binding itself (CInterpreter_Entry.cpp).
  bool RebindsInPlace(const TScriptBlockDerived* known) const;
  void RebindInPlace();
  // Whether a nested call of the block whose current record is known may
  // bind this frame again and run it on the run code and budgets it has
  // (see standsFor).
  bool StandsFor(const TScriptBlockDerived* known) const { return known == standsFor; }
  // StandsFor the current record of callee, for a call on onVm whose slot
  // pops and pushes shape (the record's directShape): told by the frame's
  // own fields, without reading the record from the block.
  bool StandsForCall(const TScriptBlock* callee, u64 shape, const CScriptVM& onVm) const {
    return callee == standingBlock && shape == standingShape && &onVm == &vm;
  }
  // Sets standsFor from what it stands for; where the run code is worked out.
  void RefreshStanding();
  // Sets standsFor to made, bound with its storage kept, and the positions
  // its standing bindings take.
  void Stand(const TScriptBlockDerived* made) {
    standsFor = made;
    standingBlock = block;
    standingShape = made->directShape;
    standingParams = stackMemory.bytes + made->directResultBytes;
    standingSp = standingParams + made->directParamBytes;
    standingPlain = stackInChunk && made->directParamBytes == 4;
  }
  // Forgets standsFor and the run code, so that the next run works both out
  // again: for whatever changes what a standing frame keeps (its budgets).
  void ForgetStanding() {
    Unstand();
    run.codeFor = nullptr;
  }
  // Stands for nothing (no call has the shape all ones).
  void Unstand() {
    standsFor = &g_ScriptUnboundDerived;
    standingShape = ~u64{0};
  }
  // Clears the stack's bytes inside smallStack (stackSize set); the first
  // chunk alone, which holds every stack of stackInChunk.
  void ClearSmallStack();
  void ClearSmallStackChunk();
  // The state of a call whose block is null: nothing bound, BADPARAMS.
  void BindNothing();
  // Attach's stack outside smallStack: false (error set) when too large or
  // when memory runs out.
  bool AttachLargeStack();
  // Positions back to the start, nothing placed (values already released).
  void Rewind();
  void FreeOwnedBlock();
  // Checks a loaded stack state against the bound block; throws INVALIDFORMAT.
  void VerifyLoadedState(u32 spOff, u32 ipOff, i32 lastIp, u32 chainOff, u8 status);

  // What the dispatch loop works from while this interpreter's code runs
  // (in a Run of its own, or as a script function's call frame run by its
  // caller's loop): the loop holds one pointer to the interpreter it runs
  // and reads this through it, so a call or a return between scripts in
  // one loop switches that pointer and the positions, nothing else.
  struct TRunState {
    u8* codeEnd = nullptr;
    // The translated code in use, all null when the code runs as it stands.
    TScriptFastOp* fastOps = nullptr;
    const u32* fastAt = nullptr;
    TScriptFastCode* fastCode = nullptr;
    // Where a call frame's run begins: the fused operation at the start of
    // the code, one that runs its first instruction on its own, or (no
    // code) one that finishes the run.
    TScriptFastOp* entryOp = nullptr;
    // The limits follow from the budget and the one given wherever they are
    // set; before the first run they stand as a run given no budget sets them.
    u32 budget = 0;
    u32 givenBudget = 0;
    u32 limit = 10;
    // The first count at which the budget or the atomic limit needs a look.
    u32 checkAt = 0;
    // While a script function called from here runs in the same loop: this
    // code's count and the fused call it goes on after.
    u32 count = 0;
    const TScriptFastOp* resume = nullptr;
    // The interpreter whose code called this call frame's, in the same
    // loop; null for the interpreter the loop was started on.
    CInterpreter* caller = nullptr;
    // What the code fields were worked out for: the derived record, under
    // g_ScriptRunCodeEpoch as it stood then (while it stands, no record was
    // dropped and none made again at its place, the VM's serial and whether
    // translation is on are as they were). An interpreter that runs the
    // same block again keeps them.
    const TScriptBlockDerived* codeFor = nullptr;
    u64 codeEpoch = 0;
  };
  // Sets run's budgets (budget given) and its translated code: the block's
  // (made on its first run) while translation is on and the code matches.
  void StartRunState(u32 budget);
  void SetRunCode();
  void WorkOutRunCode();
  // The run state of a call frame whose code its caller's loop runs: the
  // budget of a synchronous run, caller waiting below it. Without SET_CODE
  // the run code and the budgets stand (StandsFor held for the record bound).
  template <bool SET_CODE = true>
  void StartNestedRun(CInterpreter* caller);

  // Stacks up to this size (stack bytes + 1) live in smallStack.
  static constexpr u32 SMALL_STACK_BYTES = 128;
  static constexpr u32 SMALL_STACK_CHUNK = 32;

  const CScriptVM& vm;
  TScriptBlock* block = nullptr;
  // What the bound block's header says, worked out once per block (never
  // null: an empty record while no block is bound); also the translated code.
  TScriptBlockDerived* derived = nullptr;
  // g_ScriptDerivedDrops when block was bound: an ended call frame keeps
  // block, derived and its stack storage for Rebind, which trusts them only
  // while no derived data was dropped since.
  u64 boundDrops = 0;
  // The derived record Rebind may bind again (derived, bound by Attach
  // with the stack storage kept and the block not owned), else
  // g_ScriptUnboundDerived, which no block's record is: so that Rebind
  // looks at this and boundDrops only. Whatever forgets the binding, its
  // storage or hands the block over resets it.
  const TScriptBlockDerived* rebindFor = &g_ScriptUnboundDerived;
  // The record a nested call may bind this frame again for as it stands
  // (StandsFor), else g_ScriptUnboundDerived: rebindFor, the run code
  // worked out for it under the current epoch (so no record was dropped,
  // none made again at its place, the VM's serial unchanged: it is still
  // the record of the block this frame ran, made for its VM), the run's
  // budgets those of a synchronous run and the parameter list placed
  // whole (a failed set-up forgets it). Set where the run code is worked
  // out; whatever changes one of those forgets it, and whatever moves the
  // epoch forgets it for every frame of the pool (the only interpreters
  // asked).
  const TScriptBlockDerived* standsFor = &g_ScriptUnboundDerived;
  // Set with standsFor: its block and call shape (all ones while it stands
  // for none), which a script function's fused call compares (StandsForCall).
  const TScriptBlock* standingBlock = nullptr;
  u64 standingShape = ~u64{0};
  // Where a standing frame's parameters go and its stack pointer after
  // them: fixed while it stands (its storage, result and parameter sizes
  // are), set where it comes to stand (Stand) and read only then.
  u8* standingParams = nullptr;
  u8* standingSp = nullptr;
  // Set with them: the stack inside the first chunk (stackInChunk) and four
  // bytes of parameters, the commonest standing binding, told by one test.
  bool standingPlain = false;
  CScriptMemory stackMemory;  // owns the stack's local handle
  THandleLoan stackLoan;       // the handle's loan while a stack is bound
  std::vector<u8> stackBytes;  // the stack when it does not fit smallStack
  // Not initialised here: binding zeroes it.
  u8 smallStack[SMALL_STACK_BYTES];
  TScriptStack stack;
  u8* codeStart = nullptr;
  u8* ip = nullptr;
  u8* pending = nullptr;  // LATENT CALL in progress, or null
  i32 srcLine = 0;
  u32 stackSize = 0;
  u32 codeSize = 0;
  // Set with stackSize by binding: the stack (stackSize + 1 bytes) fits the
  // first chunk of smallStack, so that Rebind clears that chunk alone.
  bool stackInChunk = false;
  // Entries of the parameter list on the stack (result first) and their
  // bytes: only these are released when a set-up failed part-way. An ended
  // call leaves them as its binding placed them: a frame standing for a
  // record (placed whole, see standsFor) binds again without placing
  // them; every other binding places them from none.
  u32 placedEntries = 0;
  u32 placedBytes = 0;
  TErrorId error = nullptr;
  i32 ownsBlock = 0;
  u16 atomicDepth = 0;
  u8 endState = SCRIPT_RUNNING;
  TRunState run;
  bool hasLabel = false;
  // What ending a call has to do besides positions and the stack handle,
  // one test for all while none is set: END_RELEASES, values to release
  // (the bound block has entries whose release does more than drop their
  // bytes; set with derived by binding), and END_LEFT_STATE, state to reset
  // (set by whatever may move pending, atomicDepth or the label off their
  // start: a latent call, an atomic section, SetLabel, a load).
  static constexpr u8 END_RELEASES = 1;
  static constexpr u8 END_LEFT_STATE = 2;
  u8 endMarks = 0;
  std::string label;
};

// The direct path of a script calling a script through a native whose
// signature is the block's (its OUT or void result, then raw-value
// parameters): pops the parameters from the caller's stack straight into a
// call frame, runs the block to completion and pushes its result (as
// GetResult reads it) onto the caller's stack; instructions (when given)
// receives the run's count. False, with nothing popped or run, for a block
// it does not serve (another result kind, a parameter that is not a raw
// value, the caller's stack too short or too full): the native then takes
// the general path (CScriptCallFrame with TScriptArg arguments).
bool ScriptCallFromStack(const CScriptVM& vm, TScriptBlock* block, TScriptStack& caller, u32* instructions = nullptr);
// Its body, inline where the script-function natives run it (CInterpreter.cpp
// only). The common case inline: the frame of the next depth stands for the
// block (it ran it last and nothing changed since), so it binds again without
// a lookup or a call; GENERAL, every other case (the block's record made
// for the VM, the frame made, bound as any binding), out of line.
template <bool GENERAL>
bool ScriptCallFromStackInline(const CScriptVM& vm, TScriptBlock* block, TScriptStack& caller, u32* instructions);

// The native of every script function (CScriptVM::RegisterScriptFunction):
// runs the block bound to the function through ScriptCallFromStack; the
// block is operand when given, else the one bound to the slot of the CALL
// at the calling interpreter's instruction pointer (where the dispatch loop
// calls it). SCRIPT_STOP when no block is bound or the direct path refuses it.
i32 ScriptFunctionNative(TScriptStack& stack, const void* operand);
// What ScriptFunctionNative does for a CALL of its slot, as translated code
// calls it: entry is the slot's entry in the VM's table of bound blocks
// (CScriptVM::GetScriptFunctionTable), so the block bound at the time of
// the call runs, without looking the slot up from the instruction pointer.
i32 ScriptFunctionSlotNative(TScriptStack& stack, const void* entry);

// A synchronous call of a block from native code (a script calling a
// script through a native, the engine calling a script): an interpreter of a
// pool, one per nesting depth, bound to the block and given the arguments
// as a new CInterpreter would be, so the call makes no interpreter and
// allocates nothing once its depth was reached before. Run it, read its
// out parameters, and let the frame go: values and the stack handle are
// released as when an interpreter is destroyed. Frames end in the order
// they began (scopes).
class CScriptCallFrame {
 public:
  CScriptCallFrame(const CScriptVM& vm, TScriptBlock* block, std::span<const TScriptArg> args);
  // The parameters as their stack bytes (see CInterpreter::BeginCallWithBytes).
  CScriptCallFrame(const CScriptVM& vm, TScriptBlock* block, const u8* params, u32 paramBytes);
  ~CScriptCallFrame() {
    interpreter->EndCall();
    --g_Pool.depth;
  }
  CScriptCallFrame(const CScriptCallFrame&) = delete;
  CScriptCallFrame& operator=(const CScriptCallFrame&) = delete;
  CInterpreter& operator*() const { return *interpreter; }
  CInterpreter* operator->() const { return interpreter; }

 private:
  friend bool ScriptCallFromStack(const CScriptVM& vm, TScriptBlock* block, TScriptStack& caller, u32* instructions);
  template <bool GENERAL>
  friend bool ScriptCallFromStackInline(const CScriptVM& vm, TScriptBlock* block, TScriptStack& caller, u32* instructions);
  friend class CInterpreter;
  // The frames: entry k serves calls at nesting depth k. The entries of
  // every depth a script function may take are there from the start (null
  // until made), so that HasRoom tells an entry is.
  struct TPool {
    std::vector<std::unique_ptr<CInterpreter>> frames = std::vector<std::unique_ptr<CInterpreter>>(SCRIPT_MAX_CALL_DEPTH);
    u32 depth = 0;
    // Entries from here up were never made.
    u32 made = 0;
    TPool() = default;
    // The frames' ends at exit may free blocks, which moves the epoch: it
    // then finds no frame to forget.
    ~TPool() { made = 0; }
    TPool(const TPool&) = delete;
    TPool& operator=(const TPool&) = delete;
  };
  static TPool g_Pool;
  // Whether a script function may take a frame: fewer than
  // SCRIPT_MAX_CALL_DEPTH are in use.
  static bool HasRoom() { return g_Pool.depth < SCRIPT_MAX_CALL_DEPTH; }
  // While HasRoom: the pool's interpreter for the next depth, not taken,
  // when one was made (for this VM, when given); else null.
  static CInterpreter* PeekWithRoom() { return g_Pool.frames[g_Pool.depth].get(); }
  static CInterpreter* PeekWithRoom(const CScriptVM& vm) {
    CInterpreter* frame = PeekWithRoom();
    return frame && &frame->GetVM() == &vm ? frame : nullptr;
  }
  // The pool's interpreter for the next depth, taken: the one made before
  // for this VM, else a new one (MakeFrame).
  static CInterpreter* Take(const CScriptVM& vm) {
    const u32 depth = g_Pool.depth;
    // The pool holds an entry for every depth below SCRIPT_MAX_CALL_DEPTH:
    // a caller that tested HasRoom has the size test folded away.
    if (depth < SCRIPT_MAX_CALL_DEPTH || depth < g_Pool.frames.size()) {
      CInterpreter* frame = g_Pool.frames[depth].get();
      if (frame && &frame->GetVM() == &vm) [[likely]] {
        g_Pool.depth = depth + 1;
        return frame;
      }
    }
    return MakeFrame(vm);
  }
  static CInterpreter* MakeFrame(const CScriptVM& vm);
  friend void ScriptMoveRunCodeEpoch();
  // The pool's frame for the next depth when it can bind known's block in
  // place for a call on vm (the constructors' common path), else null.
  static CInterpreter* InPlaceFrame(const CScriptVM& vm, const TScriptBlockDerived* known);
  // Binds frame again where it stands and enters it at the next depth for self.
  static void BeginInPlace(CScriptCallFrame* self, CInterpreter* frame);
  CInterpreter* interpreter;
};

// The end of a call; without MARKED for a call with nothing marked
// (endMarks clear) and an empty chain. NESTED_RUN: the call ran in its
// caller's loop (EndNestedRun), which leaves the error clear and the end
// state as binding found it.
template <bool MARKED, bool NESTED_RUN>
[[gnu::always_inline]] inline void CInterpreter::EndCallBody() {
  // Values to destroy only when the chain holds some or an entry's release
  // does more than drop bytes; else only the positions go back. The placed
  // counts stay as the call's binding set them (see standsFor).
  if (MARKED && (stack.chainHead || (endMarks & END_RELEASES))) {
    const u32 entries = placedEntries;
    const u32 bytes = placedBytes;
    Unwind();
    placedEntries = entries;
    placedBytes = bytes;
  }
  // ReleaseStack(true), Rewind and the reset of the binding in one go. What
  // the next binding sets in any case (code and stack positions and sizes)
  // is left as it stands; the rest goes back to its start, the error and
  // end state too (a frame's bindings start from them as an idle frame
  // leaves them). The block, its derived record and the stack storage stay
  // for Rebind (no stack is bound: a run or unwinding finds none).
  // The handle's number stays behind: with no stack bound (the base
  // cleared below) it names nothing the frame holds, and every binding sets
  // it again (ReleaseStack gives back a bound stack's only).
  HandleGiveBack(stackMemory.handle, stackLoan);
  // The chain is empty here (it was, or Unwind emptied it); the positions
  // and the handle are set again by the next binding (or cleared where a
  // binding fails or has no block), so only the base (no stack bound) and a
  // fault left by the run go back.
  stack.base = nullptr;
  stack.fault = 0;
  if constexpr (!NESTED_RUN) {
    error = nullptr;
    endState = SCRIPT_RUNNING;
  }
  srcLine = 0;
  if (MARKED && (endMarks & END_LEFT_STATE)) {
    endMarks &= static_cast<u8>(~END_LEFT_STATE);
    pending = nullptr;
    atomicDepth = 0;
    if (hasLabel) {
      hasLabel = false;
      label.clear();
    }
  }
}

// Inline where calls end: the call frames' destructor (EndCall) and the
// direct path and the dispatch loop's script function calls. A call with
// something marked or values on its chain ends out of line.
[[gnu::always_inline]] inline void CInterpreter::EndCallInline() {
  if (stack.chainHead || endMarks) [[unlikely]] {
    EndCallOther();
    return;
  }
  EndCallBody<false>();
}

// Inline in the call frames' destructor: the engine ends a call per call.
inline void CInterpreter::EndCall() {
  // The common ends (nothing to destroy, the stack handle given back as
  // HandleGiveBack does without a call: still lent, or a local one out of
  // its list) make no call on the way, so they save no registers; each is expanded apart, so that the give-back's own tests
  // fold into these. The rest goes out of line.
  if (!stack.chainHead && !endMarks) [[likely]] {
    if (HandleStillLent(stackLoan)) [[likely]] {
      EndCallBody<false>();
      return;
    }
    if (HandleOutOfList(stackMemory.handle)) {
      EndCallBody<false>();
      return;
    }
  }
  EndCallOther();
}

// Sets the current interpreter (g_CurrentInterpreter) for a scope, for the
// call of a native registered as reading it; restores it at the end.
class CScriptCurrentScope {
 public:
  explicit CScriptCurrentScope(CInterpreter* interpreter) : previous(g_CurrentInterpreter) {
    g_CurrentInterpreter = interpreter;
  }
  ~CScriptCurrentScope() { g_CurrentInterpreter = previous; }
  CScriptCurrentScope(const CScriptCurrentScope&) = delete;
  CScriptCurrentScope& operator=(const CScriptCurrentScope&) = delete;

 private:
  CInterpreter* previous;
};

// Around a run, and around handlers called outside one (unwinding, persist
// handlers, native-in functions): restores g_ScriptSleepOut (which Run
// sets) at the end. The current interpreter stays as it is: only natives
// registered as reading it have it set, at their call. Test builds mark it
// unset for the scope, so that any other reader fails loudly.
class CScriptRunScope {
 public:
  CScriptRunScope() : previousSleep(g_ScriptSleepOut) {
#ifndef ZV_RELEASE
    previous = g_CurrentInterpreter;
    g_CurrentInterpreter = ScriptCurrentUnset();
#endif
  }
  ~CScriptRunScope() {
    g_ScriptSleepOut = previousSleep;
#ifndef ZV_RELEASE
    g_CurrentInterpreter = previous;
#endif
  }
  CScriptRunScope(const CScriptRunScope&) = delete;
  CScriptRunScope& operator=(const CScriptRunScope&) = delete;

 private:
  i32* previousSleep;
#ifndef ZV_RELEASE
  CInterpreter* previous = nullptr;
#endif
};
