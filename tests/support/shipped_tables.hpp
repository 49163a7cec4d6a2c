// A test fixture that points the default tables at the shipped data/
// directory for each test, and back to the usual search afterwards. The
// tests using it are skipped where data/ holds no tables.
#pragma once

#include <filesystem>

#include <gtest/gtest.h>

#include "tables/table_files.hpp"

#ifndef UL_DATA_DIR
#error "UL_DATA_DIR must name the shipped tables' directory"
#endif

namespace ul::testing {

template <class Base = ::testing::Test>
class ShippedTablesTest : public Base {
 protected:
  static inline const std::filesystem::path kShippedData = UL_DATA_DIR;

  void SetUp() override {
    if (!std::filesystem::exists(kShippedData / "CMaxf.txt")) GTEST_SKIP() << "tables not shipped";
    ul::tables::set_table_directory(kShippedData);
    ul::tables::reset_tables();
  }
  void TearDown() override {
    ul::tables::reset_tables();
    ul::tables::set_table_directory({});
  }
};

}  // namespace ul::testing
