// CMax(mu) and its critical value on a grid of mu, for the picture of a
// result: both come from the library (CMax = fup(mu) + CMaxinf(CL, Ifmin, mu),
// fup being CMax minus that same critical value), for the events of the
// computation just made.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/request.hpp"
#include "analysis/run_limit.hpp"
#include "tables/layout/cltable_new.hpp"

namespace ul::analysis {

struct CurvePoint {
  double mu;        // total expectation, known background included
  double cmax;      // CMax(mu)
  double critical;  // CMaxinf(CL, Ifmin, mu)
};

/// `points` values of mu, evenly spaced from mu_lo to mu_hi, for the events
/// and tables of `request`, on a search state of its own (any thread). A mu
/// at which fup abandons its evaluation (a table status of 2) is left out.
std::vector<CurvePoint> cmax_curve(const Request& request, double mu_lo, double mu_hi, int points);

/// What the finite-mu tables resolve: the first level of the main table
/// (CLtable.txt) and of the finer one (CLtableNew.txt, m <= 5 up to
/// fine_max_mu), below which the lookups extrapolate, and their second
/// levels, which a row with fewer than two tabulated levels answers. A
/// lowest of 0 (unknown) marks no region in the picture.
struct TableLevels {
  double lowest = 0.0;
  double lowest_fine = 0.0;
  double floor = -1.0;
  double floor_fine = -1.0;
  double fine_max_mu = tables::layout::kCLtableNew.mu_served;
};

/// The levels of the tables of `request`.
TableLevels table_levels(const Request& request);

/// A mu range that shows the crossing: from max(1.6, muB) (the small-mu table
/// starts at 1.6) to well past the root limit + muB.
void curve_range(const Request& request, const Result& result, double& mu_lo, double& mu_hi);

}  // namespace ul::analysis
