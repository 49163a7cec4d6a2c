// Checks of the shipped tables, each against an independent reference:
// closed forms, the normal distribution, the inverse relation between two
// tables, and fresh Monte Carlo runs at seeds the generator never used.
//
// Every check returns its figures and the one number that is compared with
// its stated tolerance; a check fails when that number exceeds it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tables/lookups.hpp"

namespace ul::validate {

struct CheckResult {
  std::string name;     // short name, e.g. "m0-nodes CLtable"
  std::string measure;  // what `worst` is
  double worst = 0.0;   // the figure compared with the tolerance
  double tolerance = 0.0;
  bool passed = false;
  std::vector<std::string> lines;  // figures, one console line each
};

struct CheckOptions {
  std::uint64_t seed = 9001;  // base seed of the fresh Monte Carlo runs (never the generator's)
  int threads = 0;            // 0: every core
  bool quick = false;         // a tenth of the experiments
  // Experiments of the fresh runs.
  std::uint64_t cm_experiments = 1'000'000;       // per row, C_m spot values
  std::uint64_t cmax_experiments = 400'000;       // per mu up to 54.5, critical values
  std::uint64_t cmax_main_experiments = 100'000;  // per mu above 54.5
  // Experiments behind the shipped critical values (their own Monte Carlo
  // error enters the tolerance of the comparison).
  std::uint64_t table_experiments_third = 3'000'000;
  std::uint64_t table_experiments_low = 1'600'000;
  std::uint64_t table_experiments_main = 1'000'000;
  double z_max = 5.0;  // largest |deviation| / sigma accepted in a Monte Carlo comparison
};

// The checks that look the tables up take the lookups of the tables under
// test (loaded whole before any check runs, and then only read by the
// threads of a check).

/// m = 0 rows of CLtable.txt / CLtableNew.txt against the closed form: the
/// tabulated x against the exact quantile of C_0 at each level.
CheckResult check_m0_nodes(const std::filesystem::path& tables, bool new_table);

/// ConfLevNew(0, x, mu) as the search calls it, between the rows and
/// levels, against C_0(x, mu) wherever 0.8 <= C_0 <= 0.9999, for mu in
/// [mu_lo, mu_hi].
CheckResult check_m0_lookup(const Lookups& lookups, double mu_lo, double mu_hi, int threads);

/// Cinf(y, 1) against 1 - Phi(y).
CheckResult check_cinf_normal(const Lookups& lookups);

/// y_vs_CLf against Cinf: Cinf(y_vs_CLf(CL, f), f) against CL.
CheckResult check_y_vs_clf(const Lookups& lookups);

/// Tabulated points of C_m (m >= 1) against a fresh Monte Carlo of X_m.
CheckResult check_cm_spots(const std::filesystem::path& tables, const CheckOptions& options);

/// Critical values CMaxinf(CL, Ifmin, mu) against a fresh Monte Carlo of
/// CMax: the fraction of experiments with CMax at or below the value must be
/// CL within the errors of both runs (and never significantly below).
CheckResult check_critical_values(const Lookups& lookups, const CheckOptions& options);

/// Where the quantile is CL exactly (ln(1/(1 - CL)) <= mu <= the mu with
/// P(N >= 2) = CL, only m = 0 can exceed CL), the third table against CL.
CheckResult check_exact_cl_regime(const std::filesystem::path& tables, const CheckOptions& options,
                                  double m0_lookup_error);

/// Interpolation bias of the critical values: fresh Monte Carlo at the
/// point midway (as the lookup interpolates) between neighbouring tabulated
/// mu, and at both ends, with the same process for the three. Per cell, the
/// deficit d = P(CMax <= value at the middle) - mean of the same at the ends
/// (negative: the chord lies below the quantile curve; d is a property of
/// the curve and the grid, and raising the end values does not change it),
/// and the coverage at the middle, P(CMax <= value at the middle) - CL.
/// Listed mu of the main table up to mu_max, pairs of the low table (two in
/// the middle, the cells near its top from 45 to 54.5), and CL 0.9025
/// between the rows 0.9 and 0.905. Figure: the largest shortfall of the
/// coverage at a middle below CL, in combined errors (the fresh experiments
/// and the table's own Monte Carlo).
/// With every_low_cell, every cell of the low table from 45 to 54.5 instead
/// of one per unit of mu.
CheckResult check_interpolation_bias(const Lookups& lookups, const CheckOptions& options, std::uint64_t experiments,
                                     double mu_max, bool every_low_cell = false);

}  // namespace ul::validate
