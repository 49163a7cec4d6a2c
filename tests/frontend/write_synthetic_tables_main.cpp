// Writes the synthetic table files into the directory named on the command
// line, for the tests that run a front end outside GoogleTest (pytest).
#include <exception>
#include <iostream>

#include "synthetic_tables.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " DIR\n";
    return 1;
  }
  try {
    ul::testing::write_synthetic_tables(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
