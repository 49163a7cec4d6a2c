// Every table file with its layout, in the order of the routines that read
// them: ConfLev, ConfLevNew, Cinf, y_vs_CLf and the three of CMaxinf.
#pragma once

#include <array>
#include <string_view>

#include "tables/layout/cltable.hpp"
#include "tables/layout/cltable_new.hpp"
#include "tables/layout/cmaxf.hpp"
#include "tables/layout/cmaxf_low.hpp"
#include "tables/layout/cmaxflow_new.hpp"
#include "tables/layout/y_vs_clf.hpp"
#include "tables/layout/ymintable.hpp"

namespace ul::tables::layout {

inline constexpr std::array<std::string_view, 7> kTableFiles{
    kCLtable.file, kCLtableNew.file, kYmintable.file, kYvsCLf.file,
    kCMaxf.file,   kCMaxfLow.file,   kCMaxflowNew.file,
};

}  // namespace ul::tables::layout
