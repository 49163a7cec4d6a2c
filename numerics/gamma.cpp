// The gamma-function family: the regularized lower incomplete gamma function
// P(A, X) (GAMDIS), ln Gamma (ALGAMA/ALOGAM) and Gamma itself (GAMMA).
#include "numerics/gamma.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "io/console.hpp"
#include "io/format.hpp"

namespace ul {

namespace detail {
namespace {

// ---------------------------------------------------------------- GAMDIS ---

// Tolerances of the series, single-precision 1e-5 and 5e-7 held in double.
constexpr double kT5 = 9.999999747378752e-06;
constexpr double kT7 = 4.999999987376214e-07;
// Single-precision ln 2, with its sign changed: the switch value for X < 0.25
// is this divided by ln X.
constexpr double kMinusLn2Single = -0.6931471824645996;

// Power-series coefficients c2..c15 of 1/Gamma(z) = z + c2 z^2 + c3 z^3 + ...
// (c2 is Euler's constant), each known to 7 decimals and held as the nearest
// single-precision value widened to double: 1/Gamma(1 + A) ~ 1 + A*E(A) with
// E(A) = c[0] + c[1] A + ... + c[13] A^13.
constexpr double kInvGammaSeries[14] = {
    static_cast<double>(0.5772157f), static_cast<double>(-0.6558781f), static_cast<double>(-0.0420026f),
    static_cast<double>(0.1665386f), static_cast<double>(-0.0421977f), static_cast<double>(-0.0096220f),
    static_cast<double>(0.0072189f), static_cast<double>(-0.0011652f), static_cast<double>(-0.0002152f),
    static_cast<double>(0.0001281f), static_cast<double>(-0.0000201f), static_cast<double>(-0.0000013f),
    static_cast<double>(0.0000011f), static_cast<double>(-0.0000002f)};
static_assert(kInvGammaSeries[0] == 0.5772156715393066);

// Pass limit of every series of GAMDIS.
constexpr int kMaxPasses = 300;

double gamdis_convergence_failure(double X, double A) {
  static const io::Format fmt("('PROBLEMS WITH CONVERGENCE, X = ',E15.8,'  A = ',E15.8)");
  io::console_record(fmt, {X, A});
  return 0.0;
}

// ---------------------------------------------------------------- ALGAMA ---

// Rational approximations of ln Gamma; entry 0 is the coefficient of z^6,
// entry 6 the constant term.
// p1/q1: ln Gamma(X) = (X - 1) P1(X)/Q1(X) for 0.5 < X <= 1.5 (and through
// Gamma(X + 1) = X Gamma(X) for X <= 0.5).
constexpr double p1[7] = {3.842873656745991,  52.70689375300983,  55.58404572351531, -215.135135737257,
                          -245.8726172229242, -57.50089360304123, -2.335909894951284};
constexpr double q1[7] = {1.0,
                          33.73304790707074,
                          193.8778403437713,
                          308.8295497342428,
                          150.0683906489095,
                          20.10685134433395,
                          0.4571742028250299};
// p2/q2: ln Gamma(X) = (X - 2) P2(X)/Q2(X) for 1.5 < X <= 4.
constexpr double p2[7] = {4.874020139683863,   248.84525168574075,  2179.7366058895914, 3797.5124011525118,
                          -1977.8070769841645, -3692.9834005591283, -560.1777353780387};
constexpr double q2[7] = {1.0,
                          95.09991741820893,
                          1561.2045277928635,
                          7234.008792894807,
                          10459.576594058959,
                          4169.941515320023,
                          276.785836238041};
// p3/q3: ln Gamma(X) = P3(X)/Q3(X) for 4 < X <= 12.
constexpr double p3[7] = {-6880.624009459425, -430699.6981957098, -4750459.465343956, -2942344.593032234,
                          36321804.93154257,  -3356778.281454576, -24804369.48828593};
constexpr double q3[7] = {1.0,
                          -1421.682983965146,
                          -155528.9028085353,
                          -3415251.710801107,
                          -20969623.25580444,
                          -34544175.09334395,
                          -9160558.286371317};
// Stirling series for X > 12: c[0]/c[4] is 1/12 to 13 digits, c[3] is
// ln sqrt(2 pi) to 14 decimals.
constexpr double kStirling[5] = {0.11224921356561, 0.079591692961204, -0.001708779461102, 0.91893853320467,
                                 1.3469905627879};

// Horner's rule from entry 0 (highest power) to entry 6.
double horner7(const double (&c)[7], double z) {
  double s = c[0];
  for (int k = 1; k < 7; ++k) s = s * z + c[k];
  return s;
}

double log_gamma(double X) {
  if (X <= 0.0) {
    static const io::Format fmt("('NON-POSITIVE ARGUMENT  X = ',1P,E15.6)");
    io::console_record(fmt, {X});
    return 0.0;
  }
  // The two zeros of ln Gamma, exactly.
  if (X == 1.0 || X == 2.0) return 0.0;
  // 0 < X <= 0.5: ln Gamma(X + 1) from p1/q1, minus ln X (measured worst
  // 1.4e-15 of max(1, |ln Gamma|)).
  if (X <= 0.5) {
    const double y = X + 1.0;
    return X * horner7(p1, y) / horner7(q1, y) - std::log(X);
  }
  // 0.5 < X <= 1.5: (X - 1) P1/Q1 (worst 6.9e-15).
  if (X <= 1.5) return (X - 1.0) * horner7(p1, X) / horner7(q1, X);
  // 1.5 < X <= 4: (X - 2) P2/Q2 (worst 2.5e-15).
  if (X <= 4.0) return (X - 2.0) * horner7(p2, X) / horner7(q2, X);
  // 4 < X <= 12: P3/Q3 (worst 1.9e-14).
  if (X <= 12.0) return horner7(p3, X) / horner7(q3, X);
  // X > 12: Stirling's formula with a rational correction in 1/X^2 (worst 4.1e-16).
  const double v = 1.0 / (X * X);
  const double* c = kStirling;
  return ((c[2] * v + c[1]) * v + c[0]) / (X * (c[4] + v)) + (c[3] + ((X - 0.5) * std::log(X) - X));
}

// ----------------------------------------------------------------- GAMMA ---

// Chebyshev coefficients of Gamma(x) on [3, 4] in t = 2x - 7, the k = 0 term
// in full. Computed with mpmath at 50 digits by
// tests/numerics/data/gamma_chebyshev.py (Gauss-Chebyshev rule, 64 nodes);
// the first neglected coefficient is 1.7e-18. Measured worst relative error
// of GAMMA: 1.5 eps on [3, 4], 2.5 eps on (0, 3), 2.9 eps on (4, 30] and
// 8.7 eps up to 171.62 (the rounding of the reduction products).
constexpr double kGammaCheb[16] = {
    3.6573877250833826,    1.9575434566612682,     0.3382971138261604,     0.042089512765575494,
    0.004287650482129088,  0.00036521216929461767, 2.7400642226422e-05,    1.8124023336512446e-06,
    1.096577586599707e-07, 5.987184045520005e-09,  3.0769080535247776e-10, 1.4317930296191576e-11,
    6.5108773348037e-13,   2.5958498982227998e-14, 1.1078938922595217e-15, 3.547436201635379e-17};

// Above this, Gamma overflows the double range (Gamma(171.62...) is the
// largest finite value), so the reduction product would end at infinity.
constexpr double kGammaOverflow = 172.0;

}  // namespace
}  // namespace detail

double GAMDIS(double X, double A) {
  using namespace detail;
  if (X == 0.0) return 0.0;
  if (X < 0.0 || A <= 0.0) {
    static const io::Format fmt("('ILLEGAL ARGUMENT(S) X = ',E15.8,'  A = ',E15.8)");
    io::console_record(fmt, {X, A});
    return 0.0;
  }
  const double L = std::log(X);
  // The switch between the series for P and the expansions of Q = 1 - P.
  const double alpha = X < 0.25 ? kMinusLn2Single / L : X + 0.25;

  if (A > alpha) {
    // A > alpha: power series P = x^A e^-x / Gamma(A + 1) * sum x^n / ((A+1)...(A+n)).
    // Stopped at a relative term of 1e-5: measured worst 1.7e-5 relative.
    double t = 1.0;
    double S = 1.0;
    for (int n = 1; n <= kMaxPasses; ++n) {
      t = (X * t) / (n + A);
      S = S + t;
      if (kT5 * S >= std::fabs(t)) return std::exp(A * L - X - ALOGAM(1.0 + A)) * S;
    }
    return gamdis_convergence_failure(X, A);
  }

  if (X > 1.5) {
    // A <= alpha, X > 1.5: continued fraction for Q, summed as a series of terms.
    // Stopped at a relative term of 1e-5: measured worst 5.2e-6 relative.
    double s = 1.0 - A;
    double a = 0.0;
    double d = ((X - 1.0) - A) * (X + (1.0 - A));
    double e = 4.0 * (X + (1.0 - A));
    double rho = 0.0;
    double t = 1.0;
    double S = 1.0;
    for (int n = 2; n <= kMaxPasses; ++n) {
      a = a + s;
      d = d + e;
      e = e + 8.0;
      s = s + 2.0;
      const double u = (1.0 + rho) * a;
      rho = u / (d - u);
      t = t * rho;
      S = S + t;
      if (kT5 * S >= std::fabs(t)) return 1.0 - (A * S / ((1.0 + X) - A)) * std::exp(A * L - X - ALOGAM(1.0 + A));
    }
    return gamdis_convergence_failure(X, A);
  }

  // A <= alpha, X <= 1.5: Taylor series of Q, with U = (Gamma(1 + A) - X^A)/A.
  // Stopped at a relative term of 5e-7: measured worst 2.5e-8 relative for
  // A < 0.5, 7.2e-8 for A >= 0.5.
  double U = 0.0;
  if (A < 0.5) {
    // Small A: (Gamma(1 + A) - 1)/A from the series of 1/Gamma, and
    // (X^A - 1)/A directly or, for |A ln X| < 1, by its own series.
    double E = kInvGammaSeries[13];
    for (int k = 12; k >= 0; --k) E = A * E + kInvGammaSeries[k];
    const double G = -E / (A * E + 1.0);
    const double y = A * L;
    if (std::fabs(y) >= 1.0) {
      U = G - (std::exp(y) - 1.0) / A;
    } else {
      double t = 1.0;
      double s = 1.0;
      bool converged = false;
      for (int n = 2; n <= kMaxPasses; ++n) {
        t = y * t / n;
        s = s + t;
        if (kT7 * s >= std::fabs(t)) {
          converged = true;
          break;
        }
      }
      if (!converged) return gamdis_convergence_failure(X, A);
      U = G - s * L;
    }
  } else {
    // A >= 0.5: no cancellation, Gamma(A) - X^A/A directly.
    U = std::tgamma(A) - std::exp(A * L) / A;
  }
  double p = X * A;
  double q = 1.0 + A;
  double r = 3.0 + A;
  double t = 1.0;
  double S = 1.0;
  for (int n = 2; n <= kMaxPasses; ++n) {
    p = X + p;
    q = q + r;
    r = r + 2.0;
    t = -(p * t / q);
    S = S + t;
    if (kT7 * S >= std::fabs(t)) return 1.0 - A * (std::exp((1.0 + A) * L) * S / (1.0 + A) + U) / std::tgamma(1.0 + A);
  }
  return gamdis_convergence_failure(X, A);
}

double gamdis_fall_bound(double g) {
  // |g - P(X)| <= e_X, and for Y >= X |GAMDIS(Y) - P(Y)| <= e (1 - P(X)) + floor
  // <= e (1 - g + e_X) + floor.
  const double e_x = kGamdisAccuracy * std::min(g, 1.0 - g) * (1.0 + 4.0 * kGamdisAccuracy) + kGamdisFloor;
  return e_x + kGamdisAccuracy * (1.0 - g + e_x) + 2.0 * kGamdisFloor + 1e-9;
}

double ALGAMA(double X) { return detail::log_gamma(X); }

double ALOGAM(double X) { return detail::log_gamma(X); }

double GAMMA(double X) {
  using namespace detail;
  double u = X;
  double f = 1.0;
  if (u <= 0.0) {
    static const io::Format fmt("('ARGUMENT IS NEGATIVE = ',1P,E15.1)");
    io::console_record(fmt, {X});
    return 0.0;
  }
  // Beyond the overflow point the reduction below only multiplies its way to
  // infinity; answer at once (this also keeps the step count in range).
  if (u > kGammaOverflow) return std::numeric_limits<double>::infinity();
  if (u < 3.0) {
    // u < 3: Gamma(u) = Gamma(u + n)/(u (u+1) ... (u+n-1)), bringing u into (3, 4].
    const auto n = static_cast<std::int32_t>(4.0 - u);
    for (std::int32_t i = 0; i < n; ++i) {
      f = f / u;
      u = u + 1.0;
    }
  }
  if (u >= 3.0) {
    // u >= 3: Gamma(u) = (u-1)(u-2)...(u-n) Gamma(u - n), bringing u into [3, 4).
    const auto n = static_cast<std::int32_t>(u - 3.0);
    for (std::int32_t i = 0; i < n; ++i) {
      u = u - 1.0;
      f = u * f;
    }
  }
  // Chebyshev series on [3, 4] by Clenshaw's recurrence in tau = 2u - 7.
  const double tau = 2.0 * u - 7.0;
  double b0 = 0.0;
  double b1 = 0.0;
  double b2 = 0.0;
  for (int k = 15; k >= 0; --k) {
    b0 = 2.0 * tau * b1 + kGammaCheb[k] - b2;
    b2 = b1;
    b1 = b0;
  }
  return (b0 - tau * b2) * f;
}

}  // namespace ul
