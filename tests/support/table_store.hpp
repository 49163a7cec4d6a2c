// The tables of one directory for the tests of the core: a store that loads
// each file when a lookup first needs it (as the batch program's does), its
// lookups with the switches asked for, and search contexts on them.
#pragma once

#include <filesystem>

#include "statistic/context.hpp"
#include "tables/lookups.hpp"
#include "tables/store.hpp"

namespace ul::testing {

class TablesIn {
 public:
  explicit TablesIn(const std::filesystem::path& dir, LookupSwitches switches = {})
      : store_(tables::detail::TableSource{dir}), lookups_(store_, switches) {}
  TablesIn(const TablesIn&) = delete;
  TablesIn& operator=(const TablesIn&) = delete;

  [[nodiscard]] const detail::TableStore& store() const noexcept { return store_; }
  [[nodiscard]] const Lookups& lookups() const noexcept { return lookups_; }
  /// The lookups of these tables with other switches.
  [[nodiscard]] Lookups lookups(LookupSwitches switches) const noexcept { return Lookups(store_, switches); }
  /// A fresh search context on these tables.
  [[nodiscard]] detail::SearchContext context() const { return detail::SearchContext(lookups_); }

 private:
  detail::TableStore store_;
  Lookups lookups_;
};

}  // namespace ul::testing
