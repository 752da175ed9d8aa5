#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "engine/world/CVXPath.h"
#include "engine/world/SharedRoutes.h"

class CVXDestLock;
class IVXFormPath;

// Route flags.
inline constexpr u32 RETRY_RESERVE = 0x1;       // search with the owner as mover, lock the route's end
inline constexpr u32 RETRY_CANCELLED = 0x2;
inline constexpr u32 RETRY_FAILED = 0x4;        // the last search failed (lone movers)
inline constexpr u32 RETRY_SPOT_TRIED = 0x8;    // a free spot near the destination was tried
inline constexpr u32 RETRY_SEARCHING = 0x10;
inline constexpr u32 RETRY_RECAST = 0x20;       // search again at the next step
inline constexpr u32 RETRY_SUBSTITUTE = 0x40;   // the route leads to a substitute spot
inline constexpr u32 RETRY_DONE = 0x80;         // formation slot finished for good
inline constexpr u32 RETRY_IGNORE_GATES = 0x100;
inline constexpr u32 RETRY_DEFERRED = 0x200;     // the window's search budget turned the search away
// The unit flag the formation step clears when a closed gate stops the member.
inline constexpr u32 UNIT_FLAG_GATE_WAIT = 0x10000;

// Destination kinds.
inline constexpr i32 RETRY_KIND_POINT = 0;
inline constexpr i32 RETRY_KIND_OBJECT = 1;
inline constexpr i32 RETRY_KIND_SLOT = 2;
inline constexpr i32 RETRY_KIND_NONE = 3;

// The path a unit holds: it knows the destination (a point, an object or the
// unit's formation slot), asks the pathfinder for a route, walks it through a
// CVXPathCoop, and searches again when the route fails (target moved, hostile
// closed gate ahead, passability changed, route ended short). Movers that
// reserve their destination place a destination lock at the route's end.
class CVXPathRetry : public CVXPath {
  ZV_CLASS(CVXPathRetry, CVXPath)

 public:
  // A gate the route crosses with the route's remaining length there.
  using TGateEntry = std::pair<CVXMapObj*, i32>;

  // The blank object of a load.
  CVXPathRetry() = default;
  explicit CVXPathRetry(CVXMapObj* newOwner) : owner(newOwner) {}
  // Destroys the lock and the inner route.
  ~CVXPathRetry() override;

  // Scope "VXPathRetry" and its followers. Loading throws INVALIDFORMAT for
  // an unknown kind, a negative or oversized gate count, or a gate that is no
  // gate; the formation is cleared.
  void Persist(CVXPersistStream& stream) override;

  bool GetNextStep(TPoint& point, u32& duration) override;
  void AdvanceStep() override;
  TPoint GetEndPoint() override;
  // The inner remaining length, plus 32000 when its search missed.
  i32 GetRemaining() override;
  void Cancel() override;
  i32 GetStepLength() override { return 0; }
  i32 GetSuccess() override { return inner ? inner->GetSuccess() : 0; }
  CVXSPath* GetSPath() override { return inner ? inner->GetSPath() : nullptr; }

  // Range is limited to 999. True while the route is usable.
  bool SetDestPoint(bool force, i32 x, i32 y, i32 range, i32 minRange, IVXFormPath* newFormation, bool reserve);
  // Range limited to 999, then stored as at most 920.
  bool SetDestObject(bool force, CVXMapObj* target, i32 range, i32 minRange, IVXFormPath* newFormation, bool reserve);
  void SetDestSlot(IVXFormPath* newFormation);
  TPoint GetDestPoint();
  // from (-1, -1): the mover's position. True when a route was found, or
  // when the window's search budget turned the search away (RETRY_DEFERRED:
  // the walk stands until the next window and asks again).
  bool RecastPathfind(TPoint from);
  bool IsDestReached();
  bool IsTargetMoved();
  // Asks again for a route the budget turned away (the window's first
  // search serves them), keeping the answer for the asking that set it off.
  void ServeCarried() { servedAnswer = RecastPathfind(TPoint{-1, -1}); }
  // 1 passable, 3 blocked.
  i32 CheckGate(size_t index);
  // A free spot on a random ray from (x, y), or (-1, -1).
  TPoint FindFreeSpotNear(CVXMapObj& mover, i32 x, i32 y);

  // Searches through the destination circles and handles hostile gates; the
  // route may be replaced. True when a route was found.
  bool FindPathThroughGates(TPoint dest, i32 range, i32 minRange, TPoint from, i32 radius, CVXMapObj* mover,
                            std::unique_ptr<CVXSPath>& path, std::vector<TGateEntry>& gates);
  // The gates whose passage line the route crosses, nearest first.
  static void CollectGates(CVXSPath& route, std::vector<TGateEntry>& gates);
  // FindPathThroughGates, but a lone unit's walk to the point its group
  // order gave it, blocked from going straight, first takes the route kept
  // for the same move of a member of that order (SharedRoutes.h); its own
  // searched route is kept for them.
  bool FindOrShareRoute(TPoint dest, i32 range, i32 minRange, TPoint from, i32 radius, CVXMapObj* mover,
                        std::unique_ptr<CVXSPath>& path, std::vector<TGateEntry>& gates);
  void SetInnerPath(std::unique_ptr<CVXSPath> path);

  u32 GetFlags() const { return flags; }
  void AddFlags(u32 mask) { flags |= mask; }
  void ClearFlags(u32 mask) { flags &= ~mask; }
  i32 GetKind() const { return kind; }
  CVXPath* GetInner() const { return inner.get(); }
  CVXDestLock* GetDestLock() const { return lock; }
  // The lock is being destroyed elsewhere (the map's teardown).
  void ForgetDestLock(CVXDestLock* gone) {
    if (lock == gone) lock = nullptr;
  }
  const std::vector<TGateEntry>& GetGates() const { return gates; }
  CVXMapObj* GetOwner() const { return owner; }
  void SetFormation(IVXFormPath* newFormation) { formation = newFormation; }

  i32 GetMoverRadius();
  TPoint GetMoverPos();
  bool IsReservation();

 private:
  // A new destination was stored: search for it.
  bool StartRoute(IVXFormPath* newFormation);
  // The same destination again: search only when the route ran out.
  bool KeepRoute(bool force);
  bool FormationStep(TPoint& point, u32& duration);
  // A lone unit's own walk: what the search budget may turn away.
  bool IsDeferrable();
  // The window's budget: false when the search is turned away (carried).
  bool AdmitSearch();
  // A lone unit's walk to a point asking again soon from the spot where its
  // search for the same place came to nothing (g_FutileSearches): that
  // search's route in `path` (no length: it found none), without a search
  // and without the window's nodes. False when none is held.
  bool AnswerHeld(TPoint from, CVXSPath& path);
  CVXFutileSearches::TKey FutileKey() const;
  // Keeps (or forgets, when a candidate was reached) the search just made
  // from `from`, which gave `path`.
  void NoteFutile(TPoint from, bool missed, const CVXSPath& path);
  // The end of a failed search: a lone mover stops (RETRY_FAILED).
  bool FailSearch();
  // The step of a turned-away route: stand where it is until the next window.
  bool StandForBudget(TPoint& point, u32& duration);
  // The index of the first gate not farther than the remaining length, or -1.
  i32 NextGateAhead();
  // Step 6 of stepping: a blocked gate ahead stops, otherwise the inner step.
  bool StepThroughGates(TPoint& point, u32& duration);
  void DestroyLockAndInner();
  CVXMapObj* Target();

  std::unique_ptr<CVXPath> inner;
  IVXFormPath* formation = nullptr;
  // Kind 0: x, y, range; kind 1: range, minimum range, target handle;
  // kind 2: sample number, sample end, checked gate handle.
  i32 data[3] = {0, 0, 0};
  i32 minRange0 = 0;
  u32 flags = RETRY_RESERVE;
  // Owned; the lock clears this when destroyed by the map.
  CVXDestLock* lock = nullptr;
  i32 kind = RETRY_KIND_NONE;
  std::vector<TGateEntry> gates;
  CVXMapObj* owner = nullptr;
  // The answer of the last ServeCarried, for the asking during which it ran.
  bool servedAnswer = false;
};

// Searches made by routes since start-up (a plain statistic).
extern u32 g_PathRetrySearches;

// Walks the route's segments to the first that crosses AB: the length from
// the start to the crossing. False when none crosses.
bool SPathCrossesSegment(const CVXSPath& route, TPoint a, TPoint b, i32& length);
// Whether the route crosses an edge of the rectangle (map units).
bool SPathCrossesRect(const CVXSPath& route, const TRect& rect);
// Whether segments P1P2 and P3P4 meet; point receives the crossing when it is
// one point (left unchanged for collinear overlaps of sloped segments).
bool SegmentIntersect(TPoint p1, TPoint p2, TPoint p3, TPoint p4, TPoint& point);
// A formation step's duration: the larger, compared unsigned, of the smaller
// of wanted and distance x d2 x 100 / (s2 x 50), and distance x d1 x 100 /
// (s1 x 250) (products in 64 bits); a formation without speed (a divisor 0)
// leaves wanted. With (s1, d1) = (s2, d2) the formation's speed, a step takes
// between 0.4 and 2 times the formation's time for it.
i32 ClampFormationStep(i32 distance, i32 wanted, i32 s1, i32 d1, i32 s2, i32 d2);
