// The 90 % upper limit for three events, through the installed library. The
// tables are found as the batch program finds them (working directory,
// UPPERLIM_TABLES, then the share/upperlim directory of the tree the library
// is installed in, wherever that tree was moved).
#include <cstdio>
#include <vector>

#include <search/records.hpp>
#include <search/upper_lim.hpp>

int main() {
  std::vector<double> FC = {0.0, 0.1, 0.4, 0.5, 1.0};  // FC[0] and FC[N+1] are set by UpperLim
  std::int64_t status = 0;
  const double limit = ul::UpperLim(0.9, 1, 3, FC.data(), 0.0, nullptr, status);
  std::printf("limit %.6f status %lld interval %lld..%lld\n", limit, static_cast<long long>(status),
              static_cast<long long>(ul::upperlimcom.Endpoints[1]), static_cast<long long>(ul::upperlimcom.Endpoints[2]));
  return 0;
}
