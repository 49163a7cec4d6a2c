// Every output of many limits, one line each, to compare two builds bit for
// bit (a change to the search that must not change any limit):
//
//   build/release/bin/limit_digest DATA_DIR [PART] > digest.txt
//
// PART is one of dense, signal, poisson, background, switches, or all (the
// default). Each line: a case name, the limit in hexadecimal, the status
// word, the two endpoints, the extra roots in hexadecimal and the console
// lines of the limit joined by '|'. The lists:
//   dense       the coverage experiments of the quick dense check (true mu
//               50, 54, 55, 56 and 57, 10^5 experiments each, the seed and
//               streams of tests/tools/dense_coverage_test.cpp), CL 0.9,
//               Ifmin 1;
//   signal      N uniform events, N from 1 to 1000, at six CL from 0.8 to
//               0.995 and every Ifmin;
//   poisson     the events of a unit-rate process below a true mu drawn
//               from 1 to 70 (limits near the true mu), every CL row of the
//               third table in steps of 0.01 and Ifmin 1, 4 and 7;
//   background  a known background (0.5, 2 or 5 events, cumulative
//               fraction x^2 or sqrt(x) at x), N from 1 to 100;
//   switches    the fine tables switched off, one at a time and both.
// The limits are computed on 8 threads (the same bits as one thread).
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "numerics/random_stream.hpp"
#include "upperlim/upperlim.hpp"

namespace {

constexpr int kThreads = 8;

struct Case {
  std::string name;
  ul::LimitInput input;
};

void print(const std::vector<Case>& cases, const ul::Options& opt, const ul::Tables& tables) {
  std::vector<ul::LimitInput> inputs;
  inputs.reserve(cases.size());
  for (const auto& c : cases) inputs.push_back(c.input);
  const std::vector<ul::Result> results = ul::upper_limits(inputs, opt, tables, kThreads);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const ul::Result& r = results[k];
    std::printf("%s cl=%.4f ifmin=%" PRId64 " fine=%d%d %a %" PRId64 " %" PRId64 " %" PRId64, cases[k].name.c_str(),
                opt.cl, opt.ifmin, opt.fine_cmax_table ? 1 : 0, opt.fine_conf_lev_table ? 1 : 0, r.limit, r.status,
                r.endpoints[0], r.endpoints[1]);
    for (double x : r.extra_roots) std::printf(" %a", x);
    std::printf(" [");
    for (const auto& line : r.console) std::printf("%s|", line.c_str());
    std::printf("]\n");
  }
}

std::vector<double> uniform_events(std::int64_t N, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> fc(static_cast<std::size_t>(N));
  for (auto& x : fc) x = u(rng);
  std::sort(fc.begin(), fc.end());
  return fc;
}

// The events below mu of a unit-rate process, at fractions t / mu.
std::vector<double> process_events(double mu, ul::RandomStream& s) {
  std::vector<double> fc;
  for (double t = s.exponential(); t < mu; t += s.exponential()) fc.push_back(t / mu);
  return fc;
}

void dense(const ul::Tables& tables) {
  // As tests/tools/dense_coverage_test.cpp and tools/validate/dense_coverage.cpp draw them.
  constexpr std::uint64_t kSeed = 271828;
  constexpr std::uint64_t kExperiments = 100'000;
  for (double mu : {50.0, 54.0, 55.0, 56.0, 57.0}) {
    std::vector<Case> cases;
    const auto substream = 1'000'000u + static_cast<std::uint32_t>(std::lround(mu * 1000.0));
    for (std::uint64_t e = 0; e < kExperiments; ++e) {
      ul::RandomStream s(kSeed, ul::StageId::validation, e, substream);
      cases.push_back({"dense/mu=" + std::to_string(mu) + "/e=" + std::to_string(e), {process_events(mu, s), 0.0, {}}});
    }
    print(cases, ul::Options{0.9, 1}, tables);
  }
}

void signal(const ul::Tables& tables) {
  const std::vector<std::int64_t> sizes = {1,  2,  3,  4,  5,  6,  8,  10, 12,  15,  20,  25,  30,
                                           35, 40, 45, 50, 55, 60, 70, 80, 100, 150, 200, 1000};
  for (double cl : {0.8, 0.85, 0.9, 0.95, 0.99, 0.995}) {
    for (std::int64_t ifmin = 1; ifmin <= 7; ++ifmin) {
      std::vector<Case> cases;
      std::mt19937_64 rng(17);
      for (std::int64_t N : sizes) {
        const int lists = N >= 200 ? 8 : 100;
        for (int k = 0; k < lists; ++k) {
          cases.push_back(
              {"signal/N=" + std::to_string(N) + "/k=" + std::to_string(k), {uniform_events(N, rng), 0.0, {}}});
        }
      }
      print(cases, ul::Options{cl, ifmin}, tables);
    }
  }
}

void poisson(const ul::Tables& tables) {
  for (int row = 0; row <= 19; ++row) {
    const double cl = 0.8 + 0.01 * row;
    for (std::int64_t ifmin : {1, 4, 7}) {
      std::vector<Case> cases;
      for (std::uint64_t e = 0; e < 3000; ++e) {
        ul::RandomStream s(4242, ul::StageId::validation, e, 77);
        const double mu = 1.0 + 69.0 * s.uniform();
        cases.push_back({"poisson/e=" + std::to_string(e), {process_events(mu, s), 0.0, {}}});
      }
      print(cases, ul::Options{std::min(cl, 0.995), ifmin}, tables);
    }
  }
}

void background(const ul::Tables& tables) {
  for (double cl : {0.8, 0.9, 0.95, 0.99}) {
    for (std::int64_t ifmin : {1, 5}) {
      std::vector<Case> cases;
      std::mt19937_64 rng(23);
      for (std::int64_t N : {1, 2, 3, 5, 10, 20, 30, 40, 50, 60, 100}) {
        for (double muB : {0.5, 2.0, 5.0}) {
          for (int shape = 0; shape < 2; ++shape) {
            for (int k = 0; k < 20; ++k) {
              ul::LimitInput in{uniform_events(N, rng), muB, {}};
              for (double x : in.fractions) in.background_fractions.push_back(shape == 0 ? x * x : std::sqrt(x));
              cases.push_back({"background/N=" + std::to_string(N) + "/muB=" + std::to_string(muB) +
                                   "/shape=" + std::to_string(shape) + "/k=" + std::to_string(k),
                               std::move(in)});
            }
          }
        }
      }
      print(cases, ul::Options{cl, ifmin}, tables);
    }
  }
}

void switches(const ul::Tables& tables) {
  for (int sw = 1; sw <= 3; ++sw) {
    for (double cl : {0.8, 0.9, 0.99}) {
      std::vector<Case> cases;
      std::mt19937_64 rng(31);
      for (std::int64_t N : {1, 3, 5, 10, 20, 30, 40, 60}) {
        for (int k = 0; k < 60; ++k) {
          cases.push_back(
              {"switches/N=" + std::to_string(N) + "/k=" + std::to_string(k), {uniform_events(N, rng), 0.0, {}}});
        }
      }
      ul::Options opt{cl, 1};
      opt.fine_cmax_table = (sw & 1) == 0;
      opt.fine_conf_lev_table = (sw & 2) == 0;
      print(cases, opt, tables);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: limit_digest DATA_DIR [dense|signal|poisson|background|switches|all]\n");
    return 2;
  }
  const ul::Tables tables = ul::Tables::load(argv[1]);
  const std::string part = argc > 2 ? argv[2] : "all";
  const bool all = part == "all";
  if (all || part == "dense") dense(tables);
  if (all || part == "signal") signal(tables);
  if (all || part == "poisson") poisson(tables);
  if (all || part == "background") background(tables);
  if (all || part == "switches") switches(tables);
  return 0;
}
