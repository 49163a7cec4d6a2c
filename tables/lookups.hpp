// The table lookups of one computation: a store of loaded tables, read
// only, and the computation's own switches (which of the fine tables it
// uses). Every lookup is a const function of its arguments and the tables;
// any number of Lookups may work on one store from any number of threads.
//
// The plain entry points CMaxinf, ConfLev, ConfLevNew, Cinf and y_vs_CLf are
// these lookups on the default instance (detail::default_store() and
// default_switches()).
#pragma once

#include <cstdint>
#include <span>

namespace ul {

namespace detail {
class TableStore;
}

/// The saved switches of CMaxinf (usetable3, set by usenewcmax) and
/// ConfLevNew (usenew, set by usenewconfl); both on at start.
struct LookupSwitches {
  bool usetable3 = true;
  bool usenew = true;
};

/// The mu grid of the loaded main table of critical values: its listed mu
/// (increasing; kinks of the interpolation in ln mu) and whether an
/// asymptotic block a + b/sqrt(mu) takes over beyond the last of them.
struct MainTableGrid {
  std::span<const double> mu;
  bool asymptotic = false;
};

class Lookups {
 public:
  Lookups(const detail::TableStore& store, const LookupSwitches& switches) noexcept
      : store_(&store), switches_(switches) {}

  double CMaxinf(double CL, std::int64_t Ifmin, double mu) const;
  double ConfLev(std::int64_t m, double x, double mu, std::int64_t& status) const;
  double ConfLevNew(std::int64_t m, double x, double mu, std::int64_t& status) const;
  double Cinf(double y, double f, std::int64_t& status) const;
  /// Whether ConfLev or ConfLevNew can give status 2 (arguments refused) at
  /// this mu for some m >= 0, whatever x: exactly when mu is negative.
  static bool conf_lev_refuses(double mu) noexcept;
  double y_vs_CLf(double CL, double f, std::int64_t& status) const;
  /// The main table's mu grid (loads the table when it is not loaded yet).
  MainTableGrid main_table_grid() const;

  [[nodiscard]] const detail::TableStore& store() const noexcept { return *store_; }
  [[nodiscard]] const LookupSwitches& switches() const noexcept { return switches_; }

 private:
  const detail::TableStore* store_;
  LookupSwitches switches_;
};

/// The switches of the default instance (what usenewcmax and usenewconfl
/// set). Not to be changed while a computation runs on the default instance.
LookupSwitches& default_switches();

/// The lookups of the default instance as the switches stand now.
Lookups default_lookups();

}  // namespace ul
