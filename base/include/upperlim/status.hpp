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

inline constexpr std::array<Flag, 9> kFlags = {{
    {"estimate_not_converged", kEstimateNotConverged, "the large-N starting estimate did not converge in five passes"},
    {"estimate_y_status_1", kEstimateYStatus1, "the starting estimate carried CL below f = 0.01 for some m"},
    {"estimate_y_status_2", kEstimateYStatus2, "the starting estimate used the normal approximation for some m"},
    {"final_y_status_1", kFinalYStatus1, "the converged estimate carried CL below f = 0.01 for its m"},
    {"final_y_status_2", kFinalYStatus2, "the converged estimate used the normal approximation for its m"},
    {"search_failed", kSearchFailed, "the root search failed: the limit is not valid"},
    {"background_only", kBackgroundOnly, "the known background alone is already excluded: the limit is 0"},
    {"multiple_roots", kTwoOrThreeRoots,
     "the small-mu scan found two or three crossings; the limit is the highest crossing"},
    {"moved_above_later_crossing", kMovedAboveLaterCrossing,
     "fup was not positive again above the root found first (after a jump of the statistic or its critical value); "
     "the limit is the next crossing, the extra roots are that root and where fup fell back"},
}};

/// Whether `flag` is set in `word`. background_only needs both of its bits;
/// search_failed is bit 6 without bit 7 (with bit 7 it is the background exit).
[[nodiscard]] constexpr bool is_set(std::int64_t word, const Flag& flag) noexcept {
  if (flag.value == kSearchFailed) return (word & kSearchFailed) != 0 && (word & (kBackgroundOnly & ~kSearchFailed)) == 0;
  return (word & flag.value) == flag.value;
}

/// The flag named `name`, or nullptr.
[[nodiscard]] constexpr const Flag* find(std::string_view name) noexcept {
  for (const Flag& f : kFlags) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

}  // namespace ul::status
