// The plain entry points of the specified interface, a thin layer over one
// default instance of the core.
//
// The default instance is made on the first call of any entry point below
// (a function-local static of api/default_instance.cpp): a store of the
// seven tables, each file found by the usual search (the working directory,
// $UPPERLIM_TABLES, the tree the code was installed or built in; see
// tables/table_files.hpp) and loaded on the first lookup that needs it, as
// the table routines always loaded theirs; the switches usetable3 and usenew
// of its lookups, both on at start, which usenewcmax and usenewconfl set;
// and the context of one limit computation (statistic/context.hpp), whose
// records live as long as the process and are never cleared. UpperLim and
// fup compute on that context, CMaxinf, ConfLev, ConfLevNew, Cinf and
// y_vs_CLf are its lookups.
//
// The records fupcom and upperlimcom are copies of the context's records:
// after each call of UpperLim or fup (also one that stops the program or
// fails on a table file) the thin layer copies into them every field the
// call may have written (UpperLim: the scalars, f(0..N), with a known
// background the copies FCcopy and FBcopy, Endpoints and ExtraRoots; fup:
// ncalls, istat, prob, mmax and, with a known background, f(0..N)). Before a
// call it takes from them what the call reads (UpperLim: the scalars and
// upperlimcom, and f(0..N) with a known background; fup: every field it
// reads), so a caller's own writes to the records take effect as they would
// on records the routines shared. What a call does not write stays as an
// earlier call left it (ExtraRoots, prob, Endpoints after the background-only
// exit).
//
// One computation at a time: the entry points share the default instance,
// and usenewcmax and usenewconfl must not be called while a computation
// runs. Everything else in the project computes on tables and contexts of
// its own (ul::Tables and ul::Workspace, upperlim/upperlim.hpp, or a
// tables store and a SearchContext).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

namespace ul {

/// Size of the per-event arrays of fupcom (indices 0 to 600,000).
inline constexpr std::int64_t kFupArraySize = 600001;

/// The layout of fupcom: the state that UpperLim and fup share. Arrays are
/// indexed as the quantities they hold: f[m] for m = 0..N, FCcopy[i] for
/// i = 0..N+1, fmin[1..7], prob[0..9].
struct FupCommon {
  std::array<double, kFupArraySize> f;  // f(m): largest expected fraction of an interval with m events
  std::int64_t N;
  double CL;
  std::int64_t Ifmin;
  double mucut;                              // 54.5: fup uses ConfLevNew up to here, Cinf above
  std::int64_t ncalls;                       // fup evaluations since the last call with flag 1
  std::int64_t istat;                        // status of the last table call; 5 after a ConfLevNew status of 2
  std::array<double, kFupArraySize> FCcopy;  // copies of FC and FB, only with a known background
  std::array<double, kFupArraySize> FBcopy;
  double muB;
  std::array<double, 8> fmin;   // fmin[1..7]
  std::array<double, 10> prob;  // prob[0..9] of the last evaluation
  std::int64_t mmax;
};

/// The layout of upperlimcom: what UpperLim leaves for its caller,
/// Endpoints[1..2] and ExtraRoots[1..2].
struct UpperLimCommon {
  std::array<std::int64_t, 3> Endpoints;
  std::array<double, 3> ExtraRoots;
};

/// The records of the default instance; zero at program start.
extern FupCommon fupcom;
extern UpperLimCommon upperlimcom;

/// CL in [0.8, 0.995], Ifmin in 1..7, N in 0..599,999 events with FC[1..N]
/// their increasing signal fractions (FC must have room for N + 2 elements;
/// FC[0] and FC[N+1] are set here). muB is the known background (0: none),
/// FB[1..N] its fractions at each event (room for N + 2 when muB != 0; may
/// be null when muB == 0). Returns the limit with the known background taken
/// off; the status word gets the flags of ul::status. Endpoints and
/// ExtraRoots are left in upperlimcom. Argument errors write a console line
/// and stop the program (ul::ProgramStop, naming the parameter).
double UpperLim(double CL, std::int64_t Ifmin, std::int64_t N, double* FC, double muB, double* FB,
                std::int64_t& status);

/// fup: CMax(mu) minus its critical value, for the events, CL and Ifmin that
/// fupcom holds; the limit is where it crosses zero. mu is the trial
/// expected number of all events (known background included); flag is
/// RZERO's call flag (1 starts a new search). Throws ul::ArgumentError when
/// fupcom.N lies outside 0..599,999.
double fup(const double& mu, const std::int32_t& flag);

/// CMaxinf: the critical value of the statistic CMax for a confidence level,
/// a minimum-fraction column and an expected signal mu, from CMaxf.txt,
/// CMaxfLow.txt and CMaxflowNew.txt (the low and third when a mu they serve
/// is first asked for).
double CMaxinf(double CL, std::int64_t Ifmin, double mu);

/// Switches the third (fine, small-mu) table of CMaxinf on or off; the next
/// call of CMaxinf loads its tables again. Returns 0.
double usenewcmax(std::int32_t flag);

/// ConfLev: C_m(x, mu), the probability that every interval holding m events
/// has an expected content below x, from CLtable.txt (m 0..50, mu 1..54.6),
/// with the Poisson probability GAMDIS(mu, m + 1) outside the table.
double ConfLev(std::int64_t m, double x, double mu, std::int64_t& status);

/// ConfLevNew: C_m(x, mu) from the finer table CLtableNew.txt (m 0..5,
/// mu 1..12); every other case is handed to ConfLev.
double ConfLevNew(std::int64_t m, double x, double mu, std::int64_t& status);

/// Switches the finer table of ConfLevNew on or off; the next call loads it
/// again. Returns 0.
double usenewconfl(bool flag);

/// Cinf: the large-mu limit of C_m(x, mu) in the variables y = (m - x)/sqrt(x)
/// and f = x/mu, from ymintable.txt.
double Cinf(double y, double f, std::int64_t& status);

/// y_vs_CLf: the deviate y at which Cinf(y, f) equals CL, from y_vs_CLf.txt,
/// with a carry-over of CL below f = 0.01 and a normal approximation.
double y_vs_CLf(double CL, double f, std::int64_t& status);

namespace detail {

/// For the tests of the entry points: the default instance's tables taken
/// from `dir` alone (empty: the usual search), none of them loaded yet, and
/// both switches on, as at program start. The records are kept. Not while a
/// computation runs on the default instance.
void reset_default_tables(const std::filesystem::path& dir = {});

}  // namespace detail

}  // namespace ul
