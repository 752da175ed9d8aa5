#pragma once

#include <map>
#include <new>
#include <span>

#include "engine/core/Forward.h"
#include "zovm/base/CObject.h"

// Makes one blank object of a class for loading, or null when memory is out.
using TClassFactory = CVXPersistent* (*)();

// The factory of a class's blank object: null when memory is out, so that a
// load ends with "Unknown error" rather than an exception of its own.
template <class T>
CVXPersistent* MakeBlank() {
  return new (std::nothrow) T;
}

// The number that no class has; also the null reference of the streams.
inline constexpr u16 CLASS_NUMBER_NONE = 0xFFFF;

// One row of the class-number table: every persistent class of the program
// and the number its objects carry in saves, replays and network commands.
// The numbers are part of those formats and never change.
struct TClassNumber {
  u16 number;
  const char* name;  // the text of the class-id word
};

// The 80 rows, numbers 11 to 90 in ascending order.
std::span<const TClassNumber> GetClassNumberTable();
// The number of the class-id word text in the table, CLASS_NUMBER_NONE if absent.
u16 FindClassNumber(const char* name);

// Ties class numbers to classes: class-id word -> number for saving, number
// -> factory for loading. Words are keyed by identity (address), never text.
class CVXClassRegistry {
 public:
  CVXClassRegistry() = default;
  CVXClassRegistry(const CVXClassRegistry&) = delete;
  CVXClassRegistry& operator=(const CVXClassRegistry&) = delete;

  // Overwrites entries under the same number or word.
  void Register(u16 number, TClassId classId, TClassFactory factory);
  // Registers under the number the table gives the word's text; NOTFOUND (and
  // nothing registered) for a word the table does not list. Subsystems
  // register their classes this way, so the numbers always follow the table.
  [[nodiscard]] TErrorId RegisterByName(TClassId classId, TClassFactory factory);
  // CLASS_NUMBER_NONE when the word is not registered.
  u16 GetNumber(TClassId classId) const;
  // A new blank object, or null for an unknown number, a missing factory or a
  // factory that made nothing. The caller owns the object.
  CVXPersistent* Create(u16 number) const;
  // The word and factory registered under the number; false when none is.
  bool GetEntry(u16 number, TClassId& classId, TClassFactory& factory) const;

 private:
  struct TEntry {
    TClassId classId;
    TClassFactory factory;
  };
  std::map<TClassId, u16> numbers;
  std::map<u16, TEntry> entries;
};

// The one registry; null before CreateClassRegistry and after DestroyClassRegistry.
extern CVXClassRegistry* g_ClassRegistry;

// Registers the persistent classes of one subsystem (through RegisterByName).
// The start-up passes one per subsystem, so lower folders never name higher ones.
using TClassRegistrar = void (*)(CVXClassRegistry& registry);

// Makes the registry, registers this folder's classes (CHandleObject), then
// runs the registrars in order. The maps do not change afterwards.
void CreateClassRegistry(std::span<const TClassRegistrar> registrars = {});
// Destroys the registry; harmless when there is none.
void DestroyClassRegistry();

// Copies the file at path into the stream (saving) or recreates it from the
// stream (loading): a 32-bit "filesize", then raw "data" blocks of at most
// 1 MiB. A load writes a temporary file that replaces path only when complete
// (CFileReplacement), so a cut or refused stream leaves the file as it was.
// Throws CVXPersistException: the open's error word, READFAIL for a size
// beyond the stream, INVALIDFORMAT when the file moves fewer bytes than
// asked, or the word of a failed replacement.
void PersistFile(CVXPersistStream& stream, const char* path);
