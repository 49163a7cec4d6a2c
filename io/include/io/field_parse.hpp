// Parsing of one fixed-column numeric field, shaped like std::from_chars:
// no allocation, no exceptions, an error code for a field that is not a number.
//
// Rules of column-positioned input: blanks anywhere in the field are ignored,
// an all-blank field is zero, a real without a decimal point has its last d
// digits (before any exponent) as the fraction, and the exponent may be
// written with E, D (either case) or as a bare sign followed by digits.
#pragma once

#include <cstdint>
#include <string_view>
#include <system_error>

namespace ul::io {

/// Integer field (Iw): optional sign and digits. errc::invalid_argument when
/// the field holds anything else, errc::result_out_of_range when it overflows.
std::errc parse_int_field(std::string_view field, std::int64_t& out) noexcept;

/// Real field (Fw.d, Ew.d, Dw.d) rounded once, correctly, to double.
std::errc parse_real_field(std::string_view field, int implied_digits, double& out) noexcept;

/// Real field rounded once, correctly, to single precision (the tables that
/// are defined as single-precision data are read this way, then widened).
std::errc parse_real_field(std::string_view field, int implied_digits, float& out) noexcept;

}  // namespace ul::io
