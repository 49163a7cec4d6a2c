#include "synthetic_tables.hpp"

#include <boost/math/distributions/normal.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include <cmath>
#include <stdexcept>
#include <string>

#include "io/sha256.hpp"
#include "scratch_dir.hpp"
#include "tables/layout/files.hpp"
#include "tables/layout/table_text.hpp"
#include "tables/manifest.hpp"

namespace ul::testing {

namespace {

namespace tl = ul::tables::layout;

// Writes one table file and enters it in the directory's manifest as a
// test fixture, so that programs loading it know what it is.
void save(const std::filesystem::path& path, const std::string& text) {
  // The table goes first: if writing it throws, the manifest is left as it was.
  write_file(path, text);
  const std::filesystem::path dir = path.parent_path();
  // Starting from the existing manifest keeps the entries of tables saved earlier; an empty one is
  // used when there is none yet.
  tables::Manifest manifest = tables::read_manifest(dir).value_or(tables::Manifest{});
  tables::ManifestEntry e;
  e.file = path.filename().string();
  // The hash of the text equals that of the file, since write_file writes in binary mode without
  // newline translation.
  e.sha256 = io::sha256_hex(text);
  e.stage = "synthetic";
  e.mode = "fixture";
  e.generator = "ul_test_support";
  e.version = "0";
  manifest.put(std::move(e));
  tables::write_manifest(dir, manifest);
}

double poisson_tail(std::int64_t m, double mu) {  // P(N >= m + 1)
  // The regularized lower incomplete gamma function equals this Poisson tail and avoids the sum: m
  // = 0 gives 1 - exp(-mu), or 0.632 at mu = 1.
  return boost::math::gamma_p(static_cast<double>(m + 1), mu);
}

// A C_m table: C_m(x, mu) = g (x/mu)^2 below mu at the given levels, for
// every row and m of the layout.
tl::ConfTableText cl_table(const tl::ConfTableLayout& layout, const std::vector<double>& levels) {
  tl::ConfTableText t;
  t.header.assign(static_cast<std::size_t>(layout.header_lines),
                  std::vector<double>(static_cast<std::size_t>(layout.header_values), 0.0));
  t.levels = levels;
  for (std::int64_t i = 1; i <= layout.rows; ++i) {
    auto& row = t.rows.emplace_back();
    row.mu = std::exp(layout.row_ln_mu(i));
    for (std::int64_t m = 0; m <= layout.max_m; ++m) {
      const double g = poisson_tail(m, row.mu);
      auto& xs = row.x.emplace_back();
      for (double p : levels) {
        // Solves p = g (x/mu)^2 for x. Levels at or above g have no solution below mu and are left
        // out. As the levels ascend, those kept are the first ones, so the n-th x belongs to the
        // n-th level. At mu = 1 and m = 0, g = 0.632 keeps 0.05 to 0.60, starting at x = 0.281.
        if (p < g) xs.push_back(row.mu * std::sqrt(p / g));
      }
      row.npts.push_back(static_cast<std::int64_t>(xs.size()));
    }
  }
  return t;
}

// One block of the same critical value in each column.
tl::CMaxBlock cmax_block(double mu, const std::vector<double>& cl, std::int64_t columns,
                         const std::function<double(double CL, double mu)>& critical) {
  tl::CMaxBlock b{mu, {}};
  for (std::int64_t j = 0; j < columns; ++j) {
    auto& col = b.columns.emplace_back();
    for (double c : cl) col.push_back(critical(c, mu));
  }
  return b;
}

}  // namespace

double cmax3_mu(int n) { return tl::kCMaxflowNew.mu(n); }

// Does not create `dir`, so it must exist. Each block has a single column, as this table has no
// fmin dependence.
void write_synthetic_cmax3(const std::filesystem::path& dir,
                           const std::function<double(double CL, double mu)>& critical) {
  std::vector<double> cl3;
  for (std::int64_t k = 1; k <= tl::kCMaxflowNew.cl_points; ++k) cl3.push_back(tl::kCMaxflowNew.cl(k));
  std::vector<tl::CMaxBlock> blocks;
  for (int n = 1; n <= kCmax3Blocks; ++n) blocks.push_back(cmax_block(cmax3_mu(n), cl3, 1, critical));
  save(dir / tl::kCMaxflowNew.file, tl::cmax_third_text(cl3, blocks));
}

void write_synthetic_tables(const std::filesystem::path& dir, const SyntheticTables& layout) {
  std::filesystem::create_directories(dir);
  std::vector<double> cl;
  for (std::int64_t k = 1; k <= tl::kCMaxf.max_cl; ++k) cl.push_back(tl::kCMaxf.cl_grid.cl(k));
  const std::vector<double> fmins = {0.0, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5};
  const auto columns = static_cast<std::int64_t>(fmins.size());

  {  // CMaxf.txt: header, listed mu blocks, then the asymptotic block.
    tl::CMaxMainText t;
    t.ncl = static_cast<std::int64_t>(cl.size());
    t.nf = columns;
    t.cl = cl;
    t.fmins = fmins;
    for (double mu : layout.main_mus) t.blocks.push_back(cmax_block(mu, cl, columns, layout.critical));
    t.end = layout.asymptotic_block ? tl::CMaxMainText::End::BlankLine : tl::CMaxMainText::End::EndOfFile;
    for (std::int64_t j = 0; j < columns; ++j) {
      for (double c : cl) {
        t.asymptotic.push_back(layout.critical(c, layout.main_mus.back()));
        t.asymptotic.push_back(0.0);
      }
    }
    save(dir / tl::kCMaxf.file, tl::cmax_main_text(t));
  }
  {  // CMaxfLow.txt: every block of the fixed mu grid.
    std::vector<tl::CMaxBlock> blocks;
    for (std::int64_t n = 1; n <= tl::kCMaxfLow.max_blocks; ++n) {
      blocks.push_back(cmax_block(tl::kCMaxfLow.mu(n), cl, columns, layout.critical));
    }
    save(dir / tl::kCMaxfLow.file, tl::cmax_low_text(blocks));
  }
  write_synthetic_cmax3(dir, layout.critical);
  {  // CLtable.txt
    std::vector<double> levels;
    for (int k = 1; k <= 19; ++k) levels.push_back(0.05 * k);
    levels.insert(levels.end(), {0.97, 0.98, 0.99});
    save(dir / tl::kCLtable.file, tl::conf_table_text(tl::kCLtable, cl_table(tl::kCLtable, levels)));
  }
  {  // CLtableNew.txt
    std::vector<double> levels;
    for (int k = 1; k <= 40; ++k) levels.push_back(0.02 * k);
    levels.insert(levels.end(), {0.85, 0.9, 0.95, 0.99});
    save(dir / tl::kCLtableNew.file, tl::conf_table_text(tl::kCLtableNew, cl_table(tl::kCLtableNew, levels)));
  }
  const boost::math::normal normal;
  {  // ymintable.txt: 1 - Phi(y) in the coordinate t, the same for every f row.
    const double tmin = -8.0, tmax = 24.0;
    const std::int64_t nf = 100, nt = 2000;
    tl::HeaderTableText t{{{tmin, tmax}, {0, nf, nt, 0}}, {}};
    const double dt = (tmax - tmin) / static_cast<double>(nt);
    for (std::int64_t i = 1; i <= nf; ++i) {
      const double lf = std::log(static_cast<double>(i) / static_cast<double>(nf));
      auto& row = t.lists.emplace_back();
      for (std::int64_t j = 1; j <= nt; ++j) {
        const double tj = tmin + static_cast<double>(j) * dt;
        const double y = (tj + 1.7 * lf) / (1.0 - 0.3 * lf);
        row.push_back(boost::math::cdf(boost::math::complement(normal, y)));
      }
    }
    save(dir / tl::kYmintable.file, tl::ymintable_text(t));
  }
  {  // y_vs_CLf.txt: the exact inverse, T = y (1 - 0.3 ln f) - 1.7 ln f.
    tl::HeaderTableText t{
        {{tl::kYvsCLf.cl_first, tl::kYvsCLf.cl_last}, {tl::kYvsCLf.rows, 100, tl::kYvsCLf.coarse_rows, 0}}, {}};
    for (std::int64_t i = 1; i <= 100; ++i) {
      const double lf = std::log(static_cast<double>(i) / 100.0);
      auto& col = t.lists.emplace_back();
      for (std::int64_t k = 1; k <= tl::kYvsCLf.rows; ++k) {
        const double y = boost::math::quantile(normal, 1.0 - tl::kYvsCLf.cl(k));
        col.push_back(y * (1.0 - 0.3 * lf) - 1.7 * lf);
      }
    }
    save(dir / tl::kYvsCLf.file, tl::y_vs_clf_text(t));
  }
}

ShippedOrSyntheticTables::ShippedOrSyntheticTables(const std::filesystem::path& data) {
  namespace fs = std::filesystem;
  write_synthetic_tables(dir_.path());
  for (std::string_view name : tl::kTableFiles) {
    const bool shipped = fs::exists(data / name);
    if (shipped) fs::copy_file(data / name, dir_ / name, fs::copy_options::overwrite_existing);
    origin_ += std::string(origin_.empty() ? "" : ", ") + std::string(name) + (shipped ? " (data/)" : " (synthetic)");
    bytes_ += fs::file_size(dir_ / name);
  }
}

}  // namespace ul::testing
