#pragma once
// How the computer players keep their soldiers trained and their squads
// formed: "SquadList::Train" sorts the units of a list of squads into those
// training, those that can train and the rest, starts, continues or ends a
// round of training and regroups the units; "Squadize" makes new squads of a
// list of objects; "NeedTraining" weighs a player's soldiers against its
// enemies'; "Settlement::UpgradeBestBarrack" buys the next barrack level.
//
// A unit may train while the player's limit ("/<game>/Player<n>/maxtrainlevel",
// written by the player's scripts and the barrack levels) less one stays
// above its level by experience, it has at least half its health, it is no
// mage and its class offers "train". A unit sent out of a holder to train
// walks first to a point beyond the settlement's central building, drawn from
// the game's synchronised generator (distance, then angle) and turned into
// map units through a pinned table of the 360 angles, so every machine of a
// network game sends it to the same point.

#include "engine/core/CHandleObject.h"
#include "engine/world/Geometry.h"
#include "zovm/base/Types.h"

class CScriptVM;
class CVXScriptObj;
class CVXSettlement;
class ObjList;

// What "SquadList::Train" did.
enum ETrainAction : i32 {
  TRAIN_NOTHING = 0,   // nothing to decide (or nothing to train)
  TRAIN_STARTED = 1,   // a round of training began
  TRAIN_GOES_ON = 2,   // more units joined the round
  TRAIN_STOPPED = 3,   // the round ended: everybody enters
  TRAIN_REGROUPED = 4  // only units sent to enter
};

// A unit's limit key under the environment's game name, for player index p.
inline constexpr const char* MAX_TRAIN_LEVEL_KEY = "maxtrainlevel";
// "Settlement::UpgradeBestBarrack" buys nothing before this game time
// (exclusive), the second level from the next, the third from the last.
inline constexpr u32 BARRACK_UPGRADE_START = 60001;
inline constexpr u32 BARRACK_LEVEL2_TIME = 300000;
inline constexpr u32 BARRACK_LEVEL3_TIME = 600000;
// The walk out of a holder: this much beyond the central building's radius.
inline constexpr i32 TRAIN_EXIT_MIN = 64;
inline constexpr i32 TRAIN_EXIT_MAX = 128;

// Whether any command of the unit's queue (the running one included) is a
// training: method "train", "waitarmytrain" or "unittrain".
bool HasTrainingCommand(const CVXScriptObj& unit);

// The point at distance d and the angle (degrees 0..359; others wrap) from
// centre: each coordinate truncated toward zero, the angle's cosine and sine
// from the pinned table.
TPoint TrainingExitPoint(TPoint centre, i32 distance, i32 angle);
// The pinned cosine and sine of an angle in degrees (wrapped into 0..359).
double TrainingCos(i32 angle);
double TrainingSin(i32 angle);

// The routine of "SquadList::Train" on the pool slot `list`; the action code.
i32 TrainSquadList(i32 list, u16 trainState, u16 enterState, i32 stopOn, i32 startOn, THandle enter);
// Replaces the list `index` names (freed first) by a new slot holding new
// squads of the units, each in state; the new slot, SQUAD_LIST_NONE with the
// pool full.
i32 SquadizeIntoNewList(const ObjList& units, i32 index, u16 state);
// Whether the 1-based player's soldiers are well below its enemies' (players
// 0..7); false for an id outside 1..16.
bool PlayerNeedsTraining(i32 idPlayer);
// Gives the barrack with the longest queue above minQueue its next level;
// whether a command was given.
bool UpgradeBestBarrack(const CVXSettlement& settlement, i32 minQueue);

// The registrars, each at its place in the AI's table.
i32 RegisterSquadListTrainNative(CScriptVM& vm);
i32 RegisterSquadizeNative(CScriptVM& vm);
i32 RegisterUpgradeBestBarrackNative(CScriptVM& vm);
i32 RegisterNeedTrainingNative(CScriptVM& vm);
