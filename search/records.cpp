#include "search/records.hpp"

namespace ul {

// Static storage, zero at program start, sized for the largest N.
FupCommon fupcom{};
UpperLimCommon upperlimcom{};

}  // namespace ul
