// upperlim: the one-sided upper limit on the expected number of signal
// events from the gaps between observed events.
//
//   #include <upperlim/upperlim.hpp>
//
//   const ul::Tables tables = ul::Tables::load();        // once, from any thread
//   ul::Options opt;                                     // CL 0.9, Ifmin 1
//   ul::Result r = ul::upper_limit(fractions, opt, tables);
//   if (!r.valid()) ...                                 // the root search failed
//
// A Result (upperlim/result.hpp) holds the limit, the status word, the
// interval that set the limit, the other crossings, the settings it was
// computed for and the warnings and console lines of the computation.
//
// The tables are loaded into an immutable object that any number of threads
// share; each computation keeps its working state to itself (a Workspace,
// created by upper_limit for the call or owned by the caller and reused), so
// limits may be computed on as many threads at once as the caller likes.
// Results are the same bits on every thread and in every order.
//
// Errors are exceptions derived from ul::Error (upperlim/errors.hpp): an
// argument outside its range throws ul::ArgumentError (ul::TableRangeError
// when the range is the loaded tables', narrower than the shipped ones), a
// missing or malformed table file ul::TableError. A search that does not succeed is
// reported in the status word of the result (upperlim/status.hpp), never
// thrown.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "upperlim/errors.hpp"
#include "upperlim/export.hpp"
#include "upperlim/result.hpp"
#include "upperlim/status.hpp"
#include "upperlim/version.hpp"

namespace ul {

namespace detail {
class TableStore;
struct WorkspaceState;
}  // namespace detail

/// The seven probability and critical-value tables, loaded once and then
/// only read. Copies share the same loaded tables.
class UL_API Tables {
 public:
  /// Loads every table from `directory`, the only place looked in.
  /// Throws TableError when a file is missing or malformed.
  [[nodiscard]] static Tables load(const std::filesystem::path& directory);
  /// Loads every table by the usual search: the working directory,
  /// $UPPERLIM_TABLES, <program dir>/../share/upperlim, the installed data
  /// directory. Throws TableError naming every place looked in.
  [[nodiscard]] static Tables load();

  /// The loaded tables, for the library's own routines.
  [[nodiscard]] const detail::TableStore& store() const noexcept { return *store_; }
  /// The warnings their loading gave (a set made with --quick, a file that
  /// no manifest vouches for), one per directory, each also written on
  /// standard error once per process; given for every load, also where
  /// standard error had it already. Every Result computed from these tables
  /// carries them.
  [[nodiscard]] const std::vector<Warning>& warnings() const noexcept;

 private:
  explicit Tables(std::shared_ptr<const detail::TableStore> store) noexcept : store_(std::move(store)) {}
  std::shared_ptr<const detail::TableStore> store_;
};

/// The settings of one limit.
struct Options {
  double cl = 0.9;                  ///< confidence level, 0.8 to 0.995
  std::int64_t ifmin = 1;           ///< minimum interval fraction 0, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5 for 1..7
  bool fine_cmax_table = true;      ///< use CMaxflowNew.txt for mu up to 12 (usenewcmax)
  bool fine_conf_lev_table = true;  ///< use CLtableNew.txt for m up to 5, mu up to 12 (usenewconfl)
  /// Threads for the interval fractions of one limit (0: OMP_NUM_THREADS when
  /// it is set, otherwise the CPUs the process may run on, within a Slurm
  /// job no more than SLURM_CPUS_PER_TASK).
  /// Batches get their speed from running limits side by side, so 1 suits them.
  int fraction_threads = 1;
};

/// The working state of limit computations: the search's records, scratch
/// rows and the lookups' switches. One Workspace serves one computation at a
/// time; reuse it on one thread to save its allocations. Each computation
/// starts from the same state, so results do not depend on what it
/// computed before.
class UL_API Workspace {
 public:
  Workspace();
  ~Workspace();
  Workspace(Workspace&&) noexcept;
  Workspace& operator=(Workspace&&) noexcept;
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  /// The limit without a known background. `fractions` are the cumulative
  /// signal fractions of the N events, increasing, from 0 to 1 (not tested),
  /// N from 0 to 599,999. Throws ArgumentError, TableError.
  Result upper_limit(std::span<const double> fractions, const Options& options, const Tables& tables);
  /// The limit with a known background of expectation `background` (finite,
  /// >= 0; 0 means none) whose cumulative fraction at event i is
  /// background_fractions[i] (one per event, ignored when background is 0).
  Result upper_limit(std::span<const double> fractions, double background, std::span<const double> background_fractions,
                     const Options& options, const Tables& tables);

 private:
  std::unique_ptr<detail::WorkspaceState> state_;
};

/// One limit on a Workspace of its own (see Workspace::upper_limit).
UL_API Result upper_limit(std::span<const double> fractions, const Options& options, const Tables& tables);
UL_API Result upper_limit(std::span<const double> fractions, double background,
                          std::span<const double> background_fractions, const Options& options, const Tables& tables);

/// One entry of a batch.
struct LimitInput {
  std::vector<double> fractions;             ///< signal fractions of the events
  double background = 0.0;                   ///< known background expectation; 0: none
  std::vector<double> background_fractions;  ///< its fractions at the events (background > 0)
};

/// The limits of every entry, computed on `threads` threads (0: the CPUs the
/// process may run on, within a Slurm job no more than SLURM_CPUS_PER_TASK),
/// in the order given; the same bits as one after another. The exception of
/// the first failing entry is rethrown after every thread has stopped.
UL_API std::vector<Result> upper_limits(std::span<const std::vector<double>> fraction_lists, const Options& options,
                                        const Tables& tables, int threads = 0);
UL_API std::vector<Result> upper_limits(std::span<const LimitInput> inputs, const Options& options,
                                        const Tables& tables, int threads = 0);

}  // namespace ul
