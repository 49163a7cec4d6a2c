// Shared set-up of the table tests: one directory holding the seven fixture
// tables (fixture_tables.hpp), and a test base for the plain table routines
// that gives the default instance the tables of a directory, none loaded yet
// and both switches on, as at program start.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "api/default_instance.hpp"
#include "fixture_tables.hpp"

namespace ultest {

/// The directory with the standard fixture tables, written on first use.
inline const std::filesystem::path& standard_tables() {
  static const std::unique_ptr<ul::testing::ScratchDir> dir = [] {
    auto d = std::make_unique<ul::testing::ScratchDir>();
    write_all_tables(d->path());
    return d;
  }();
  return dir->path();
}

/// The default instance on the tables of `dir` (the standard set by
/// default), with every table routine back in its program-start state.
class TablesTest : public ::testing::Test {
 protected:
  void SetUp() override { use_tables(standard_tables()); }
  void TearDown() override { ul::detail::reset_default_tables(); }
  static void use_tables(const std::filesystem::path& dir) { ul::detail::reset_default_tables(dir); }
};

template <class P>
class TablesTestP : public ::testing::TestWithParam<P> {
 protected:
  void SetUp() override { ul::detail::reset_default_tables(standard_tables()); }
  void TearDown() override { ul::detail::reset_default_tables(); }
};

/// Test names of TEST_P case tables: the `name` field of each case.
struct CaseName {
  template <class P>
  std::string operator()(const ::testing::TestParamInfo<P>& param_info) const {
    return param_info.param.name;
  }
};

}  // namespace ultest
