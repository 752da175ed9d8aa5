#pragma once

#include <string>
#include <vector>

#include "engine/world/MapCells.h"
#include "zovm/base/SeamServices.h"
#include "game/objects/CVXScriptObj.h"

class CScriptVM;

// The thread id of an adventure area's party check and its period.
inline constexpr u32 ADVAREA_THREAD_ID = 50;
inline constexpr u32 ADVAREA_CHECK_DELAY = 1000;
// The script class of the areas the placing functions make.
inline constexpr char ADVAREA_CLASS[] = "AdvArea";

// The holders of the buildings (and ships) found in an area, each once: a
// unit inside one counts as inside the area.
using TAreaHolders = std::vector<CHandleObject*>;

// A named, invisible script object marking a circle or an axis-aligned
// rectangle (edges included) on the map. Its position is always the shape's
// centre. Class number 39. Main thread only.
class CVXArea : public CVXScriptObj {
  ZV_CLASS(CVXArea, CVXScriptObj)

 public:
  // The blank object of a load.
  CVXArea() = default;
  // A new area is a circle of radius -1.
  explicit CVXArea(CVXScriptClass* scriptClass, THandleKind handleKind = THandleKind::SYNC,
                   ThreadManager* timerManager = nullptr);

  // ---- virtual operations overridden

  // Section "Area": the script object, "circular", then "CircleArea" or "RectArea".
  void Persist(CVXPersistStream& stream) override;
  // Script object attributes, then "type", "top", "bottom", "left", "right",
  // "ptx", "pty", "r"; without "type" (or -1) the shape stays and the log
  // says "Can't read Area params".
  [[nodiscard]] TErrorId ReadXml(const TXmlElement& element) override;
  // "type", the shape's attributes, then the script object attributes.
  [[nodiscard]] TErrorId WriteXml(CFile& file) override;

  // ---- shape

  // Moves the object to the centre; the circle (centre, radius, its square).
  void SetCircle(TPoint centre, i32 radius);
  // Moves the object to the rectangle's centre; stores the rectangle.
  void SetRect(const TRect& rect);
  bool IsCircular() const { return circular != 0; }
  // The circle's centre; a rectangle's midpoint (halves truncated toward zero).
  TPoint GetCenter() const;
  // The circle's bounding rectangle, or the rectangle.
  TRect GetBounds() const;
  // Whether a point lies in the shape (edges and the exact radius included;
  // squares in 64 bits).
  bool ContainsPoint(TPoint p) const;
  // Distance from a point to the shape, 0 inside: a circle's ISqrt distance
  // minus the radius, a rectangle's larger axis excess.
  i32 DistanceTo(TPoint p) const;

  // ---- queries

  // 1 when the area holds the object: the visibility filter of `player`
  // (1-16; 0 no filter), the shape, then a unit inside a holder found in the
  // area. holders null: the area collects them itself for this call.
  i32 Contains(const CVXMapObj& object, i32 player, const TAreaHolders* holders) const;
  // A new list (the caller owns it) of the handles of `list` the area holds,
  // in the order of `list`.
  ObjList* GetObjectsInside(const ObjList& list, i32 player) const;
  // The holders of the buildings and ships in the shape, each once.
  void CollectHolders(TAreaHolders& out) const;
  // A point of the shape whose passability cell is clear, drawn from the
  // game's synchronised generator; the last point tried when all were
  // blocked; the centre for tries <= 0 or a shape wholly off the map.
  TPoint GetRandomPassablePoint(i32 tries) const;

  // ---- fields, in the order of the record

  i32 circular = 1;    // 1 circle, 0 rectangle
  TCircleArea circle;  // meaningful while circular
  TRectArea rect;      // meaningful while not circular
};

// The adventure area: while armed (NextMap and TargetArea set, enabled) its
// thread 50 checks every 1000 game-time units whether the whole party stands
// inside and then asks the adventure game for the map change. Class number 40.
class CVXAdvArea : public CVXArea {
  ZV_CLASS(CVXAdvArea, CVXArea)

 public:
  CVXAdvArea() = default;
  explicit CVXAdvArea(CVXScriptClass* scriptClass, THandleKind handleKind = THandleKind::SYNC,
                      ThreadManager* timerManager = nullptr);

  // Section "AdventureArea": "Area", "NextMap", "TargetArea", "bEnabled".
  void Persist(CVXPersistStream& stream) override;
  // 50 the party check; every other id the script object's.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return CVXScriptObj::GetThreadCount() + 1; }
  // The script object's set-up, then (not in the editor) thread 50 in 1000.
  void InitMaxScripts() override;
  // The area attributes, then "nextmap" and "targetarea".
  [[nodiscard]] TErrorId ReadXml(const TXmlElement& element) override;
  // "nextmap" and "targetarea", then the area attributes.
  [[nodiscard]] TErrorId WriteXml(CFile& file) override;

  // Thread 50: ends unarmed; else asks for the map change when every listed
  // party member is inside, and comes again in 1000.
  virtual void CheckParty();

  bool IsArmed() const { return !NextMap.empty() && !TargetArea.empty() && bEnabled == 1; }
  // "EnableArea"/"DisableArea": the flag and the thread.
  void Enable();
  void Disable();
  // Kills thread 50 and schedules it again when armed.
  void RestartCheck();

  std::string NextMap;     // the folder of the map the party travels to
  std::string TargetArea;  // the area of that map where the party arrives
  i32 bEnabled = 1;
};

// What areas ask of the running game. The defaults answer while no game runs.
class IVXAreaGame {
 public:
  virtual ~IVXAreaGame() = default;
  // The game's party (the list the script function "Party" answers). Default: none.
  virtual const ObjList* GetParty() { return nullptr; }
  // Asks an adventure game to load nextMap and place the party in the area
  // targetArea there; false when the running game is no adventure game.
  // Default: false.
  virtual bool RequestMapChange(const std::string& nextMap, const std::string& targetArea) {
    (void)nextMap, (void)targetArea;
    return false;
  }
};
extern TService<IVXAreaGame> g_AreaGame;

// The area registered under the name, or null; logs
// "GetAreaByName: Cannot find area named %s" when none is registered.
CVXArea* GetAreaByName(const std::string& name);
// The same without the log line (the script functions' lookup). A name that
// belongs to an object that is not an area counts as unknown.
CVXArea* FindAreaByName(const std::string& name);

// The script functions of areas ("AreaCenter", "DisableArea", "EnableArea",
// "GetRandomPointInArea", "AreaDistTo", "_AdvPlaceAreaRect", "_AdvPlaceAreaCirc").
i32 RegisterAreaBindings(CScriptVM& vm);
// Class numbers 39 and 40.
void RegisterAreaClasses(CVXClassRegistry& registry);
// The factory rows "CVXArea" and "CVXAdvArea".
CVXMapObj* MakeArea(CVXScriptClass& scriptClass);
CVXMapObj* MakeAdvArea(CVXScriptClass& scriptClass);
