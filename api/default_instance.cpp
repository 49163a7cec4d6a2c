// The default instance and the plain entry points over it
// (api/default_instance.hpp says what they copy and when).
#include "api/default_instance.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "search/upper_lim.hpp"
#include "statistic/context.hpp"
#include "statistic/records.hpp"
#include "tables/lookups.hpp"
#include "tables/store.hpp"
#include "upperlim/errors.hpp"

namespace ul {

// Static storage, zero at program start, sized for the largest N.
FupCommon fupcom{};
UpperLimCommon upperlimcom{};

namespace {

class DefaultInstance {
 public:
  DefaultInstance() : store_(make_store({})), ctx_(Lookups(*store_, switches_)) {}

  detail::SearchContext& context() noexcept { return ctx_; }
  const Lookups& lookups() const noexcept { return ctx_.lookups; }

  void set_usetable3(bool on) {
    switches_.usetable3 = on;
    store_->reset_cmax();
    ctx_.lookups = Lookups(*store_, switches_);
  }
  void set_usenew(bool on) {
    switches_.usenew = on;
    store_->reset_conf_lev_new();
    ctx_.lookups = Lookups(*store_, switches_);
  }
  void reset_tables(const std::filesystem::path& dir) {
    store_ = make_store(dir);
    switches_ = LookupSwitches{};
    ctx_.lookups = Lookups(*store_, switches_);
  }

 private:
  static std::unique_ptr<detail::TableStore> make_store(const std::filesystem::path& dir) {
    tables::detail::TableSource source;
    if (!dir.empty()) source.directory = dir;
    return std::make_unique<detail::TableStore>(std::move(source));
  }

  std::unique_ptr<detail::TableStore> store_;
  LookupSwitches switches_;
  detail::SearchContext ctx_;
};

DefaultInstance& instance() {
  static DefaultInstance d;
  return d;
}

using detail::LimitOutputs;
using detail::SearchRecords;

bool in_range(std::int64_t N) { return N >= 0 && N <= kMaxEvents; }

// The scalars of the records, from fupcom and into it.
void take_scalars(SearchRecords& c) {
  c.N = fupcom.N;
  c.CL = fupcom.CL;
  c.Ifmin = fupcom.Ifmin;
  c.mucut = fupcom.mucut;
  c.ncalls = fupcom.ncalls;
  c.istat = fupcom.istat;
  c.muB = fupcom.muB;
  c.fmin = fupcom.fmin;
  c.prob = fupcom.prob;
  c.mmax = fupcom.mmax;
}
void give_scalars(const SearchRecords& c) noexcept {
  fupcom.N = c.N;
  fupcom.CL = c.CL;
  fupcom.Ifmin = c.Ifmin;
  fupcom.mucut = c.mucut;
  fupcom.ncalls = c.ncalls;
  fupcom.istat = c.istat;
  fupcom.muB = c.muB;
  fupcom.fmin = c.fmin;
  fupcom.prob = c.prob;
  fupcom.mmax = c.mmax;
}

// Elements [0, n) of an array of the records, from fupcom and into it.
template <std::size_t Size>
void take(std::vector<double>& to, const std::array<double, Size>& from, std::int64_t n) {
  std::copy_n(from.begin(), n, to.begin());
}
template <std::size_t Size>
void give(const std::vector<double>& from, std::array<double, Size>& to, std::int64_t n) noexcept {
  std::copy_n(from.begin(), n, to.begin());
}

// Copies the records into fupcom and upperlimcom when it goes out of scope,
// also when the call throws.
class GiveOnExit {
 public:
  // f_written: whether the call may write f (with a background it holds
  // the values taken from fupcom before the call).
  GiveOnExit(const detail::SearchContext& ctx, std::int64_t N, bool background, bool f_written) noexcept
      : ctx_(ctx), N_(N), background_(background), f_written_(f_written) {}
  ~GiveOnExit() {
    const SearchRecords& c = ctx_.c;
    give_scalars(c);
    upperlimcom.Endpoints = ctx_.u.Endpoints;
    upperlimcom.ExtraRoots = ctx_.u.ExtraRoots;
    if (!in_range(N_)) return;  // refused before anything was written
    if (N_ > 0 && f_written_ && c.f.size() >= static_cast<std::size_t>(N_) + 1) give(c.f, fupcom.f, N_ + 1);
    if (background_ && c.FCcopy.size() >= static_cast<std::size_t>(N_) + 2) {
      give(c.FCcopy, fupcom.FCcopy, N_ + 2);
      give(c.FBcopy, fupcom.FBcopy, N_ + 2);
    }
  }
  GiveOnExit(const GiveOnExit&) = delete;
  GiveOnExit& operator=(const GiveOnExit&) = delete;

 private:
  const detail::SearchContext& ctx_;
  std::int64_t N_;
  bool background_;
  bool f_written_;
};

}  // namespace

double UpperLim(double CL, std::int64_t Ifmin, std::int64_t N, double* FC, double muB, double* FB,
                std::int64_t& status) {
  detail::SearchContext& ctx = instance().context();
  const bool background = muB != 0.0;  // a NaN muB counts as a known background
  take_scalars(ctx.c);
  ctx.u.Endpoints = upperlimcom.Endpoints;
  ctx.u.ExtraRoots = upperlimcom.ExtraRoots;
  if (in_range(N) && background) {
    // The values of f above the m where the evaluations stop stay as they were.
    ctx.c.reserve(N, true);
    take(ctx.c.f, fupcom.f, N + 1);
  }
  // Without a background f is computed only once the arguments passed.
  const bool f_written = background || (cl_accepted(CL) && ifmin_accepted(Ifmin));
  const GiveOnExit give_records(ctx, N, background, f_written);
  return detail::upper_lim(ctx, CL, Ifmin, N, FC, muB, FB, status);
}

double fup(const double& mu, const std::int32_t& flag) {
  detail::SearchContext& ctx = instance().context();
  const std::int64_t N = fupcom.N;
  if (!in_range(N)) {
    throw ArgumentError("N", "0 to 599999",
                        "fup: fupcom.N = " + std::to_string(N) + " lies outside the accepted range 0 to 599999");
  }
  const bool background = fupcom.muB != 0.0;
  SearchRecords& c = ctx.c;
  take_scalars(c);
  c.reserve(N, background);
  take(c.f, fupcom.f, N + 1);
  if (background) {
    take(c.FCcopy, fupcom.FCcopy, N + 2);
    take(c.FBcopy, fupcom.FBcopy, N + 2);
  }
  struct Give {
    const SearchRecords& c;
    std::int64_t N;
    bool background;
    ~Give() {
      fupcom.ncalls = c.ncalls;
      fupcom.istat = c.istat;
      fupcom.prob = c.prob;
      fupcom.mmax = c.mmax;
      if (background) give(c.f, fupcom.f, N + 1);
    }
  } const give_records{c, N, background};
  return detail::fup(ctx, mu, flag);
}

double CMaxinf(double CL, std::int64_t Ifmin, double mu) { return instance().lookups().CMaxinf(CL, Ifmin, mu); }

double usenewcmax(std::int32_t flag) {
  instance().set_usetable3(flag != 0);
  return 0.0;
}

double ConfLev(std::int64_t m, double x, double mu, std::int64_t& status) {
  return instance().lookups().ConfLev(m, x, mu, status);
}

double ConfLevNew(std::int64_t m, double x, double mu, std::int64_t& status) {
  return instance().lookups().ConfLevNew(m, x, mu, status);
}

double usenewconfl(bool flag) {
  instance().set_usenew(flag);
  return 0.0;
}

double Cinf(double y, double f, std::int64_t& status) { return instance().lookups().Cinf(y, f, status); }

double y_vs_CLf(double CL, double f, std::int64_t& status) { return instance().lookups().y_vs_CLf(CL, f, status); }

void detail::reset_default_tables(const std::filesystem::path& dir) { instance().reset_tables(dir); }

}  // namespace ul
