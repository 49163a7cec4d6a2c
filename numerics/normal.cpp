// The standard normal distribution function Phi(x), through the error
// function in three ranges of V = |x|/sqrt(2), and its inverse by a rational
// starting value refined once with a fourth-order inverse series.
#include "numerics/normal.hpp"

#include <cmath>

#include "io/console.hpp"
#include "io/format.hpp"

namespace ul {

namespace detail {
namespace {

// Rational approximations of erf and erfc (entry 0 is the constant term).
// p1/q1: erf(V) = V*P(V^2)/Q(V^2) for V < 0.5; Phi measured to 2.6e-15
// relative (11.5 eps) against 50-digit values.
constexpr double p1[4] = {242.66795523053176, 21.979261618294153, 6.996383488619135, -0.035609843701815386};
constexpr double q1[4] = {215.0588758698612, 91.1649054045149, 15.082797630407788, 1.0};
// p2/q2: erfc(V) = exp(-V^2)*P(V)/Q(V) for 0.5 <= V < 4; measured 4.3e-15
// relative (19 eps).
constexpr double p2[8] = {300.4592610201616,  451.9189537118729,  339.3208167343437, 152.9892850469404,
                          43.162227222056735, 7.2117582508830935, 0.564195517478974, -1.368648573827167e-07};
constexpr double q2[8] = {300.4592609569833,  790.9509253278981, 931.3540948506096,  638.9802644656312,
                          277.58544474398764, 77.00015293522948, 12.782727319629423, 1.0};
// p3/q3: erfc(V) = exp(-V^2)*(Z*P(Z)/Q(Z) + 1/sqrt(pi))/V, Z = 1/V^2, V >= 4;
// measured 1.9e-13 relative (854 eps) at x = -36.2, the error of exp(-V^2)
// for large V, and 2.4e-13 down to x = -37.5.
constexpr double p3[5] = {-0.002996107077035422, -0.04947309106232507, -0.22695659353968692, -0.2786613086096478,
                          -0.02231924597341847};
constexpr double q3[5] = {0.010620923052846792, 0.19130892610782985, 1.051675107067932, 1.9873320181713525, 1.0};

constexpr double kInvSqrt2 = 0.7071067811865475;
constexpr double kInvSqrtPi = 0.5641895835477563;
constexpr double kSqrt2Pi = 2.5066282746310007;
// Starting values below this are in the deep lower tail of DGAUSN.
constexpr double kDeepTail = -37.5;

// Horner's rule from the highest entry down to entry 0.
template <int N>
double horner(const double (&c)[N], double z) {
  double s = c[N - 1];
  for (int k = N - 2; k >= 0; --k) s = s * z + c[k];
  return s;
}

}  // namespace
}  // namespace detail

double DFREQ(double X) {
  using namespace detail;
  const double v = std::fabs(X) * kInvSqrt2;
  double erf = 0.0;
  double erfc = 0.0;
  if (v < 0.5) {
    // |X| < sqrt(2)/2: erf from a rational function of V^2 (worst 11.5 eps).
    const double w = v * v;
    erf = (v * horner(p1, w)) / horner(q1, w);
    erfc = 1.0 - erf;
  } else if (v < 4.0) {
    // sqrt(2)/2 <= |X| < 4*sqrt(2): erfc = exp(-V^2) times a rational function of V
    // (worst 19 eps).
    erfc = (std::exp(-v * v) * horner(p2, v)) / horner(q2, v);
    erf = 1.0 - erfc;
  } else {
    // |X| >= 4*sqrt(2): asymptotic form of erfc, rational in 1/V^2 (worst 854 eps).
    const double z = 1.0 / (v * v);
    erfc = std::exp(-v * v) * ((z * horner(p3, z)) / horner(q3, z) + kInvSqrtPi) / v;
    erf = 1.0 - erfc;
  }
  if (X > 0.0) return 0.5 * erf + 0.5;
  return 0.5 * erfc;
}

double DGAUSN(double P) {
  using namespace detail;
  if (P <= 0.0 || P >= 1.0) {
    static const io::Format fmt("('ARGUMENT P =',1P,D15.8,' NOT IN RANGE')");
    io::console_record(fmt, {P});
    return 0.0;
  }
  if (P == 0.5) return 0.0;
  const double w = P > 0.5 ? 1.0 - P : P;
  // Starting value: rational approximation in t = sqrt(-2 ln W) of the tail deviate.
  double t = std::sqrt(std::log(w) * -2.0);
  t = t - (t * (7.47395 * t + 494.877) + 1637.72) / (t * (t * (117.9407 + t) + 908.401) + 659.935);
  if (P < 0.5) t = -t;
  // One correction: E = (P - Phi(T)) / phi(T), then the inverse series about T
  // to fourth order in E.
  const double t2 = t * t;
  double e = 0.0;
  if (t >= kDeepTail) {
    // E from the residual itself: DFREQ(T) is a normal double and
    // exp(T^2/2) finite here (|T| < 37.5, P above about 4e-309). Measured
    // against the 50-digit inverse (dgausn.txt): for P <= 0.5 at most
    // 1.67e-15 (7.5 eps) in X / max(1, |X|); for P > 0.5, where the residual
    // is a difference of numbers near 1, at most 2.43 eps backward in P
    // (1.67e-15 in X / max(1, |X|) up to P = 0.999).
    const double d = (P - DFREQ(t)) * kSqrt2Pi;
    e = std::exp(0.5 * t2) * d;
  } else {
    // Deep lower tail (P below about 4e-309, subnormal, down to 4.9e-324):
    // Phi(T) is subnormal or 0 and exp(T^2/2) overflows, so E is formed as
    // P/phi(T) - Phi(T)/phi(T), the first in logarithms, the second the
    // Mills ratio by its asymptotic series in 1/T^2 (terms to 1/T^12: the
    // next is below 1e-17 relative for |T| >= 37.5). Measured against the
    // 50-digit inverse (dgausn.txt): at most 1.9e-16 relative, one unit in
    // the last place, from 1e-308 down to 4.9e-324.
    const double a2 = t2;
    const double mills =
        (1.0 - (1.0 - (3.0 - (15.0 - (105.0 - (945.0 - 10395.0 / a2) / a2) / a2) / a2) / a2) / a2) / -t;
    e = std::exp(std::log(P) + 0.5 * t2) * kSqrt2Pi - mills;
  }
  return ((0.5 * t + 0.3333333333333333 * (t * ((0.75 * t2 + 0.875) * e + t) + 0.5) * e) * e + 1.0) * e + t;
}

}  // namespace ul
