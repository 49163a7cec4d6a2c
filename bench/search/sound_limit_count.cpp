// The instructions of a limit, counted under callgrind rather than timed
// (the count does not depend on the machine's load): the limits of 32 lists
// of N uniform events (CL 0.9, Ifmin 1; with a third argument "background",
// a known background of 3 events whose cumulative fraction at x is x^2),
// computed R times after the tables were loaded. Only the function
// count_limits is counted:
//
//   valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect='count_limits*'
//       build/release/bin/sound_limit_count N R [signal|background] [sound|root]
//
// "root" computes the same limits without the checks that make a limit
// sound (the root search alone, as the search was before them). It prints
// the sum of the 32 limits and how many carry status 512 (to compare builds).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "search/upper_lim.hpp"
#include "statistic/context.hpp"
#include "tables/lookups.hpp"
#include "tables/store.hpp"

namespace {

std::vector<std::vector<double>> lists(std::int64_t N) {
  std::mt19937_64 rng(77);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<std::vector<double>> out;
  for (int k = 0; k < 32; ++k) {
    std::vector<double> fc(1, 0.0);
    for (std::int64_t i = 0; i < N; ++i) fc.push_back(u(rng));
    std::sort(fc.begin() + 1, fc.end());
    fc.push_back(1.0);
    out.push_back(std::move(fc));
  }
  return out;
}

}  // namespace

// Not inlined: callgrind counts from its entry (--toggle-collect).
__attribute__((noinline)) double count_limits(ul::detail::SearchContext& ctx, std::vector<std::vector<double>>& fcs,
                                              double muB, int R, int& moved) {
  double sum = 0.0;
  std::vector<double> fb;
  for (int r = 0; r < R; ++r) {
    sum = 0.0;
    moved = 0;
    for (auto& fc : fcs) {
      fb.resize(fc.size());
      for (std::size_t i = 0; i < fc.size(); ++i) fb[i] = fc[i] * fc[i];
      std::int64_t status = 0;
      sum += ul::detail::upper_lim(ctx, 0.9, 1, static_cast<std::int64_t>(fc.size()) - 2, fc.data(), muB, fb.data(),
                                   status);
      moved += (status & 512) != 0 ? 1 : 0;
    }
  }
  return sum;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sound_limit_count N [R] [signal|background] [sound|root]\n");
    return 2;
  }
  const std::int64_t N = std::atoll(argv[1]);
  const int R = argc > 2 ? std::atoi(argv[2]) : 1;
  const double muB = argc > 3 && std::string(argv[3]) == "background" ? 3.0 : 0.0;
  const ul::detail::TableStore store{ul::tables::detail::TableSource{UL_DATA_DIR}};
  ul::detail::SearchContext ctx{ul::Lookups(store, ul::LookupSwitches{})};
  ctx.sound_checks = !(argc > 4 && std::string(argv[4]) == "root");
  auto fcs = lists(N);
  int moved = 0;
  for (auto fc : fcs) {  // loads the tables the search needs (not counted)
    std::vector<double> fb(fc.size(), 0.0);
    std::int64_t status = 0;
    (void)ul::detail::upper_lim(ctx, 0.9, 1, N, fc.data(), muB, fb.data(), status);
  }
  const double sum = count_limits(ctx, fcs, muB, R, moved);
  std::printf("N %lld sum %.9f moved %d\n", static_cast<long long>(N), sum, moved);
  return 0;
}
