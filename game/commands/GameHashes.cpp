/*
 * Combines the eight subsystem hash words into one, passes them through a persist stream and
 * prints them as text for the desync dump. Dump builds its text with AppendDump and returns the
 * error of WriteDumpText.
 */
#include "game/commands/GameHashes.h"

#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/TextFormat.h"
#include "zovm/file/CFile.h"
#include "zovm/base/SyncGuard.h"

TVXGameHashes g_GameHashes;

TErrorId WriteDumpText(CFile& file, const std::string& text) {
  return file.Write(text.data(), static_cast<u32>(text.size()), nullptr);
}

u32 TVXGameHashes::Combined() const {
  // Equal words cancel out: slots and threads both 5 with the rest 0 give 0, the same as all
  // clear. A match here is therefore weaker than operator==, which compares word by word.
  return slots ^ threads ^ pathfinder ^ exploration ^ scriptstate ^ netcmds ^ extra ^ ai;
}

void TVXGameHashes::Persist(CVXPersistStream& stream) {
  CVXPersistTag tag(stream, "GameHashes");
  stream.PersistUInt(slots, "slots");
  stream.PersistUInt(threads, "threads");
  stream.PersistUInt(pathfinder, "pathfinder");
  stream.PersistUInt(exploration, "exploration");
  stream.PersistUInt(scriptstate, "scriptstate");
  stream.PersistUInt(netcmds, "netcmds");
  stream.PersistUInt(extra, "extra");
  stream.PersistUInt(ai, "ai");
}

void TVXGameHashes::AppendDump(std::string& out) const {
  // The argument order must follow the labels.
  AppendFormat(out,
               "\n[HASHES]\nslots = %08x\nthreads = %08x\npathfinder = %08x\nexploration = %08x\nscriptstate = %08x\n"
               "netcmds = %08x\nextrahash = %08x\naihash = %08x\nhashofthehashes = %08x\n\n[HASHHISTORY]\n",
               slots, threads, pathfinder, exploration, scriptstate, netcmds, extra, ai, Combined());
}

TErrorId TVXGameHashes::Dump(CFile& file) const {
  std::string text;
  AppendDump(text);
  return WriteDumpText(file, text);
}
