// Placeholder bodies of the formation's movement and saving until they land
// (CVXFormObj_Move.cpp, CVXFormObj_Persist.cpp, FormCollision.cpp replace
// this file): a formation here never moves and never has a collision grid.

#include "game/objects/CVXFormObj.h"

#include "zovm/base/SyncGuard.h"

// Gives the formation's movement, timing and saving methods bodies that do nothing or answer with
// a fixed value. Both changes of destination return 0, no next sample is produced, and the two
// saving methods leave the stream untouched, so nothing of a formation is written or read through
// them. The remaining getters hand back fields that no method here changes, apart from the gate
// handle, which can be set and read back.
void TVXFormCollisionDelete::operator()(TVXFormUnitCollisionSystem* system) const { (void)system; }

i32 CVXFormObj::ChangeDest(i32 x, i32 y, i32 range, i32 minRange, bool lock) {
  (void)x, (void)y, (void)range, (void)minRange, (void)lock;
  return 0;
}
i32 CVXFormObj::ChangeDestToObject(CVXMapObj* target, i32 range, i32 minRange, bool lock) {
  (void)target, (void)range, (void)minRange, (void)lock;
  return 0;
}
void CVXFormObj::PlaceSample(TPoint p, TPoint dir) { (void)p, (void)dir; }
void CVXFormObj::UpdateMove() {}
void CVXFormObj::UpdateReassign() {}
void CVXFormObj::AllUnitsRunScript(const char* name) { (void)name; }
void CVXFormObj::RecalcMinSpeed() {}
void CVXFormObj::UpdateSampleTimes() {}
// The value w comes back unchanged, whatever the other five arguments hold.
i32 CVXFormObj::ClampStepDuration(i32 a, i32 w, i32 c, i32 d, i32 e, i32 f) {
  (void)a, (void)c, (void)d, (void)e, (void)f;
  return w;
}
bool CVXFormObj::IsMoving() { return true; }
TPoint CVXFormObj::GetDestPoint() { return GetPos(); }
void CVXFormObj::Persist(CVXPersistStream& stream) { (void)stream; }
void CVXFormObj::PersistAll(CVXPersistStream& stream) { (void)stream; }
bool CVXFormObj::IsPathReady() { return true; }
TPoint CVXFormObj::GetSamplePoint(CVXMapObj& unit) {
  (void)unit;
  return GetPos();
}
void CVXFormObj::UpdateMinSpeed(bool flag) { (void)flag; }
bool CVXFormObj::CreateNextSample() { return false; }
i32 CVXFormObj::GetSampleNum() { return sample_num; }
i32 CVXFormObj::GetSampleEnd() { return sample_end_time; }
// Judged by the sample counter, not by a path: 0 answers false, 3 answers true.
bool CVXFormObj::HasSample() { return sample_num != 0; }
void CVXFormObj::GetSpeed(i32& p, i32& q) {
  p = min_step;
  q = min_duration;
}
TPoint CVXFormObj::GetDirection() { return {sample_dir_x, sample_dir_y}; }
THandle CVXFormObj::GetGateInWay() { return blocking_gate; }
void CVXFormObj::SetGateInWay(THandle gate) { blocking_gate = gate; }
