/*
 * Maps persistent classes to fixed numbers and back, and copies whole files through a persist
 * stream. A constant table ties class names to numbers; RegisterByName looks a class up there and
 * fills two maps, one from class id to number for saving and one from number to factory for
 * loading. CreateClassRegistry must run before g_ClassRegistry is used. PersistFile stands apart
 * from the registry and serves both directions, depending on the stream's loading flag.
 */
#include "engine/core/CVXClassRegistry.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/core/FileReplacement.h"
#include "zovm/file/CFile.h"

#include "zovm/base/SyncGuard.h"

CVXClassRegistry* g_ClassRegistry = nullptr;

namespace {

// Each number may appear only once: Register keeps one factory per number, so with two classes on
// the same number both would load as the one registered last.
constexpr TClassNumber CLASS_NUMBERS[] = {
    {11, "CHandleObject"},
    {12, "CVXDestLock"},
    {13, "CVXPathRetry"},
    {14, "CVXPathCoop"},
    {15, "CVXSPath"},
    {16, "CVXUnit"},
    {17, "CVXDecorObj"},
    {18, "CVXScriptObj"},
    {19, "CVXBarrack"},
    {20, "CVXBuilding"},
    {21, "CVXHero"},
    {22, "CVXHolder"},
    {23, "CVXItemHolder"},
    {24, "CVXOutpost"},
    {25, "CVXGroupQuery"},
    {26, "CVXNamedObjQuery"},
    {27, "CVXSettlement"},
    {28, "CVXTownHall"},
    {29, "CVXWagon"},
    {30, "CVXWarehouse"},
    {31, "CVXCmdItemPt"},
    {32, "CVXCmdVoid"},
    {33, "CVXCmdPoint"},
    {34, "CVXCmdObject"},
    {35, "CVXCmdItemObject"},
    {36, "CVXArrowShot"},
    {37, "CVXFeedback"},
    {38, "CVXFormObj"},
    {39, "CVXArea"},
    {40, "CVXAdvArea"},
    {41, "CVXDruid"},
    {42, "CVXMapObj"},
    {43, "CVXClassPlayerAreaQuery"},
    {44, "CVXSetOpQuery"},
    {45, "CVXBuildingsInSettlementQuery"},
    {46, "CVXUnitsInSettlementQuery"},
    {47, "CVXPlayerFlagsQuery"},
    {48, "CVXMapAreaQuery<TRectArea>"},
    {49, "CVXMapAreaQuery<TCircleArea>"},
    {50, "CVXObjsInSightQuery"},
    {51, "CVXAttachedUnitsQuery"},
    {52, "CVXPartyQuery"},
    {53, "CVXObjQuery"},
    {54, "CVXFireSmoke"},
    {55, "CVXFireSmokePoint"},
    {56, "CVXGate"},
    {57, "CVXShip"},
    {58, "CVXTavern"},
    {59, "CVXTeleport"},
    {60, "CVXGhost"},
    {61, "CVXArmy"},
    {62, "CVXAI"},
    {63, "TVXSquad"},
    {64, "CVXGlobalSpells"},
    {65, "CVXFog"},
    // The map's exploration record has no word of its own and answers with
    // its base's: loading 66 always makes an exploration record.
    {66, "CVXThreadable"},
    {67, "CVXAIHelper"},
    {68, "CVXTilePathfinder"},
    {69, "CVXSmartPathfinder"},
    {70, "TVXBasicGameSettings"},
    {71, "TVXEditSettings"},
    {72, "TVXGameSettings"},
    {73, "TVXGameSingleSettings"},
    {74, "TVXGameAdvSettings"},
    {75, "TVXGameMultiSettings"},
    {76, "CVXConvFeedback"},
    {77, "CVXItem"},
    {78, "CVXSacrifice"},
    {79, "CVXSequenceManager"},
    {80, "CVXSequence"},
    {81, "CVXPlayerBonus"},
    {82, "CVXFlyingUnit"},
    {83, "CVXCFBMan"},
    {84, "CVXTeamStatus"},
    {85, "CVXCatapult"},
    {86, "CVXCatapultShot"},
    {87, "CVXPlayerScripts"},
    {88, "CVXProtectiveSacrifice"},
    {89, "CVXItemScript"},
    // A queued command with an object list and a point; without a number
    // such a queue could not be saved.
    {90, "CVXCmdObjListPoint"},
};

// Bounds the copy buffer of PersistFile: a file of 2500000 bytes moves as two blocks of 1048576
// and one of 402848.
constexpr u32 FILE_CHUNK = 0x100000;

}  // namespace

std::span<const TClassNumber> GetClassNumberTable() { return CLASS_NUMBERS; }

u16 FindClassNumber(const char* name) {
  if (!name) return CLASS_NUMBER_NONE;
  for (const TClassNumber& row : CLASS_NUMBERS) {
    if (std::strcmp(row.name, name) == 0) return row.number;
  }
  return CLASS_NUMBER_NONE;
}

void CVXClassRegistry::Register(u16 number, TClassId classId, TClassFactory factory) {
  // The two maps are overwritten independently. Giving a number to another class replaces its
  // factory, but the earlier class id still answers with that number.
  numbers[classId] = number;
  entries[number] = TEntry{classId, factory};
}

TErrorId CVXClassRegistry::RegisterByName(TClassId classId, TClassFactory factory) {
  // The id is compared as text here, but as an address in the maps. The same text at another
  // address finds its number here, yet GetNumber does not know it until it is registered itself.
  const u16 number = FindClassNumber(classId);
  if (number == CLASS_NUMBER_NONE) return ERR_NOTFOUND;
  Register(number, classId, factory);
  return nullptr;
}

u16 CVXClassRegistry::GetNumber(TClassId classId) const {
  auto found = numbers.find(classId);
  return found == numbers.end() ? CLASS_NUMBER_NONE : found->second;
}

CVXPersistent* CVXClassRegistry::Create(u16 number) const {
  auto found = entries.find(number);
  if (found == entries.end() || !found->second.factory) return nullptr;
  return found->second.factory();
}

bool CVXClassRegistry::GetEntry(u16 number, TClassId& classId, TClassFactory& factory) const {
  auto found = entries.find(number);
  if (found == entries.end()) return false;
  classId = found->second.classId;
  factory = found->second.factory;
  return true;
}

void CreateClassRegistry(std::span<const TClassRegistrar> registrars) {
  // Starting from an empty registry makes a repeated call drop all earlier registrations.
  DestroyClassRegistry();
  g_ClassRegistry = new CVXClassRegistry();
  (void)g_ClassRegistry->RegisterByName(CHandleObject::CLASS_ID, &MakeBlank<CHandleObject>);
  for (TClassRegistrar registrar : registrars) {
    if (registrar) registrar(*g_ClassRegistry);
  }
}

void DestroyClassRegistry() {
  delete g_ClassRegistry;
  // Resetting the pointer makes a second call harmless, since deleting null does nothing.
  g_ClassRegistry = nullptr;
}

void PersistFile(CVXPersistStream& stream, const char* path) {
  const bool loading = stream.loading != 0;
  // A load replaces the file only with complete content: a cut or refused
  // stream leaves the file as it was.
  CFileReplacement replacement;
  TErrorId error = nullptr;
  TFilePtr file(loading ? replacement.Begin(path, FILE_MODE_CREATE_SHARED, &error)
                        : FileOpen(path, FILE_MODE_EDIT_SHARED, &error));
  if (!file) throw CVXPersistException(error ? error : ERR_FILE);
  // When loading, the 0 is just a placeholder that the next call overwrites with the size from the
  // stream.
  i32 fileSize = loading ? 0 : static_cast<i32>(file->GetSize());
  stream.PersistInt(fileSize, "filesize");
  // A negative size turns into a huge one, -1 into 4294967295, so the comparison with the bytes
  // left covers it too.
  u32 left = static_cast<u32>(fileSize);
  // The size comes from the stream when loading: it cannot exceed what is left.
  if (loading && left > stream.GetBytesLeft()) throw CVXPersistException(ERR_READFAIL);
  // Allocated after the size check, so a wrong size does not get this far. An empty file still
  // gets a one-byte buffer; the loop is then skipped, and a load commits an empty file.
  auto buffer = std::make_unique<u8[]>(left < FILE_CHUNK ? (left ? left : 1) : FILE_CHUNK);
  while (left) {
    const u32 n = left < FILE_CHUNK ? left : FILE_CHUNK;
    u32 done = 0;
    if (loading) {
      stream.PersistRaw(buffer.get(), n, "data");
      // A short transfer counts as an error even if the call reports none. Throwing here means
      // Commit is not reached.
      if (file->Write(buffer.get(), n, &done) || done != n) throw CVXPersistException(ERR_INVALIDFORMAT);
    } else {
      if (file->Read(buffer.get(), n, &done) || done != n) throw CVXPersistException(ERR_INVALIDFORMAT);
      stream.PersistRaw(buffer.get(), n, "data");
    }
    left -= n;
  }
  if (loading) {
    // Reached only after the last block is written. The open file is handed over to Commit, so it
    // must not be used afterwards.
    if (TErrorId commitError = replacement.Commit(std::move(file))) throw CVXPersistException(commitError);
  }
}
