#pragma once

// A hero's formation: the slots its army stands in and the sample path it
// moves along. The paths read it through IVXFormPath.

#include "engine/world/PathServices.h"

class CVXFormObj : public IVXFormPath {
 public:
  ~CVXFormObj() override = default;
};
