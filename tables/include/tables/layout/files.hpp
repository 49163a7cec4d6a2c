// Every table file with its layout, in the order of the routines that read
// them: ConfLev, ConfLevNew, Cinf, y_vs_CLf and the three of CMaxinf. The one
// list of the seven files; a user whose order is part of what it prints or
// stores walks it in that order (reordered).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "tables/layout/cltable.hpp"
#include "tables/layout/cltable_new.hpp"
#include "tables/layout/cmaxf.hpp"
#include "tables/layout/cmaxf_low.hpp"
#include "tables/layout/cmaxflow_new.hpp"
#include "tables/layout/y_vs_clf.hpp"
#include "tables/layout/ymintable.hpp"

namespace ul::tables::layout {

inline constexpr std::array<std::string_view, 7> kTableFiles{
    kCLtable.file, kCLtableNew.file, kYmintable.file, kYvsCLf.file, kCMaxf.file, kCMaxfLow.file, kCMaxflowNew.file,
};

/// The files of kTableFiles in the order of `order` (a permutation of 0..6).
[[nodiscard]] constexpr std::array<std::string_view, 7> reordered(const std::array<std::size_t, 7>& order) {
  std::array<std::string_view, 7> out{};
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = kTableFiles[order[k]];
  return out;
}

/// The order in which every recorded fingerprint of a set of tables takes
/// the files: the four probability tables, then the three of the critical
/// values from the finest to the main one.
inline constexpr std::array<std::size_t, 7> kFingerprintOrder = {0, 1, 2, 3, 6, 5, 4};
static_assert(kTableFiles[kFingerprintOrder[4]] == kCMaxflowNew.file);
static_assert(kTableFiles[kFingerprintOrder[6]] == kCMaxf.file);

}  // namespace ul::tables::layout
