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
#include "runs.hpp"

namespace ul::frontend {

namespace {

constexpr int kCurvePoints = 241;

}  // namespace

int run_single(Single s) {
  using analysis::number_text;
  analysis::Request& request = s.request;
  const io::FractionFile ev = io::read_events(s.events, s.layout);
  check_file("EVENTS", ev);
  request.events = ev.values;
  const double scale = ev.scale_num / ev.scale_den;
  if (!std::isfinite(scale)) {
    throw ul::FatalError(ev.name, 3, ev.name + ", line 3: ScaleDen = " + number_text(ev.scale_den) +
                         " gives a scale factor ScaleNum/ScaleDen that is not finite");
  }
  if (!s.background.empty()) {
    const io::FractionFile bg = io::read_background(s.background, s.background_layout);
    check_file("--background", bg);
    if (bg.values.size() != ev.values.size()) {
      throw UsageError("--background (" + bg.name + ")",
                       std::to_string(bg.values.size()) + " background fractions for " +
                           std::to_string(ev.values.size()) + " events in " + ev.name +
                           "; one is needed for each event");
    }
    request.background = bg.values;
  }

  const ul::Result result = analysis::compute_limit(request);
  const Report report{.result = result, .scale = scale, .pass_value = ev.pass_value, .events_name = ev.name};

  if (!s.svg.empty()) {
    double lo = 0.0;
    double hi = 0.0;
    analysis::curve_range(request, result, lo, hi);
    write_file(s.svg, analysis::svg_picture(request, result, analysis::cmax_curve(request, lo, hi, kCurvePoints),
                                            analysis::table_levels(request)));
  }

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
  return 0;  // standard output is flushed and checked at the end of main
}

}  // namespace ul::frontend
