// y_vs_CLf: the deviate y at which Cinf(y, f) equals CL, from y_vs_CLf.txt,
// with a carry-over of CL below f = 0.01 and a normal approximation.
#pragma once

#include <cstdint>

namespace ul {

double y_vs_CLf(double CL, double f, std::int64_t& status);

}  // namespace ul
