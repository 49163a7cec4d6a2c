// One limit from one event file: the events (and the known background's
// fractions) read and checked, the limit, its picture, and the result in the
// chosen form.
#include <cmath>
#include <iostream>

#include "analysis/cmax_curve.hpp"
#include "analysis/run_limit.hpp"
#include "analysis/svg_picture.hpp"
#include "arguments.hpp"
#include "pictures.hpp"
#include "progress_line.hpp"
#include "runs.hpp"

namespace ul::frontend {

namespace {

constexpr int kCurvePoints = 241;

}  // namespace

int run_single(Single s) {
  using analysis::number_text;
  analysis::Request& request = s.request;
  const io::FractionFile ev = read_event_file(s.events, s.form);
  request.events = ev.values;
  const double scale = ev.scale_num / ev.scale_den;
  if (!std::isfinite(scale)) {
    throw ul::FatalError(ev.name, 3,
                         ev.name + ", line 3: ScaleDen = " + number_text(ev.scale_den) +
                             " gives a scale factor ScaleNum/ScaleDen that is not finite");
  }
  if (!s.background.empty()) {
    const io::FractionFile bg = read_background_file(s.background, s.background_layout);
    if (bg.values.size() != ev.values.size()) {
      throw UsageError("--known-background-fractions (" + bg.name + ")",
                       std::to_string(bg.values.size()) + " background fractions for " +
                           std::to_string(ev.values.size()) + " events in " + ev.name +
                           "; one is needed for each event");
    }
    request.background = bg.values;
  }

  const ul::Result result = analysis::compute_limit(request);
  check_interrupt();
  check_scaled(result, scale, ev.name);
  const Report report{.result = result, .scale = scale, .pass_value = ev.pass_value, .events_name = ev.name};
  if (s.output == "text") {
    std::cout << text_report(report);
  } else {
    for (const auto& m : result.console) std::cerr << kProgram << ": library message: " << m << '\n';
    std::cout << (s.output == "line" ? result_line(report) : json_report(report));
  }
  if (!result.valid()) {
    std::cerr << kProgram << ": warning: the root search failed (status word " << result.status
              << "); the limit is not valid\n";
  }
  if (s.pictures.empty()) return 0;  // standard output is flushed and checked at the end of main
  double lo = 0.0;
  double hi = 0.0;
  analysis::curve_range(request, result, lo, hi);
  return write_pictures(s.pictures,
                        analysis::svg_picture(request, result, analysis::cmax_curve(request, lo, hi, kCurvePoints),
                                              analysis::table_levels(request)));
}

}  // namespace ul::frontend
