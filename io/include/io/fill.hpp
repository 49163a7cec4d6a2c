// Readers of the event file ULinput and the known-background file BGinput.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace ul {

/// Reads ULinput: ScaleNum, PassValue and ScaleDen from the three header
/// lines, then one event fraction a line into FC[1..N]. FC is sized from the
/// file with room for FC[0] and FC[N+1].
void fillfc(std::vector<double>& FC, std::int64_t& N, double& ScaleDen, double& ScaleNum, double& PassValue,
            const std::filesystem::path& path = "ULinput");

/// Reads BGinput: one leading value, then one background fraction a line
/// into FB[1..]. FB is sized from the file.
void fillfb(std::vector<double>& FB, double& value, const std::filesystem::path& path = "BGinput");

}  // namespace ul
