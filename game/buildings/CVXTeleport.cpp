// The teleport: pairing, the exit vector, the players that traversed it, its
// saved form, its map objects file attribute and its mark in the editor.

#include "game/buildings/CVXTeleport.h"

#include <string>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/render/CVXVisible.h"
#include "engine/render/TVXDrawEffects.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/BuildingThreadIds.h"
#include "game/buildings/CVXSettlement.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CXmlReader.h"
#include "zovm/file/FileTree.h"
#include "zovm/file/XmlRecord.h"

#include "zovm/base/SyncGuard.h"

// Pairs teleports by handle rather than by pointer, so every use of the partner looks the handle
// up again and may get null. LinkTo sets both ends, ReadXml calls it for the settlement index in
// the map objects file, and the destructor undoes it. Traversal is a mask of player see flags that
// Traverse widens and WasTraversedBy tests. The exit vector is not part of the record: it comes
// from the class at construction and again at the end of Persist.
TService<IVXEditorPlaceTool> g_EditorPlaceTool;

namespace {

// The see flags of a player index; 0 for an index without a player.
u32 TeleportSeeFlags(i32 player) {
  if (player < 0 || player >= PLAYER_COUNT) return 0;
  const CVXPlayer* record = g_GamePlayers->PlayerOfIndex(player);
  return record ? record->seeflags : 0;
}

}  // namespace

CVXTeleport::CVXTeleport(CVXScriptClass* scriptClass) : CVXBuilding(scriptClass) { TakeExitVector(); }

CVXTeleport::~CVXTeleport() {
  CVXTeleport* other = GetDestinationTeleport();
  // The partner is cleared only if it still leads here. After A is linked with B and then C with
  // B, A still names B while B names C, so destroying A must leave the pair of B and C alone.
  if (other && other != this && other->destination == handle) other->destination = HANDLE_NONE;
}

void CVXTeleport::TakeExitVector() {
  exitVector = ScriptClass ? TPoint{ScriptClass->exitVectorX, ScriptClass->exitVectorY}
                           : TPoint{CLASS_INT_UNSET, CLASS_INT_UNSET};
}

void CVXTeleport::LinkTo(CVXTeleport& other) {
  destination = other.handle;
  other.destination = handle;
}

CVXTeleport* CVXTeleport::GetDestinationTeleport() const {
  return destination == HANDLE_NONE ? nullptr : ObjectCast<CVXTeleport>(HandleGet(destination));
}

// One shared bit is enough: once flags 0x2 are in the mask, a player with see flags 0x6 also
// counts as having traversed.
bool CVXTeleport::WasTraversedBy(i32 index) const { return (traversed & TeleportSeeFlags(index)) != 0; }

void CVXTeleport::Traverse(i32 index) { traversed |= TeleportSeeFlags(index); }

void CVXTeleport::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "Teleport");
  CVXBuilding::Persist(stream);
  if (stream.loading) RefuseForeignBuildingThreads(*this, {});
  stream.PersistUShort(destination, "destination");
  stream.PersistUInt(traversed, "traversed");
  TakeExitVector();
}

void CVXTeleport::UpdateVisibleAnim() {
  CVXBuilding::UpdateVisibleAnim();
  if (!Visible || !g_WorldMode->IsEditor()) return;
  if (g_EditorPlaceTool->SelectedPlacingObject() == this)
    Visible->effects.Add(EFFECT_BRIGHTEN, TELEPORT_EDITOR_BRIGHTEN);
}

TErrorId CVXTeleport::ReadXml(const TXmlElement& element) {
  if (TErrorId err = CVXBuilding::ReadXml(element)) return err;
  bool given = false;
  i32 index = -1;
  XmlMatchAttributes(element, {"destination_set"}, [&](int, const std::string& value) {
    given = true;
    index = StrToInt(value.c_str());
  });
  // A missing index only leaves a log line and is no error, so the map goes on loading with this
  // teleport unpaired.
  if (!given || index == -1) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("\r\n %s", "Incorrect teleport dest");
    return nullptr;
  }
  // A slot that holds no settlement, a settlement without buildings or one
  // whose first building is no teleport leaves this one unpaired.
  const CVXSettlement* target = CVXSettlement::FromId(index);
  if (!target || target->GetBuildings().handles.empty()) return nullptr;
  // LinkTo writes both ends, so it is enough that one teleport of a pair finds the other while the
  // file is read.
  if (auto* other = ObjectCast<CVXTeleport>(HandleGet(target->GetBuildings().handles.front()))) LinkTo(*other);
  return nullptr;
}

TErrorId CVXTeleport::WriteXml(CFile& file) {
  const CVXTeleport* other = GetDestinationTeleport();
  const CVXSettlement* target = other ? other->GetSettlement() : nullptr;
  // An unpaired teleport, or one whose partner has no settlement, writes no attribute, which
  // ReadXml takes as unpaired.
  if (target) {
    const std::string line = XmlAttributeLine("\r\n\t", "destination_set", std::to_string(target->id));
    if (TErrorId err = file.Write(line.data(), static_cast<u32>(line.size()), nullptr)) return err;
  }
  return CVXBuilding::WriteXml(file);
}
