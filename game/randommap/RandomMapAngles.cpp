/*
 * Looks up cosine and sine in the table's two columns, after wrapping the angle into its range.
 */
#include "game/randommap/RandomMapAngles.h"

namespace {

const double kRandomMapAngleTable[RANDOM_MAP_ANGLES][2] = {
#include "game/randommap/AngleTable.inc"
};

}  // namespace

#include "zovm/base/SyncGuard.h"

namespace {

i32 AngleIndex(i32 hundredths) {
  const i32 i = hundredths % RANDOM_MAP_ANGLES;
  // The remainder keeps the sign: -1 stays -1 and becomes 627.
  return i < 0 ? i + RANDOM_MAP_ANGLES : i;
}

}  // namespace

double AngleCos(i32 hundredths) { return kRandomMapAngleTable[AngleIndex(hundredths)][0]; }
double AngleSin(i32 hundredths) { return kRandomMapAngleTable[AngleIndex(hundredths)][1]; }
