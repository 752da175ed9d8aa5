// The point and rect functions of the built-ins. Integer arithmetic wraps in
// 32 bits (done in unsigned arithmetic); writes through a reference happen
// only when it resolves.

#include "engine/script/ScriptBuiltinFuncs.h"

#include <cmath>
#include <cstring>

#include "engine/script/CScriptVM.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Also the number of bytes a reference must resolve to before a handler reads or writes through
// it.
constexpr u32 POINT_SIZE = 8;
constexpr u32 RECT_SIZE = 16;

i32 Add(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(b)); }
i32 Sub(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) - static_cast<u32>(b)); }
// 70000 * 70000 is 4900000000, which wraps to 605032704.
i32 Mul(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) * static_cast<u32>(b)); }
// x² + y² in 32 bits, as ISqrt takes it.
u32 SquaredLength(i32 x, i32 y) { return static_cast<u32>(Add(Mul(x, x), Mul(y, y))); }

// Copied bytewise because the address comes from a script reference, whose offset need not be
// aligned for an i32.
TScriptPoint ReadPoint(const u8* at) {
  TScriptPoint p;
  std::memcpy(&p.x, at, 4);
  std::memcpy(&p.y, at + 4, 4);
  return p;
}
void WritePoint(u8* at, const TScriptPoint& p) {
  std::memcpy(at, &p.x, 4);
  std::memcpy(at + 4, &p.y, 4);
}
// The field order fixes the offsets 0, 4, 8 and 12 that the reference forms of rect::left, top,
// right and bottom are registered with; change them together.
void WriteRect(u8* at, const TScriptRect& r) {
  std::memcpy(at, &r.left, 4);
  std::memcpy(at + 4, &r.top, 4);
  std::memcpy(at + 8, &r.right, 4);
  std::memcpy(at + 12, &r.bottom, 4);
}

// Bounds are inclusive, so right == left is still one unit wide and not empty; right == left - 1
// is empty.
bool IsEmpty(const TScriptRect& r) { return r.right < r.left || r.bottom < r.top; }

// --- point ---------------------------------------------------------------

i32 PointHandler(TScriptStack& stack, const void*) {
  // Arguments come off in reverse: the last one of the script's call is on top.
  const i32 y = stack.Pop<i32>();
  const i32 x = stack.Pop<i32>();
  stack.PushPoint({x, y});
  return SCRIPT_CONTINUE;
}


// A reference to a field: the receiver's reference moved by the field's offset.
template <u32 OFFSET>
i32 FieldRefHandler(TScriptStack& stack, const void*) {
  TScriptObjRef ref = stack.PopRef();
  // The reference is not resolved here. One that leads nowhere is passed on, and whoever reads or
  // writes through it has to deal with that.
  ref.offset += OFFSET;
  stack.PushRef(ref);
  return SCRIPT_CONTINUE;
}

i32 PointSetHandler(TScriptStack& stack, const void*) {
  const i32 y = stack.Pop<i32>();
  const i32 x = stack.Pop<i32>();
  const TScriptObjRef ref = stack.PopRef();
  // Without a point to store into, the point asked for is yielded all the same.
  if (u8* at = ScriptRefPlainAddress(ref, POINT_SIZE)) WritePoint(at, {x, y});
  stack.PushPoint({x, y});
  return SCRIPT_CONTINUE;
}

i32 PointSetLenHandler(TScriptStack& stack, const void*) {
  const i32 length = stack.Pop<i32>();
  const TScriptObjRef ref = stack.PopRef();
  u8* at = ScriptRefPlainAddress(ref, POINT_SIZE);
  // Both arguments are already popped, so leaving here keeps the stack balanced; the function has
  // no result to push.
  if (!at) return SCRIPT_CONTINUE;
  TScriptPoint p = ReadPoint(at);
  // {3, 4} set to length 10 has l = 5 and becomes {6, 8}. The length is floored, so short vectors
  // come out coarse: {1, 1} has l = 1 and becomes {10, 10}.
  const i32 l = static_cast<i32>(ScriptISqrt(SquaredLength(p.x, p.y)));
  if (l != 0) {
    // l is at most 0xFFFF and positive, so the divisions cannot trap.
    p.x = Mul(length, p.x) / l;
    p.y = Mul(length, p.y) / l;
  } else {
    // No direction to scale along, so the vector is laid on the y axis. Besides the origin this
    // takes points whose squared length wraps to 0, such as {65536, 0}.
    p = {0, length};
  }
  WritePoint(at, p);
  return SCRIPT_CONTINUE;
}

i32 PointLenHandler(TScriptStack& stack, const void*) {
  const TScriptPoint p = stack.PopPoint();
  // Exact (rounded down) while x² + y² stays below 2^32. Beyond that the wrapped sum is used:
  // {70000, 0} answers 24597.
  stack.Push(static_cast<i32>(ScriptISqrt(SquaredLength(p.x, p.y))));
  return SCRIPT_CONTINUE;
}

i32 PointRotHandler(TScriptStack& stack, const void*) {
  const i32 degrees = stack.Pop<i32>();
  const TScriptObjRef ref = stack.PopRef();
  u8* at = ScriptRefPlainAddress(ref, POINT_SIZE);
  if (!at) return SCRIPT_CONTINUE;
  const TScriptPoint p = ReadPoint(at);
  // The factor scripts have always used; it is not quite pi/180.
  const double angle = degrees * 0.017453292519444445;
  double sine;
  double cosine;
  ScriptSinCos(angle, sine, cosine);
  const double x = p.x;
  const double y = p.y;
  // With y growing downwards this turns counterclockwise: {10, 0} by 90 degrees becomes {0, -10}.
  // Both coordinates are truncated toward zero, so repeated small turns shrink a vector: {1, 1}
  // turned by 45 degrees twice goes to {1, 0} and then {0, 0}. Scripts that need a steady radius
  // should turn from an unrotated original.
  WritePoint(at, {ScriptFloatToInt(x * cosine + y * sine), ScriptFloatToInt(y * cosine - x * sine)});
  return SCRIPT_CONTINUE;
}

i32 PointInRectHandler(TScriptStack& stack, const void*) {
  const TScriptRect r = stack.PopRect();
  const TScriptPoint p = stack.PopPoint();
  // All four edges belong to the rectangle, and an empty one contains no point.
  stack.PushBool(r.left <= p.x && p.x <= r.right && r.top <= p.y && p.y <= r.bottom);
  return SCRIPT_CONTINUE;
}

i32 PointIntoRectHandler(TScriptStack& stack, const void*) {
  const TScriptRect r = stack.PopRect();
  const TScriptObjRef ref = stack.PopRef();
  u8* at = ScriptRefPlainAddress(ref, POINT_SIZE);
  if (!at) return SCRIPT_CONTINUE;
  TScriptPoint p = ReadPoint(at);
  // Raised to the low bound first, then lowered to the high one (an empty
  // rectangle ends at its high bound).
  if (p.x < r.left) p.x = r.left;
  // With left 10 and right 5, an x of 7 is first raised to 10 and then lowered to 5. Swapping the
  // two tests would end at 10 instead.
  if (p.x > r.right) p.x = r.right;
  if (p.y < r.top) p.y = r.top;
  if (p.y > r.bottom) p.y = r.bottom;
  WritePoint(at, p);
  return SCRIPT_CONTINUE;
}

i32 PointDistHandler(TScriptStack& stack, const void*) {
  const TScriptPoint b = stack.PopPoint();
  const TScriptPoint a = stack.PopPoint();
  // The order of the two points does not matter, since the differences are squared: {1, 2} and {4,
  // 6} give 3 and 4, so 5.
  stack.Push(static_cast<i32>(ScriptISqrt(SquaredLength(Sub(b.x, a.x), Sub(b.y, a.y)))));
  return SCRIPT_CONTINUE;
}

// --- rect ----------------------------------------------------------------

template <i32 TScriptRect::*FIELD>
i32 RectFieldHandler(TScriptStack& stack, const void*) {
  stack.Push(stack.PopRect().*FIELD);
  return SCRIPT_CONTINUE;
}

i32 RectWidthHandler(TScriptStack& stack, const void*) {
  const TScriptRect r = stack.PopRect();
  // Inclusive bounds need the extra 1: left 10 and right 19 are 10 wide, and right == left - 1
  // gives 0.
  stack.Push(Add(Sub(r.right, r.left), 1));
  return SCRIPT_CONTINUE;
}
i32 RectHeightHandler(TScriptStack& stack, const void*) {
  const TScriptRect r = stack.PopRect();
  stack.Push(Add(Sub(r.bottom, r.top), 1));
  return SCRIPT_CONTINUE;
}

i32 RectSetHandler(TScriptStack& stack, const void*) {
  TScriptRect r;
  // Popped from the last argument back to the first, with the receiver's reference underneath.
  // Unlike point::Set this yields nothing, so an unresolved reference simply drops the values.
  r.bottom = stack.Pop<i32>();
  r.right = stack.Pop<i32>();
  r.top = stack.Pop<i32>();
  r.left = stack.Pop<i32>();
  const TScriptObjRef ref = stack.PopRef();
  if (u8* at = ScriptRefPlainAddress(ref, RECT_SIZE)) WriteRect(at, r);
  return SCRIPT_CONTINUE;
}

i32 RectCenterHandler(TScriptStack& stack, const void*) {
  const TScriptRect r = stack.PopRect();
  // The division truncates toward zero, not downwards: bounds 0 and 3 give 1, bounds -3 and 0 give
  // -1. The sum wraps before it is halved.
  stack.PushPoint({Add(r.left, r.right) / 2, Add(r.top, r.bottom) / 2});
  return SCRIPT_CONTINUE;
}

i32 IntersectRectsHandler(TScriptStack& stack, const void*) {
  const TScriptRect b = stack.PopRect();
  const TScriptRect a = stack.PopRect();
  // Rectangles that do not meet give an inverted one, which IsEmpty recognises: {0, 0, 9, 9} and
  // {20, 0, 29, 9} give {20, 0, 9, 9}. It is pushed as it stands, not normalised.
  stack.PushRect({a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
                   a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom});
  return SCRIPT_CONTINUE;
}

i32 AddRectsHandler(TScriptStack& stack, const void*) {
  const TScriptRect b = stack.PopRect();
  const TScriptRect a = stack.PopRect();
  // An empty rectangle must not stretch the union with its bounds. When both are empty, the first
  // argument is the answer.
  if (IsEmpty(b)) {
    stack.PushRect(a);
  } else if (IsEmpty(a)) {
    stack.PushRect(b);
  } else {
    stack.PushRect({a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
                     a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom});
  }
  return SCRIPT_CONTINUE;
}

// --- sine and cosine -----------------------------------------------------
// Minimax polynomials on [-pi/4, pi/4] and a three-part reduction by pi/2.

constexpr double INV_PIO2 = 6.36619772367581382433e-01;
// A part of 33 bits leaves 20 of a double's 53 bits free, so its product with a quarter-turn count
// below 2^20 is exact. The matching T constant holds what remains of pi/2 after the parts so far.
constexpr double PIO2_1 = 1.57079632673412561417e+00;   // first 33 bits of pi/2
constexpr double PIO2_1T = 6.07710050650619224932e-11;  // pi/2 - PIO2_1
constexpr double PIO2_2 = 6.07710050630396597660e-11;   // next 33 bits
constexpr double PIO2_2T = 2.02226624879595063154e-21;
constexpr double PIO2_3 = 2.02226624871116645580e-21;   // next 33 bits
constexpr double PIO2_3T = 8.47842766036889956997e-32;

// sin(x + y) for |x + y| <= pi/4, y the tail of the reduced argument.
double KernelSin(double x, double y) {
  constexpr double S1 = -1.66666666666666324348e-01;
  constexpr double S2 = 8.33333333332248946124e-03;
  constexpr double S3 = -1.98412698298579493134e-04;
  constexpr double S4 = 2.75573137070700676789e-06;
  constexpr double S5 = -2.50507602534068634195e-08;
  constexpr double S6 = 1.58969099521155010221e-10;
  const double z = x * x;
  const double v = z * x;
  const double r = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
  // With y = 0 this is x + v * (S1 + z * r). The large term x is added last so that the small
  // corrections lose little to rounding. Regrouping the expression can change the last bit, and
  // with it synchronised script results.
  return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

// cos(x + y) over the same range as KernelSin; the tail enters as -x * y, the first-order change
// of the cosine.
double KernelCos(double x, double y) {
  constexpr double C1 = 4.16666666666666019037e-02;
  constexpr double C2 = -1.38888888888741095749e-03;
  constexpr double C3 = 2.48015872894767294178e-05;
  constexpr double C4 = -2.75573143513906633035e-07;
  constexpr double C5 = 2.08757232129817482790e-09;
  constexpr double C6 = -1.13596475577881948265e-11;
  const double z = x * x;
  const double r = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
  const double hz = 0.5 * z;
  const double w = 1.0 - hz;
  // (1.0 - w) - hz recovers what was rounded away when hz was taken from 1, so it can be added
  // back together with the small terms.
  return w + (((1.0 - w) - hz) + (z * r - x * y));
}

// The binary exponent of v, with 0 below every other value.
int Exponent(double v) { return v == 0.0 ? -2000 : std::ilogb(v); }

// x reduced to y0 + y1 in [-pi/4, pi/4] plus n quarter turns (n modulo 4).
u32 ReducePio2(double x, double& y0, double& y1) {
  // The nearest count of quarter turns: 2.0 gives 1.27, so fn = 1 and the rest is about 0.429.
  const double fn = std::nearbyint(x * INV_PIO2);
  const int exponent = Exponent(x);
  double r = x - fn * PIO2_1;
  double w = fn * PIO2_1T;
  y0 = r - w;
  // Cancellation ate bits: take the next parts of pi/2 as well.
  if (exponent - Exponent(y0) > 16) {
    double t = r;
    w = fn * PIO2_2;
    r = t - w;
    // (t - r) - w is the rounding error of the subtraction just made; folding it into the next w
    // keeps it from being lost. A y0 of exactly 0 also comes this way, because Exponent puts it
    // far below other values.
    w = fn * PIO2_2T - ((t - r) - w);
    y0 = r - w;
    if (exponent - Exponent(y0) > 49) {
      t = r;
      w = fn * PIO2_3;
      r = t - w;
      w = fn * PIO2_3T - ((t - r) - w);
      y0 = r - w;
    }
  }
  // The part of r - w that did not fit into y0, handed to the kernels as their tail y.
  y1 = (r - y0) - w;
  // Whole turns drop out: 5 quarter turns count as 1.
  return static_cast<u32>(static_cast<i64>(fn)) & 3;
}

}  // namespace

i32 ScriptPointXHandler(TScriptStack& stack, const void*) {
  stack.Push(stack.PopPoint().x);
  return SCRIPT_CONTINUE;
}
i32 ScriptPointYHandler(TScriptStack& stack, const void*) {
  stack.Push(stack.PopPoint().y);
  return SCRIPT_CONTINUE;
}

u32 ScriptISqrt(u32 value) {
  // A correctly rounded square root is within one of the answer; fix it up exactly.
  u32 r = static_cast<u32>(std::sqrt(static_cast<double>(value)));
  // 65536² is already beyond 32 bits, so the root cannot exceed 0xFFFF. The loops then settle on
  // r² <= value < (r + 1)²: 24 gives 4, 25 gives 5. Their products are taken in 64 bits because (r
  // + 1)² can reach 2^32.
  if (r > 0xFFFF) r = 0xFFFF;
  while (u64{r} * r > value) --r;
  while (r < 0xFFFF && u64{r + 1} * (r + 1) <= value) ++r;
  return r;
}

void ScriptSinCos(double x, double& sine, double& cosine) {
  // Infinity and NaN must leave before the reduction, which converts a quarter-turn count to an
  // integer.
  if (!std::isfinite(x)) {
    sine = cosine = x - x;  // NaN
    return;
  }
  const bool negative = x < 0;
  // Works on the magnitude: cosine is the same for x and -x, and sine changes sign, which the last
  // line restores.
  const double a = negative ? -x : x;
  double y0 = a;
  double y1 = 0.0;
  u32 quadrant = 0;
  // Up to pi/4 the kernels take the angle directly, with no tail and quadrant 0.
  if (a > 0.7853981633974483) quadrant = ReducePio2(a, y0, y1);
  const double s = KernelSin(y0, y1);
  const double c = KernelCos(y0, y1);
  // A quarter turn swaps the two kernels and changes a sign. For 2.0 the quadrant is 1 and the
  // rest about 0.429, so the sine is cos(0.429), about 0.909, and the cosine is -sin(0.429), about
  // -0.416.
  switch (quadrant) {
    case 0: sine = s; cosine = c; break;
    case 1: sine = c; cosine = -s; break;
    case 2: sine = -s; cosine = -c; break;
    default: sine = -c; cosine = s; break;
  }
  if (negative) sine = -sine;
}

// The type list must mirror the handler's pops, read from the last parameter back. point::x and
// point::y are registered twice, told apart by taking a point by value or by reference.
TErrorId RegisterBuiltinPointFuncs(CScriptVM& vm) {
  constexpr TScriptType INT = SCRIPT_TYPE_INT;
  constexpr TScriptType INT_REF = SCRIPT_TYPE_INT | SCRIPT_TYPE_REF;
  constexpr TScriptType POINT = SCRIPT_TYPE_POINT;
  constexpr TScriptType POINT_REF = SCRIPT_TYPE_POINT | SCRIPT_TYPE_REF;
  constexpr TScriptType RECT = SCRIPT_TYPE_RECT;
  constexpr TScriptType VOID = SCRIPT_TYPE_VOID;
  if (TErrorId err = vm.RegisterFunction(PointHandler, "Point", POINT, {INT, INT})) return err;
  if (TErrorId err = vm.RegisterFunction(ScriptPointXHandler, "point::x", INT, {POINT})) return err;
  if (TErrorId err = vm.RegisterFunction(ScriptPointYHandler, "point::y", INT, {POINT})) return err;
  if (TErrorId err = vm.RegisterFunction(FieldRefHandler<0>, "point::x", INT_REF, {POINT_REF})) return err;
  if (TErrorId err = vm.RegisterFunction(FieldRefHandler<4>, "point::y", INT_REF, {POINT_REF})) return err;
  if (TErrorId err = vm.RegisterFunction(PointSetHandler, "point::Set", POINT, {POINT_REF, INT, INT})) return err;
  if (TErrorId err = vm.RegisterFunction(PointSetLenHandler, "point::SetLen", VOID, {POINT_REF, INT})) return err;
  if (TErrorId err = vm.RegisterFunction(PointLenHandler, "point::Len", INT, {POINT})) return err;
  if (TErrorId err = vm.RegisterFunction(PointRotHandler, "point::Rot", VOID, {POINT_REF, INT})) return err;
  if (TErrorId err = vm.RegisterFunction(PointInRectHandler, "point::InRect", SCRIPT_TYPE_BOOL, {POINT, RECT})) {
    return err;
  }
  if (TErrorId err = vm.RegisterFunction(PointIntoRectHandler, "point::IntoRect", VOID, {POINT_REF, RECT})) return err;
  if (TErrorId err = vm.RegisterFunction(PointDistHandler, "point::Dist", INT, {POINT, POINT})) return err;
  // The same handler as point::Dist, under a free-standing name.
  return vm.RegisterFunction(PointDistHandler, "Dist", INT, {POINT, POINT});
}

TErrorId RegisterBuiltinRectFuncs(CScriptVM& vm) {
  constexpr TScriptType INT = SCRIPT_TYPE_INT;
  constexpr TScriptType INT_REF = SCRIPT_TYPE_INT | SCRIPT_TYPE_REF;
  constexpr TScriptType RECT = SCRIPT_TYPE_RECT;
  constexpr TScriptType RECT_REF = SCRIPT_TYPE_RECT | SCRIPT_TYPE_REF;
  if (TErrorId err = vm.RegisterFunction(RectFieldHandler<&TScriptRect::left>, "rect::left", INT, {RECT})) return err;
  if (TErrorId err = vm.RegisterFunction(RectFieldHandler<&TScriptRect::top>, "rect::top", INT, {RECT})) return err;
  if (TErrorId err = vm.RegisterFunction(RectFieldHandler<&TScriptRect::right>, "rect::right", INT, {RECT})) return err;
  if (TErrorId err = vm.RegisterFunction(RectFieldHandler<&TScriptRect::bottom>, "rect::bottom", INT, {RECT})) {
    return err;
  }
  if (TErrorId err = vm.RegisterFunction(RectWidthHandler, "rect::width", INT, {RECT})) return err;
  if (TErrorId err = vm.RegisterFunction(RectHeightHandler, "rect::height", INT, {RECT})) return err;
  // The template arguments are byte offsets into the rectangle as WriteRect lays it out.
  if (TErrorId err = vm.RegisterFunction(FieldRefHandler<0>, "rect::left", INT_REF, {RECT_REF})) return err;
  if (TErrorId err = vm.RegisterFunction(FieldRefHandler<4>, "rect::top", INT_REF, {RECT_REF})) return err;
  if (TErrorId err = vm.RegisterFunction(FieldRefHandler<8>, "rect::right", INT_REF, {RECT_REF})) return err;
  if (TErrorId err = vm.RegisterFunction(FieldRefHandler<12>, "rect::bottom", INT_REF, {RECT_REF})) return err;
  if (TErrorId err = vm.RegisterFunction(RectSetHandler, "rect::Set", SCRIPT_TYPE_VOID, {RECT_REF, INT, INT, INT, INT})) {
    return err;
  }
  if (TErrorId err = vm.RegisterFunction(RectCenterHandler, "rect::Center", SCRIPT_TYPE_POINT, {RECT})) return err;
  if (TErrorId err = vm.RegisterFunction(IntersectRectsHandler, "IntersectRects", RECT, {RECT, RECT})) return err;
  return vm.RegisterFunction(AddRectsHandler, "AddRects", RECT, {RECT, RECT});
}
