// Writes the synthetic table files into the directory named on the command
// line, for the tests that run a front end outside GoogleTest (pytest). With
// --critical VALUE every critical value of CMax is VALUE (1: no limit can be
// found, every root search fails).
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "synthetic_tables.hpp"

int main(int argc, char** argv) {
  const bool constant = argc == 4 && std::string(argv[2]) == "--critical";
  if (argc != 2 && !constant) {
    std::cerr << "usage: " << argv[0] << " DIR [--critical VALUE]\n";
    return 1;
  }
  try {
    ul::testing::SyntheticTables layout;
    if (constant) {
      const double value = std::strtod(argv[3], nullptr);
      layout.critical = [value](double, double) { return value; };
    }
    ul::testing::write_synthetic_tables(argv[1], layout);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
