#pragma once

#include "zovm/base/SeamServices.h"

class CVXScriptObj;

// What script objects ask of the game about how they show themselves.

// The classes of the marks an object shows when it appears or disappears.
inline constexpr char OBJMARK_SHOW_CLASS[] = "show_feedback";
inline constexpr char OBJMARK_HIDE_CLASS[] = "hide_feedback";

// The feedback marks objects show. Default: none is made.
class IVXObjectMarks {
 public:
  virtual ~IVXObjectMarks() = default;
  // Makes an object of the script class and, when it is a feedback mark,
  // attaches it to the object.
  virtual void AttachMark(const char* markClass, CVXScriptObj& object) { (void)markClass, (void)object; }
};
extern TService<IVXObjectMarks> g_ObjectMarks;

