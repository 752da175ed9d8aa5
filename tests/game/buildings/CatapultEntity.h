#pragma once

// The catapult entity the catapult tests, fuzzer and benchmark share, built
// in code: eight directions; the construction animation 0 (ten frames), the
// standing animation 1, the throw 4 (600, the stone leaves at 250), the
// turns 17 and 18 (100 each), all resting in state 1; a launch point per
// direction (x = 10 x index, y = -30); with towers, two tower points beside
// it and one far beyond the view.

#include <memory>

#include "engine/render/EntityDesc.h"
#include "game/objects/UnitDamage.h"

namespace catapult_entity {

inline constexpr u32 THROW_DURATION = 600;
inline constexpr u32 THROW_ACTION = 250;
inline constexpr u32 TURN_DURATION = 100;
inline constexpr i32 BUILD_FRAMES = 10;

inline std::unique_ptr<TVXEntityDescFull> Make(bool towers) {
  auto entity = std::make_unique<TVXEntityDescFull>();
  entity->directions = 8;
  entity->animCount = 19;
  entity->stateCount = 2;
  auto anim = [&](i32 index, u32 duration, u32 action) {
    TVXEntityDesc::TAnim& a = entity->anims[static_cast<size_t>(index)];
    a.present = true;
    a.startState = 1;
    a.endState = 1;
    a.duration = duration;
    a.actionTime = action;
    auto record = std::make_unique<TVXEntityAnim>();
    record->frames = index == 0 ? BUILD_FRAMES : 4;
    record->duration = static_cast<i32>(duration);
    record->actionTime = static_cast<i32>(action);
    entity->animRecords[static_cast<size_t>(index)] = std::move(record);
  };
  anim(0, 1000, 0);
  anim(1, 100, 0);
  anim(4, THROW_DURATION, THROW_ACTION);
  anim(17, TURN_DURATION, 0);
  anim(18, TURN_DURATION, 0);
  u32 slot = 0;
  auto point = [&](i32 x, i32 y, i32 type) {
    entity->points[slot++] = {x, y, type};
    entity->pointTypes |= 1u << type;
  };
  for (i32 i = 0; i < 8; ++i) point(10 * i, -30, ENTITY_POINT_LAUNCH);
  if (towers) {
    point(-80, 0, ENTITY_POINT_TOWER);
    point(80, 0, ENTITY_POINT_TOWER);
    point(0, 100000, ENTITY_POINT_TOWER);
  }
  entity->pointCount = static_cast<i32>(slot);
  entity->layerCount = 1;
  entity->layers[0].name = "body";
  return entity;
}

}  // namespace catapult_entity
