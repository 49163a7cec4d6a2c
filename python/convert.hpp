// The conversions of the extension's arguments from Python, checked in one
// place so that every routine accepts the same values and refuses the others
// with the same message (naming the keyword).
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "upperlim/errors.hpp"

namespace ul::python {

/// Ifmin from a call's `ifmin=` and `fmin=` (None when not given; at most one
/// of them; neither: 1, no minimum fraction). `ifmin` is an integer (a
/// Python int or anything with __index__, not a bool) from 1 to 7; `fmin` a
/// number (not a bool) equal to one of 0, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5.
/// Raises TypeError for a value of the wrong type and ValueError for one out
/// of range, each naming the keyword.
std::int64_t ifmin_keyword(const pybind11::object& ifmin, const pybind11::object& fmin);

/// A list of numbers seen as doubles: a view of a C-contiguous float64
/// one-dimensional buffer (numpy's, taken without a copy; `owner` keeps it
/// alive), or the values copied out of any other sequence or array.
struct Doubles {
  pybind11::object owner;
  std::vector<double> copy;
  std::span<const double> values;
};

/// The numbers of `obj` (a sequence or a one-dimensional array; a 0-d array
/// counts as one value when `scalar_ok`); `what` names it in messages, which
/// give the position of an element that is not a number. GIL held.
Doubles doubles_of(const pybind11::handle& obj, const std::string& what, bool scalar_ok = false);

/// The same, copied into a vector.
std::vector<double> to_doubles(const pybind11::handle& obj, const std::string& what);

/// A pair (lower, upper) of finite numbers with lower < upper, or nullopt for None.
std::optional<std::pair<double, double>> to_range(const pybind11::handle& obj, const std::string& what);

/// `threads=`: None (0: the project's rule) or an integer of at least 1.
int threads_keyword(const pybind11::object& threads);

/// `toys=`: an integer from 0 to 100000000.
std::size_t toys_keyword(const pybind11::object& toys);

/// `seed=`: an integer from 0 to 2**64 - 1.
std::uint64_t seed_keyword(const pybind11::object& seed);

/// `tables=`: None (empty: the usual search) or a path.
std::string tables_keyword(const pybind11::object& tables);

/// Raises the Python error of an argument the analyses refused: ValueError
/// "<keyword>: <message>" with the keyword of its parameter; a `tables=`
/// directory (`tables`, as the call gave it) that is there but refused (it
/// lacks a table file) raises TableError instead.
[[noreturn]] void raise_argument_error(const ArgumentError& e, const std::string& tables);

/// A float64 array of the values (a copy).
pybind11::object to_array(std::span<const double> v);

}  // namespace ul::python
