// The three stages of the search for the limit, run by UpperLim for N > 0.
#pragma once

#include <array>
#include <cstdint>

namespace ul::detail {

struct SearchContext;

/// Tolerance of the starting estimate and of every root search: the
/// single-precision value of 1e-4.
inline constexpr double kSearchEps = 9.999999747378752e-05;
/// Limit of counted function calls of every root search.
inline constexpr std::int32_t kSearchMaxCalls = 500;

struct EstimateResult {
  bool converged = false;
  double limit = 0.0;             // the smallest estimate of the last pass, when converged
  std::int64_t saved_status = 0;  // y_vs_CLf status of the m of that estimate
  double f_of_m = 0.0;            // f(m) and y of the smallest estimate (diagnostics)
  double y = 0.0;
};

/// Starting estimate for large N without a known background: inverts the
/// large-mu relation through y_vs_CLf for every m and iterates the smallest
/// resulting mu, for at most five passes.
EstimateResult starting_estimate(SearchContext& ctx, double CL, std::int64_t Ifmin, std::int64_t N,
                                 std::int64_t& status);

struct RootSearchResult {
  bool background_only = false;  // the known background alone is excluded
  double main_root = 0.0;
  double upper_bracket = 0.0;
};

/// RZERO on fup between max(muB, ln(1/(1 - CL))) and N + 4 sqrt(N) + 5.
RootSearchResult root_search(SearchContext& ctx, double CL, std::int64_t Ifmin, std::int64_t N, double muB,
                             std::int64_t& status);

struct ScanResult {
  std::array<double, 4> roots = {-1.0, -1.0, -1.0, -1.0};  // roots[1..3] in the order found; -1 unfilled
  std::int64_t found = 0;
  double last_x = 0.0;     // the last scan point
  double last_f = 0.0;     // fup there
};

/// Steps fup upward in 0.01 from min(2.5, main root - 1.5) for at most 300
/// steps, and finds up to three roots, when the main root lies in (2.5, hi).
ScanResult multiple_root_scan(SearchContext& ctx, double CL, double main_root);
/// The scan on the default context (the records fupcom and upperlimcom).
ScanResult multiple_root_scan(double CL, double main_root);

/// Whether the scan runs for this main root.
bool scan_applies(double CL, double main_root);

}  // namespace ul::detail
