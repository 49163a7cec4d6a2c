// RZERO: zero of F in a bracket by inverse-free parabolic interpolation
// through the three latest points, bisection whenever the parabola's root is
// unusable, and a side-step test one tolerance away before a point is
// accepted. Included by numerics/rzero.hpp.
//
// Measured on the six worked cases of the tests (smooth roots, a triple root,
// a near-step, a pole near the end, a reversed bracket), which drive the
// bisection, interpolation and closing-test branches together (no figure per
// branch): |X0 - root| at most 0.56 R (the triple root, where F is flat at
// the level of rounding; the tests allow 2 R), within 2.3e-16 of the root for
// the smooth ones, in 7 to 44 calls.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "io/console.hpp"
#include "io/format.hpp"

namespace ul {

namespace detail {

inline void rzero_same_sign_line() {
  static const io::Format fmt(
      "(1X,'***** Modified RZERO ... F(A) AND F(B)',                         ' HAVE THE SAME SIGN')");
  io::console_record(fmt, {});
}

inline void rzero_too_many_line() {
  static const io::Format fmt("(1X,'***** Modified RZERO ... TOO MANY FUNCTION CALLS')");
  io::console_record(fmt, {});
}

inline void rzero_not_finite_line(double x) {
  static const io::Format fmt("(1X,'***** Modified RZERO ... F(X) NOT FINITE AT X =',1P,E15.6)");
  io::console_record(fmt, {x});
}

}  // namespace detail

template <class Fn>
requires std::invocable<Fn&, const double&, const std::int32_t&>
void RZERO(double A, double B, double& X0, double& R, double EPS, std::int32_t MXF, Fn&& F) {
  // Non-finite function values. With NaN or infinity the sign tests and the
  // parabola lose their meaning: a NaN passes every bracket test and the
  // search could "converge" on a NaN with a NaN tolerance, which a caller
  // testing R < 0 would take for success. So every value of F used by the
  // search (flags 1 and 2) is checked at once; a NaN or an infinity ends the
  // search with a console line, X0 = 0 and a negative R: minus half the
  // bracket reached, or -1 when that is not a negative finite number (a
  // bracket of zero width, as for A = B, or an infinite one).
  enum class Step { Bisection, Evaluation, Interpolation, ClosingTest, Finish, TooMany, NotFinite };

  std::int32_t flag = 1;
  double XA = std::min(A, B);
  double XB = std::max(A, B);
  double& X = X0;  // the current estimate lives in the caller's X0
  double FA = 0.0, FB = 0.0, FX = 0.0, FF = 0.0;
  double X1 = 0.0, F1 = 0.0, X2 = 0.0, F2 = 0.0, X3 = 0.0, F3 = 0.0;
  double XX = 0.0;
  double EE = 0.0;
  double RR = 0.0;  // working tolerance; R itself is written on exit
  std::int32_t MC = 0;
  double bad_x = 0.0;

  auto call = [&](const double& x, std::int32_t f) -> double {
    flag = f;
    return static_cast<double>(F(x, flag));
  };

  // Start: F at the lower end (flag 1), then at the upper end.
  FA = call(XA, 1);
  Step step = Step::Bisection;
  if (!std::isfinite(FA)) {
    bad_x = XA;
    step = Step::NotFinite;
  } else {
    FB = call(XB, 2);
    if (!std::isfinite(FB)) {
      bad_x = XB;
      step = Step::NotFinite;
    } else if (FA * FB > 0.0) {
      // No sign change between the ends.
      detail::rzero_same_sign_line();
      R = -2.0 * (XB - XA);
      X0 = 0.0;
      return;
    }
  }
  MC = 0;

  for (;;) {
    switch (step) {
      case Step::Bisection:
        // Bisection: the midpoint, finishing when half the bracket is within tolerance.
        X = 0.5 * (XB + XA);
        RR = X - XA;
        EE = (std::fabs(X) + 1.0) * EPS;
        if (EE >= RR) {
          step = Step::Finish;
          break;
        }
        X1 = XA;
        F1 = FA;
        X2 = XB;
        F2 = FB;
        step = Step::Evaluation;
        break;

      case Step::Evaluation:
        // Evaluation (counted) and narrowing of the bracket.
        FX = call(X, 2);
        MC = MC + 1;
        if (!std::isfinite(FX)) {
          bad_x = X;
          step = Step::NotFinite;
          break;
        }
        if (MC > MXF) {
          step = Step::TooMany;
          break;
        }
        if (FX * FA > 0.0) {
          XA = X;
          FA = FX;
        } else {
          XB = X;
          FB = FX;
        }
        step = Step::Interpolation;
        break;

      case Step::Interpolation: {
        // Interpolation: root of the parabola through (X1,F1), (X2,F2), (X,FX)
        // nearer to X; bisection when it is undefined or leaves the bracket.
        if (X1 == X2 || X2 == X) {
          step = Step::Bisection;
          break;
        }
        X3 = X;
        F3 = FX;
        const double D1 = (F1 - F2) / (X1 - X2);
        const double D2 = (F2 - FX) / (X2 - X);
        const double CA = D1 - D2;
        const double CB = (X1 + X2) * D2 - (X + X2) * D1;
        const double CC = (X1 - X) * F1 - (CA * X1 + CB) * X1;
        if (CA == 0.0) {
          if (CB == 0.0) {
            step = Step::Bisection;
            break;
          }
          X = -(CC / CB);
        } else {
          const double H = CB / (CA + CA);
          const double Q = H * H - CC / CA;
          if (Q < 0.0) {
            step = Step::Bisection;
            break;
          }
          const double s = std::signbit(X + H) ? -1.0 : 1.0;
          X = s * std::sqrt(Q) - H;
        }
        // Written as a test for inside, so that a NaN point (overflow in the
        // parabola) also falls back to bisection.
        if (!(X >= XA && X <= XB)) {
          step = Step::Bisection;
          break;
        }
        RR = std::min(std::fabs(X - X3), std::fabs(X - X2));
        EE = (std::fabs(X) + 1.0) * EPS;
        if (RR > EE) {
          X1 = X2;
          F1 = F2;
          X2 = X3;
          F2 = F3;
          step = Step::Evaluation;
          break;
        }
        step = Step::ClosingTest;
        break;
      }

      case Step::ClosingTest:
        // Closing test (uncounted call): accept X if F changes sign within EE of it.
        FX = call(X, 2);
        if (!std::isfinite(FX)) {
          bad_x = X;
          step = Step::NotFinite;
          break;
        }
        if (FX == 0.0) {
          step = Step::Finish;
          break;
        }
        if (FX * FA < 0.0) {
          XX = X - EE;
          if (XX <= XA) {
            step = Step::Finish;
            break;
          }
          FF = call(XX, 2);
          XB = XX;
          FB = FF;
        } else {
          XX = X + EE;
          if (XX >= XB) {
            step = Step::Finish;
            break;
          }
          FF = call(XX, 2);
          XA = XX;
          FA = FF;
        }
        if (!std::isfinite(FF)) {
          bad_x = XX;
          step = Step::NotFinite;
          break;
        }
        if (FX * FF > 0.0) {
          // The sign change is not between X and XX: both calls are counted
          // and the search goes on from the side-step point.
          MC = MC + 2;
          if (MC > MXF) {
            step = Step::TooMany;
            break;
          }
          X1 = X3;
          F1 = F3;
          X2 = X;
          F2 = FX;
          X = XX;
          FX = FF;
          step = Step::Interpolation;
          break;
        }
        step = Step::Finish;
        break;

      case Step::Finish:
        // Finish: the tolerance last computed, and the final call at the zero.
        R = EE;
        call(X0, 3);
        return;

      case Step::TooMany:
        detail::rzero_too_many_line();
        R = -0.5 * std::fabs(XB - XA);
        X0 = 0.0;
        return;

      case Step::NotFinite: {
        detail::rzero_not_finite_line(bad_x);
        const double r = -0.5 * std::fabs(XB - XA);
        R = (r < 0.0 && std::isfinite(r)) ? r : -1.0;
        X0 = 0.0;
        return;
      }
    }
  }
}

}  // namespace ul
