// The one place where the analyses (exclusion curves, toy experiments) ask
// for a limit: "compute the limit for these signal fractions" with fixed
// settings, from any number of threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "upperlim/upperlim.hpp"

namespace ul::analysis {

/// Settings shared by every limit of one analysis.
struct LimitSettings {
  double cl = 0.9;
  std::int64_t ifmin = 1;
  std::filesystem::path tables;  // directory of the seven table files; empty: the usual search
  // The known background: its expected number of events, subtracted from
  // every limit (0: none). Each limit is then given the known background's
  // cumulative fraction at each of its events.
  double known_background = 0.0;
};

/// Computes limits with fixed settings on the shared, immutable tables. The
/// settings and the tables are checked when the engine is made (the front
/// end's ArgumentError for a bad setting, ul::TableError for a missing or
/// malformed table file).
class LimitEngine {
 public:
  explicit LimitEngine(LimitSettings settings);

  /// The limit for `fractions` (increasing, within 0..1, at most 599,999;
  /// checked: the front end's ArgumentError names the first bad one), on the
  /// caller's workspace: one workspace per thread, reused.
  [[nodiscard]] Result compute(std::span<const double> fractions, Workspace& workspace) const;

  /// The same with the known background of the settings subtracted:
  /// `known_fractions` holds its cumulative fraction at each event (one per
  /// event, increasing, within 0..1; checked, ArgumentError about "FB");
  /// ignored, and to be empty, without a known background.
  [[nodiscard]] Result compute(std::span<const double> fractions, std::span<const double> known_fractions,
                               Workspace& workspace) const;

  /// The same on a workspace of its own.
  [[nodiscard]] Result compute(std::span<const double> fractions) const;

  /// How many computations can usefully run at once: the project's thread
  /// rule (base/parallel.hpp).
  [[nodiscard]] int useful_threads() const noexcept;

  [[nodiscard]] const LimitSettings& settings() const noexcept { return settings_; }

 private:
  LimitSettings settings_;
  Options options_;
  const Tables* tables_;  // kept for the process by the front end's table cache
};

}  // namespace ul::analysis
