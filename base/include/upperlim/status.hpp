// The status word of a limit: its flags, named once for every user of the
// library (the batch program, the option program, the Python module and the
// JSON output all take names and meanings from this table).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ul::status {

/// The bits of the status word. The known-background exit sets bits 6 and 7
/// together (192); bit 6 alone is a failed root search.
inline constexpr std::int64_t kEstimateNotConverged = 1;  // five passes of the starting estimate did not converge
inline constexpr std::int64_t kEstimateYStatus1 = 4;      // y_vs_CLf status 1 during the starting estimate (ORed, << 2)
inline constexpr std::int64_t kEstimateYStatus2 = 8;      // y_vs_CLf status 2 during the starting estimate
inline constexpr std::int64_t kFinalYStatus1 = 16;        // y_vs_CLf status 1 of the converged estimate (<< 4)
inline constexpr std::int64_t kFinalYStatus2 = 32;        // y_vs_CLf status 2 of the converged estimate
inline constexpr std::int64_t kSearchFailed = 64;         // the root search failed: the limit is not valid
inline constexpr std::int64_t kBackgroundOnly = 192;      // the known background alone is excluded: limit 0
inline constexpr std::int64_t kTwoOrThreeRoots = 256;     // the small-mu scan found two or three crossings
/// The root found first was not the limit: fup was not positive again above
/// it (just above a point where the statistic or its critical value jumps,
/// at a tabulated point of the critical value, right above the root, just
/// above an abrupt fall of an interval's probability, or on a stretch where
/// it is exactly 0), and the limit is the next crossing above;
/// ExtraRoots(1) holds the root found first, ExtraRoots(2) the point where
/// fup was found not positive.
inline constexpr std::int64_t kMovedAboveLaterCrossing = 512;

/// One named flag of the status word.
struct Flag {
  std::string_view name;     // e.g. "search_failed"
  std::int64_t value;        // its bits in the status word
  std::string_view meaning;  // one line for a person
};

// The meanings are for people: the option program's text, its JSON and the
// Python module (upperlim.STATUS_FLAGS) show them as they stand.
inline constexpr std::array<Flag, 9> kFlags = {{
    {"estimate_not_converged", kEstimateNotConverged,
     "the large-N starting estimate did not converge in five passes; the root search found the limit"},
    {"estimate_y_status_1", kEstimateYStatus1,
     "the starting estimate carried the critical value below f = 0.01 by its power law for some m"},
    {"estimate_y_status_2", kEstimateYStatus2,
     "the starting estimate used the normal approximation of the critical value's deviate for some m"},
    {"final_y_status_1", kFinalYStatus1,
     "the estimate that gave the limit carried the critical value below f = 0.01 by its power law for its m"},
    {"final_y_status_2", kFinalYStatus2,
     "the estimate that gave the limit used the normal approximation of the critical value's deviate for its m"},
    {"search_failed", kSearchFailed, "the root search failed: the limit is not valid"},
    {"background_only", kBackgroundOnly,
     "the known background alone is already excluded, so every signal is: the limit is 0"},
    {"multiple_roots", kTwoOrThreeRoots,
     "the statistic crosses its critical value two or three times at small mu; the limit is the highest crossing, "
     "the extra roots are the lower ones"},
    {"moved_above_later_crossing", kMovedAboveLaterCrossing,
     "the statistic fell back to its critical value above the crossing found first, so the limit is the later "
     "crossing above which every larger signal is excluded, as the limit's definition asks; the extra roots are "
     "the first crossing and where it fell back"},
}};

/// Whether `flag` is set in `word`. background_only needs both of its bits;
/// search_failed is bit 6 without bit 7 (with bit 7 it is the background exit).
[[nodiscard]] constexpr bool is_set(std::int64_t word, const Flag& flag) noexcept {
  if (flag.value == kSearchFailed)
    return (word & kSearchFailed) != 0 && (word & (kBackgroundOnly & ~kSearchFailed)) == 0;
  return (word & flag.value) == flag.value;
}

/// Whether the limit of a result with this status word is valid: false only
/// when the root search failed (bit 6 without bit 7). The background-only
/// exit (192) is valid: the limit is 0 because the known background alone is
/// already excluded. Every other flag says how the limit was found.
[[nodiscard]] constexpr bool valid(std::int64_t word) noexcept { return (word & kBackgroundOnly) != kSearchFailed; }

/// Whether a result with this status word reports extra roots (the two other
/// crossings of multiple_roots or moved_above_later_crossing).
[[nodiscard]] constexpr bool reports_extra_roots(std::int64_t word) noexcept {
  return (word & (kTwoOrThreeRoots | kMovedAboveLaterCrossing)) != 0 && (word & kBackgroundOnly) != kBackgroundOnly;
}

/// The flag named `name`, or nullptr.
[[nodiscard]] constexpr const Flag* find(std::string_view name) noexcept {
  for (const Flag& f : kFlags) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

}  // namespace ul::status
