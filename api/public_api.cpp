// The public surface (upperlim/upperlim.hpp): limits on a Workspace of the
// caller's, on tables it loaded, with the console lines collected per call.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/parallel.hpp"
#include "io/console.hpp"
#include "io/errors.hpp"
#include "search/upper_lim.hpp"
#include "statistic/context.hpp"
#include "statistic/records.hpp"
#include "tables/store.hpp"
#include "upperlim/upperlim.hpp"

namespace ul {

namespace detail {

// The context of a Workspace, made for its first computation.
struct WorkspaceState {
  std::optional<SearchContext> ctx;
};

}  // namespace detail

namespace {

std::string text_of(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

[[noreturn]] void bad_argument(const char* parameter, const std::string& value, std::string_view range) {
  throw ArgumentError(
      parameter, std::string(range),
      std::string(parameter) + " = " + value + " lies outside the accepted range " + std::string(range));
}

void check_arguments(std::span<const double> fractions, double background, std::span<const double> background_fractions,
                     const Options& o) {
  if (fractions.size() > static_cast<std::size_t>(kMaxEvents)) {
    bad_argument("N", std::to_string(fractions.size()), "0 to 599999");
  }
  if (!cl_accepted(o.cl)) bad_argument("CL", text_of(o.cl), kCLRange);
  if (!ifmin_accepted(o.ifmin)) bad_argument("Ifmin", std::to_string(o.ifmin), kIfminRange);
  if (!(std::isfinite(background) && background >= 0.0)) {
    bad_argument("muB", text_of(background), "0 or above (finite)");
  }
  if (background != 0.0 && background_fractions.size() != fractions.size()) {
    throw ArgumentError("FB", "one fraction per event",
                        "FB holds " + std::to_string(background_fractions.size()) + " fractions for " +
                            std::to_string(fractions.size()) + " events; one per event is needed");
  }
}

// Appends each complete line of `text` (without its newline) to `lines`.
void append_lines(std::vector<std::string>& lines, std::string_view text) {
  while (!text.empty()) {
    const auto nl = text.find('\n');
    lines.emplace_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

}  // namespace

Tables Tables::load(const std::filesystem::path& directory) {
  auto store = std::make_shared<detail::TableStore>(tables::detail::TableSource{directory});
  store->load_all_keeping_warnings();
  return Tables(std::move(store));
}

Tables Tables::load() {
  auto store = std::make_shared<detail::TableStore>(tables::detail::TableSource{});
  store->load_all_keeping_warnings();
  return Tables(std::move(store));
}

const std::vector<Warning>& Tables::warnings() const noexcept { return store_->warnings(); }

Workspace::Workspace() : state_(std::make_unique<detail::WorkspaceState>()) {}
Workspace::~Workspace() = default;
Workspace::Workspace(Workspace&&) noexcept = default;
Workspace& Workspace::operator=(Workspace&&) noexcept = default;

Result Workspace::upper_limit(std::span<const double> fractions, const Options& options, const Tables& tables) {
  return upper_limit(fractions, 0.0, {}, options, tables);
}

Result Workspace::upper_limit(std::span<const double> fractions, double background,
                              std::span<const double> background_fractions, const Options& options,
                              const Tables& tables) {
  check_arguments(fractions, background, background_fractions, options);
  if (!state_) state_ = std::make_unique<detail::WorkspaceState>();
  const auto N = static_cast<std::int64_t>(fractions.size());

  // The caller's arrays with their two end points, as UpperLim takes them.
  std::vector<double> FC(fractions.size() + 2, 0.0);
  std::copy(fractions.begin(), fractions.end(), FC.begin() + 1);
  std::vector<double> FB;
  if (background != 0.0) {
    FB.assign(fractions.size() + 2, 0.0);
    std::copy(background_fractions.begin(), background_fractions.end(), FB.begin() + 1);
  }

  Result out;
  LookupSwitches switches;
  switches.usetable3 = options.fine_cmax_table;
  switches.usenew = options.fine_conf_lev_table;
  // Each computation starts from the state of a fresh context (its room kept).
  const Lookups lookups(tables.store(), switches);
  if (state_->ctx) {
    state_->ctx->c.clear_scalars();
    state_->ctx->u = {};
    state_->ctx->lookups = lookups;
    state_->ctx->fupsave = 0.0;
  } else {
    state_->ctx.emplace(lookups);
  }
  detail::SearchContext& ctx = *state_->ctx;
  ctx.fraction_threads = options.fraction_threads;
  {
    const io::ThreadConsole console([&out](std::string_view text) { append_lines(out.console, text); });
    try {
      out.limit = detail::upper_lim(ctx, options.cl, options.ifmin, N, FC.data(), background,
                                    FB.empty() ? nullptr : FB.data(), out.status);
    } catch (const ProgramStop& stop) {
      // A table routine refused an argument that passed the checks above:
      // the tables in use serve a narrower range than the shipped ones. The
      // stop names the parameter, its range and the table; its console line
      // says why.
      const std::string parameter = stop.parameter().empty() ? "arguments" : stop.parameter();
      const std::string why = stop.what();
      const std::string message = parameter + " is outside the range of the tables in use" +
                                  (stop.range().empty() ? std::string() : " (" + stop.range() + ")") +
                                  (why.empty() ? std::string() : ": " + why);
      if (!stop.file().empty()) throw TableRangeError(parameter, stop.range(), stop.file(), message);
      throw ArgumentError(parameter, stop.range(), message);
    }
  }
  out.cl = options.cl;
  out.ifmin = options.ifmin;
  out.mub = background;
  out.n_events = N;
  if (out.has_interval()) {
    out.endpoints = {ctx.u.Endpoints[1], ctx.u.Endpoints[2]};
    // The signal fractions at the endpoints: 0 and 1 at the ends of the range.
    out.interval = {FC[static_cast<std::size_t>(out.endpoints[0])], FC[static_cast<std::size_t>(out.endpoints[1])]};
  }
  if (status::reports_extra_roots(out.status)) out.extra_roots = {ctx.u.ExtraRoots[1], ctx.u.ExtraRoots[2]};
  out.warnings = tables.warnings();
  return out;
}

Result upper_limit(std::span<const double> fractions, const Options& options, const Tables& tables) {
  Workspace w;
  return w.upper_limit(fractions, options, tables);
}

Result upper_limit(std::span<const double> fractions, double background, std::span<const double> background_fractions,
                   const Options& options, const Tables& tables) {
  Workspace w;
  return w.upper_limit(fractions, background, background_fractions, options, tables);
}

namespace {

// Runs compute(i, workspace) for i = 0..count-1 on `threads` threads (the
// project's rule for 0), each with a Workspace of its own, handing out
// indices in increasing order. The exception of the lowest failing index is
// rethrown once all have stopped.
template <class Compute>
void run_batch(std::size_t count, int threads, const Compute& compute) {
  const auto team =
      std::min<std::size_t>(static_cast<std::size_t>(thread_count(threads)), std::max<std::size_t>(count, 1));
  std::vector<Workspace> workspaces(team);
  parallel_for(count, static_cast<int>(team),
               [&](std::size_t i, std::size_t worker) { compute(i, workspaces[worker]); });
}

}  // namespace

std::vector<Result> upper_limits(std::span<const std::vector<double>> fraction_lists, const Options& options,
                                 const Tables& tables, int threads) {
  std::vector<Result> out(fraction_lists.size());
  run_batch(fraction_lists.size(), threads,
            [&](std::size_t i, Workspace& w) { out[i] = w.upper_limit(fraction_lists[i], options, tables); });
  return out;
}

std::vector<Result> upper_limits(std::span<const LimitInput> inputs, const Options& options, const Tables& tables,
                                 int threads) {
  std::vector<Result> out(inputs.size());
  run_batch(inputs.size(), threads, [&](std::size_t i, Workspace& w) {
    const LimitInput& in = inputs[i];
    out[i] = w.upper_limit(in.fractions, in.background, in.background_fractions, options, tables);
  });
  return out;
}

}  // namespace ul
