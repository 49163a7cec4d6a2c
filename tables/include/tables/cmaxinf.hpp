// CMaxinf: the critical value of the statistic CMax for a confidence level,
// a minimum-fraction column and an expected signal mu, from three tables
// (CMaxf.txt, CMaxfLow.txt, CMaxflowNew.txt) loaded on the first call.
#pragma once

#include <cstdint>

namespace ul {

double CMaxinf(double CL, std::int64_t Ifmin, double mu);

/// Switches the third (fine, small-mu) table on or off; the next call of
/// CMaxinf loads all tables again. Returns 0.
double usenewcmax(std::int32_t flag);

}  // namespace ul
