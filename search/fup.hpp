// fup: CMax(mu) minus its critical value; the limit is where it crosses zero.
#pragma once

#include <cstdint>
#include <functional>

namespace ul {

/// mu is the trial expected number of all events (known background
/// included); flag is RZERO's call flag (1 starts a new search).
double fup(const double& mu, const std::int32_t& flag);

namespace detail {
/// Called after every completed evaluation of fup with its argument, its
/// call flag and its result; empty by default (diagnostics and tests).
using FupObserver = std::function<void(double mu, std::int32_t flag, double result)>;
/// Installs an observer and returns the previous one.
FupObserver set_fup_observer(FupObserver observer);
}  // namespace detail

}  // namespace ul
