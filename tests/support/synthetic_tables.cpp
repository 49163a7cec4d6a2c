#include "synthetic_tables.hpp"

#include <boost/math/distributions/normal.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>

#include "io/format.hpp"
#include "io/record_writer.hpp"
#include "io/sha256.hpp"
#include "tables/manifest.hpp"

namespace ul::testing {

namespace {

using io::Arg;
using io::Format;

void put(std::string& out, const Format& f, const std::vector<double>& v) {
  std::vector<Arg> args(v.begin(), v.end());
  io::format_record(out, f, args);
}

// Writes one table file and enters it in the directory's manifest as a
// test fixture, so that programs loading it know what it is.
void save(const std::filesystem::path& path, const std::string& text) {
  {
    std::ofstream f(path, std::ios::binary);
    f << text;
    if (!f) throw std::runtime_error("cannot write " + path.string());
  }
  const std::filesystem::path dir = path.parent_path();
  tables::Manifest manifest = tables::read_manifest(dir).value_or(tables::Manifest{});
  tables::ManifestEntry e;
  e.file = path.filename().string();
  e.sha256 = io::sha256_hex(text);
  e.stage = "synthetic";
  e.mode = "fixture";
  e.generator = "ul_test_support";
  e.version = "0";
  manifest.put(std::move(e));
  tables::write_manifest(dir, manifest);
}

std::vector<double> main_cl_grid() {
  std::vector<double> v;
  for (int k = 1; k <= 40; ++k) v.push_back(0.795 + 0.005 * k);
  return v;
}

double low_mu(int n) {
  if (n <= 177) return (n + 63) / 40.0;
  if (n <= 297) return (n - 57) / 20.0;
  return (n - 177) / 10.0;
}

double poisson_tail(std::int64_t m, double mu) {  // P(N >= m + 1)
  return boost::math::gamma_p(static_cast<double>(m + 1), mu);
}

// One CLtable-style file: rows mu = exp((i-1)/step), levels, m = 0..mmax.
void write_cl_table(std::string& out, int rows, double row_step, int mmax, const std::vector<double>& levels,
                    const Format& row_fmt, const Format& x_fmt) {
  for (int i = 1; i <= rows; ++i) {
    const double mu = std::exp((i - 1) / row_step);
    std::vector<Arg> head{mu};
    std::vector<std::vector<double>> xs(static_cast<std::size_t>(mmax + 1));
    for (int m = 0; m <= mmax; ++m) {
      const double g = poisson_tail(m, mu);
      for (double p : levels) {
        if (p < g) xs[static_cast<std::size_t>(m)].push_back(mu * std::sqrt(p / g));
      }
      head.emplace_back(static_cast<std::int64_t>(xs[static_cast<std::size_t>(m)].size()));
    }
    io::format_record(out, row_fmt, head);
    for (const auto& x : xs) {
      if (!x.empty()) put(out, x_fmt, x);
    }
  }
}

}  // namespace

double cmax3_mu(int n) { return (n + 127) / 80.0; }

void write_synthetic_cmax3(const std::filesystem::path& dir,
                           const std::function<double(double CL, double mu)>& critical) {
  static const Format f10("(10F9.5)");
  std::string out;
  std::vector<double> cl3;
  for (int k = 1; k <= 80; ++k) cl3.push_back(0.7975 + 0.0025 * k);
  put(out, f10, cl3);
  for (int n = 1; n <= kCmax3Blocks; ++n) {
    std::vector<double> block{cmax3_mu(n)};
    for (double cl : cl3) block.push_back(critical(cl, cmax3_mu(n)));
    put(out, f10, block);
  }
  save(dir / "CMaxflowNew.txt", out);
}

void write_synthetic_tables(const std::filesystem::path& dir, const SyntheticTables& layout) {
  std::filesystem::create_directories(dir);
  static const Format f10("(10F9.5)");
  const std::vector<double> cl = main_cl_grid();
  const std::vector<double> fmins = {0.0, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5};

  {  // CMaxf.txt: header, listed mu blocks, then the asymptotic block.
    std::string out;
    io::format_record(out, Format("(2I4)"), {std::int64_t{40}, std::int64_t{7}});
    std::vector<double> head = cl;
    head.insert(head.end(), fmins.begin(), fmins.end());
    put(out, Format("(47F6.3)"), head);
    for (double mu : layout.main_mus) {
      io::format_record(out, Format("(F9.3)"), {mu});
      for (int j = 0; j < 7; ++j) {
        std::vector<double> col;
        for (double c : cl) col.push_back(layout.critical(c, mu));
        put(out, f10, col);
      }
    }
    if (layout.asymptotic_block) {
      out += "\n";  // a blank mu field reads as zero and starts the asymptotic block
      std::vector<double> ab;
      for (int j = 0; j < 7; ++j) {
        for (double c : cl) {
          ab.push_back(layout.critical(c, layout.main_mus.back()));
          ab.push_back(0.0);
        }
      }
      put(out, f10, ab);
    }
    save(dir / "CMaxf.txt", out);
  }
  {  // CMaxfLow.txt: 730 blocks on the fixed mu grid.
    std::string out;
    for (int n = 1; n <= 730; ++n) {
      io::format_record(out, Format("(F9.3)"), {low_mu(n)});
      for (int j = 0; j < 7; ++j) {
        std::vector<double> col;
        for (double c : cl) col.push_back(layout.critical(c, low_mu(n)));
        put(out, f10, col);
      }
    }
    save(dir / "CMaxfLow.txt", out);
  }
  write_synthetic_cmax3(dir, layout.critical);
  {  // CLtable.txt
    std::string out;
    std::vector<double> hdr(70, 0.0);
    put(out, Format("(70F8.4)"), hdr);
    put(out, Format("(70F8.4)"), hdr);
    std::vector<double> levels;
    for (int k = 1; k <= 19; ++k) levels.push_back(0.05 * k);
    levels.insert(levels.end(), {0.97, 0.98, 0.99});
    put(out, Format("(22F8.5)"), levels);
    write_cl_table(out, 41, 10.0, 50, levels, Format("(F9.5,51I3)"), Format("(22F9.5)"));
    save(dir / "CLtable.txt", out);
  }
  {  // CLtableNew.txt
    std::string out;
    std::vector<double> levels;
    for (int k = 1; k <= 40; ++k) levels.push_back(0.02 * k);
    levels.insert(levels.end(), {0.85, 0.9, 0.95, 0.99});
    put(out, f10, levels);
    write_cl_table(out, 51, 20.0, 5, levels, Format("(F9.5,6I4)"), f10);
    save(dir / "CLtableNew.txt", out);
  }
  const boost::math::normal normal;
  {  // ymintable.txt: 1 - Phi(y) in the coordinate t, the same for every f row.
    std::string out;
    const double tmin = -8.0, tmax = 24.0;
    const int nf = 100, nt = 2000;
    io::format_record(out, Format("(2F9.5,3I5,I9)"),
                      {tmin, tmax, std::int64_t{0}, std::int64_t{nf}, std::int64_t{nt}, std::int64_t{0}});
    const double dt = (tmax - tmin) / nt;
    for (int i = 1; i <= nf; ++i) {
      const double lf = std::log(i / static_cast<double>(nf));
      std::vector<double> row;
      for (int j = 1; j <= nt; ++j) {
        const double t = tmin + j * dt;
        const double y = (t + 1.7 * lf) / (1.0 - 0.3 * lf);
        row.push_back(boost::math::cdf(boost::math::complement(normal, y)));
      }
      put(out, Format("(10F9.6)"), row);
    }
    save(dir / "ymintable.txt", out);
  }
  {  // y_vs_CLf.txt: the exact inverse, T = y (1 - 0.3 ln f) - 1.7 ln f.
    std::string out;
    io::format_record(out, Format("(2F9.5,3I5,I9)"),
                      {0.0, 0.0, std::int64_t{0}, std::int64_t{100}, std::int64_t{0}, std::int64_t{0}});
    for (int i = 1; i <= 100; ++i) {
      const double lf = std::log(i / 100.0);
      std::vector<double> col;
      for (int k = 1; k <= 425; ++k) {
        const double c = k <= 175 ? k * 0.001 + 0.799 : k * 0.0001 + 0.9574;
        const double y = boost::math::quantile(normal, 1.0 - c);
        col.push_back(y * (1.0 - 0.3 * lf) - 1.7 * lf);
      }
      put(out, f10, col);
    }
    save(dir / "y_vs_CLf.txt", out);
  }
}

}  // namespace ul::testing
