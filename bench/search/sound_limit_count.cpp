// The instructions of a limit, counted under callgrind rather than timed
// (the count does not depend on the machine's load): the limits of 32 lists
// of N uniform events (CL 0.9, Ifmin 1, no background), computed R times.
// Run it with R = 1 and R = 3 and divide the difference of the two counts by
// 64: the table loading cancels.
//
//   valgrind --tool=callgrind --callgrind-out-file=/dev/null build/release/bin/sound_limit_count N R
//
// It prints the sum of the 32 limits and how many carry status 512 (to
// compare builds).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "api/default_instance.hpp"
#include "tables/table_files.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sound_limit_count N [R]\n");
    return 2;
  }
  const std::int64_t N = std::atoll(argv[1]);
  const int R = argc > 2 ? std::atoi(argv[2]) : 1;
  ul::tables::set_table_directory(UL_DATA_DIR);
  double sum = 0.0;
  int moved = 0;
  for (int r = 0; r < R; ++r) {
    std::mt19937_64 rng(77);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    sum = 0.0;
    moved = 0;
    for (int k = 0; k < 32; ++k) {
      std::vector<double> fc(1, 0.0);
      for (std::int64_t i = 0; i < N; ++i) fc.push_back(u(rng));
      std::sort(fc.begin() + 1, fc.end());
      fc.push_back(1.0);
      std::int64_t status = 0;
      sum += ul::UpperLim(0.9, 1, N, fc.data(), 0.0, nullptr, status);
      moved += (status & 512) != 0 ? 1 : 0;
    }
  }
  std::printf("N %lld sum %.9f moved %d\n", static_cast<long long>(N), sum, moved);
  return 0;
}
