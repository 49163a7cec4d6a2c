// Cinf: the large-mu limit of C_m(x, mu) in the variables y = (m - x)/sqrt(x)
// and f = x/mu, from ymintable.txt.
#pragma once

#include <cstdint>

namespace ul {

double Cinf(double y, double f, std::int64_t& status);

}  // namespace ul
