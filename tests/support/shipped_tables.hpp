// A test fixture on the shipped tables of data/: one store of them for the
// test program, loaded as the lookups need them, with its lookups and search
// contexts. The tests using it are skipped where data/ holds no tables.
#pragma once

#include <filesystem>

#include <gtest/gtest.h>

#include "table_store.hpp"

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
  }
  /// The shipped tables (their files are only read).
  static const TablesIn& shipped() {
    static const TablesIn tables(kShippedData);
    return tables;
  }
  static const Lookups& lookups() { return shipped().lookups(); }
};

}  // namespace ul::testing
