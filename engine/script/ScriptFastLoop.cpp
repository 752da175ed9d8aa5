/*
 * Runs whole rounds of a LOOP directly on the script's stack bytes and hands the outcome back
 * through TLoopRun. LoopRun picks a LoopRounds instance by the shapes of the step and body, so
 * those are settled once, before the first round. The first round starts unchecked, so run.left
 * must cover it on entry.
 */
#include "engine/script/ScriptFastForms.h"

#include "zovm/base/SyncGuard.h"

// The rounds of LOOP: a step store, a compare and branch and a body store.
namespace script_fast_detail {

template <EStoreShape STEP, EStoreShape BODY>
void LoopRounds(TLoopRun& run) {
  // Locals: the stack writes could alias run and the forms.
  u8* const base = run.base;
  const TStoreForm step = *run.step;
  const TBranchForm test = *run.test;
  const TStoreForm body = *run.body;
  const u32 round = run.round;
  u32 left = run.left;
  u64 rounds = 0;
  TStoreValues stepValues;
  TStoreValues bodyValues;
  TBranchValues testValues;
  for (;;) {
    stepValues = StoreEvalShaped<STEP>(base, step);
    std::memcpy(base + step.target, &stepValues.result, 4);
    testValues = BranchEval(base, test);
    // The step is already stored here, but this unfinished round is in neither left nor rounds.
    if (!testValues.truth) break;
    bodyValues = StoreEvalShaped<BODY>(base, body);
    std::memcpy(base + body.target, &bodyValues.result, 4);
    left -= round;
    ++rounds;
    // Another round needs left above round: with round 3, left 10 goes 7, 4, 1 and stops after
    // three.
    if (round >= left) break;
  }
  run.left = left;
  run.rounds = rounds;
  run.stepValues = stepValues;
  run.bodyValues = bodyValues;
  run.testValues = testValues;
}
void LoopRun(TLoopRun& run) {
  using EShape = EStoreShape;
  using TLoopFn = void (*)(TLoopRun&);
#define ZV_LOOP_ROW(STEP)                                                                                  \
  {&LoopRounds<STEP, EShape::GENERIC>, &LoopRounds<STEP, EShape::GENERIC>, &LoopRounds<STEP, EShape::GENERIC>, \
   &LoopRounds<STEP, EShape::ADD_VAR>, &LoopRounds<STEP, EShape::ASSIGN_VAR>}
  // Rows follow StepRow, columns the numeric order of EStoreShape.
  static constexpr TLoopFn LOOPS[3][5] = {ZV_LOOP_ROW(EShape::GENERIC), ZV_LOOP_ROW(EShape::ADD_LIT),
                                          ZV_LOOP_ROW(EShape::SUB_LIT)};
#undef ZV_LOOP_ROW
  LOOPS[StepRow(*run.step)][static_cast<u32>(ShapeOf(*run.body))](run);
}

}  // namespace script_fast_detail
