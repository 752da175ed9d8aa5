#pragma once

#include "zovm/base/Types.h"

// Identity values: the address of a unique, constant name string. Null means
// success for errors. Ids are compared by pointer, never by their text, so two
// words with equal text are still different errors.
using TErrorId = const char*;
using TClassId = const char*;

// Declares an error word in a header. Each word is its own inline array, so its
// address is unique in the program even when another word has the same text.
#define ZV_ERROR_WORD(NAME, TEXT)                   \
  inline constexpr char NAME##_WORD_TEXT[] = TEXT;  \
  inline constexpr TErrorId NAME = NAME##_WORD_TEXT

// The root of all engine classes. It holds no data; it answers the identity of
// the most derived class and casts to a named part of the object.
class CObject {
 public:
  static constexpr char CLASS_NAME[] = "CObject";
  static constexpr TClassId CLASS_ID = CLASS_NAME;

  virtual ~CObject() = default;
  virtual TClassId GetClassId() const { return CLASS_ID; }
  // The part of this object that belongs to the class named by id, or null.
  virtual void* CastTo(TClassId id) { return id == CLASS_ID ? this : nullptr; }
};

// Put inside a class body derived (directly) from BASE: gives the class its own
// id word and the two identity operations, delegating unknown ids to BASE.
#define ZV_CLASS(CLASS, BASE)                                             \
 public:                                                                  \
  static constexpr char CLASS_NAME[] = #CLASS;                            \
  static constexpr TClassId CLASS_ID = CLASS_NAME;                        \
  TClassId GetClassId() const override { return CLASS_ID; }               \
  void* CastTo(TClassId classId) override {                               \
    return classId == CLASS_ID ? static_cast<void*>(this)                 \
                               : BASE::CastTo(classId);                   \
  }                                                                       \
                                                                          \
 private:

// Safe down-cast through CastTo: null when the object is not a T.
template <class T>
T* ObjectCast(CObject* object) {
  return object ? static_cast<T*>(object->CastTo(T::CLASS_ID)) : nullptr;
}

// The general error words.
ZV_ERROR_WORD(ERR_UNKNOWN, "\"Unknown error\"");
ZV_ERROR_WORD(ERR_NOTIMPLEMENTED, "\"Not implemented yet\"");
ZV_ERROR_WORD(ERR_ALLOCFAIL, "ALLOCFAIL");
ZV_ERROR_WORD(ERR_LOCKFAIL, "LOCKFAIL");
ZV_ERROR_WORD(ERR_REALLOCFAIL, "REALLOCFAIL");
ZV_ERROR_WORD(ERR_NOTLOCKED, "NOTLOCKED");
ZV_ERROR_WORD(ERR_INDEXOUTOFRANGE, "INDEXOUTOFRANGE");
ZV_ERROR_WORD(ERR_BUFFERTOOSMALL, "BUFFERTOOSMALL");
ZV_ERROR_WORD(ERR_BADPARAMS, "BADPARAMS");
ZV_ERROR_WORD(ERR_OUTOFRANGE, "OUTOFRANGE");
ZV_ERROR_WORD(ERR_NOTFOUND, "NOTFOUND");
ZV_ERROR_WORD(ERR_INVALIDFORMAT, "INVALIDFORMAT");
ZV_ERROR_WORD(ERR_WHATAMESS, "WHATAMESS");
