// Upper limits through the installed library, with nothing but its public
// header: the 90 % limit for three events, computed on two threads at once
// from one set of tables. The tables are found as the batch program finds
// them (working directory, UPPERLIM_TABLES, then the share/upperlim directory
// of the tree the library is installed in, wherever that tree was moved).
#include <upperlim/upperlim.hpp>

#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

int main() {
  try {
    const ul::Tables tables = ul::Tables::load();
    const ul::Options options;  // CL 0.9, Ifmin 1
    const std::vector<double> three = {0.1, 0.4, 0.5};
    std::vector<double> many(300);
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = (static_cast<double>(i) + 0.5) / 300.0;

    ul::Result a;
    ul::Result b;
    std::thread other([&] { b = ul::upper_limit(many, options, tables); });
    a = ul::upper_limit(three, options, tables);
    other.join();

    // The same limits again, one after the other: the threads must not have
    // disturbed each other.
    const ul::Result a1 = ul::upper_limit(three, options, tables);
    const ul::Result b1 = ul::upper_limit(many, options, tables);
    if (a.limit != a1.limit || b.limit != b1.limit || a.status != a1.status || b.status != b1.status) {
      std::printf("threaded and serial limits differ\n");
      return 1;
    }
    std::printf("limit %.6f status %lld interval %lld..%lld\n", a.limit, static_cast<long long>(a.status),
                static_cast<long long>(a.endpoints[0]), static_cast<long long>(a.endpoints[1]));
    std::printf("limit %.6f status %lld (N = 300)\n", b.limit, static_cast<long long>(b.status));
    for (const auto& flag : ul::status::kFlags) {
      if (a.has(flag)) std::printf("flag %s\n", flag.name.data());
    }
    return 0;
  } catch (const ul::Error& e) {
    std::printf("error: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::printf("error: %s\n", e.what());
    return 1;
  }
}
