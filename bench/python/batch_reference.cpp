// The C++ side of the Python batch benchmark (python_batch_bench.py): the
// limits of the event lists of a file through ul::upper_limits, the public
// batch call, on a number of threads, timed once per repetition.
//
//   python_batch_reference <lists file> <tables dir> <threads> <repetitions>
//
// The file holds the lists one after another: the count n (int64), the n + 1
// offsets (int64) and the values (float64), in the machine's byte order.
// Prints one line per repetition: "limits_per_second <value>", then the
// limits' checksum (the sum of the limits) so that the caller can see both
// sides computed the same limits.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "upperlim/upperlim.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: python_batch_reference LISTS TABLES THREADS REPETITIONS\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::int64_t n = 0;
  in.read(reinterpret_cast<char*>(&n), sizeof n);
  std::vector<std::int64_t> offsets(static_cast<std::size_t>(n + 1));
  in.read(reinterpret_cast<char*>(offsets.data()), static_cast<std::streamsize>(offsets.size() * sizeof(std::int64_t)));
  std::vector<double> values(static_cast<std::size_t>(offsets.back()));
  in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(double)));
  if (!in) {
    std::cerr << "python_batch_reference: " << argv[1] << ": truncated\n";
    return 2;
  }
  std::vector<std::vector<double>> lists;
  lists.reserve(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    lists.emplace_back(values.begin() + offsets[static_cast<std::size_t>(i)],
                       values.begin() + offsets[static_cast<std::size_t>(i) + 1]);
  }
  const ul::Tables tables = ul::Tables::load(argv[2]);
  const ul::Options options;
  const int threads = std::stoi(argv[3]);
  const int repetitions = std::stoi(argv[4]);
  double sum = 0.0;
  for (int r = 0; r < repetitions; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<ul::Result> results = ul::upper_limits(lists, options, tables, threads);
    const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
    std::printf("limits_per_second %.1f\n", static_cast<double>(n) / dt.count());
    std::fflush(stdout);
    sum = 0.0;
    for (const auto& x : results) sum += x.limit;
  }
  std::printf("checksum %.17g\n", sum);
  return 0;
}
