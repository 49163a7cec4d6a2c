#include "io/record_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace ul::io {

namespace {

std::string right_justify(std::string_view s, int width) {
  const auto w = static_cast<std::size_t>(width);
  if (s.size() > w) return std::string(w, '*');
  std::string out(w - s.size(), ' ');
  out += s;
  return out;
}

// Infinities and NaN as a Fortran runtime writes them: "NaN", "Inf" or
// "Infinity" with its sign, right-justified; asterisks when even that does
// not fit.
std::string non_finite(double v, int width) {
  if (std::isnan(v)) return right_justify("NaN", width);
  const bool negative = v < 0;
  const int long_form = negative ? 9 : 8;
  if (width >= long_form) return right_justify(negative ? "-Infinity" : "Infinity", width);
  return right_justify(negative ? "-Inf" : "Inf", width);
}

}  // namespace

std::string format_int(std::int64_t v, int width) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  return right_justify(std::string_view(buf, static_cast<std::size_t>(end - buf)), width);
}

// Fw.d: rounded to d decimals (round half to even on the exact binary value,
// as glibc's printf and the Fortran runtime both do), the sign kept for a
// negative value that rounds to zero, and the zero before the point dropped
// only when the field has no room for it.
std::string format_fixed(double v, int width, int digits) {
  if (!std::isfinite(v)) return non_finite(v, width);
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", digits, std::fabs(v));
  std::string body(buf);
  if (digits == 0) body += '.';
  const bool negative = std::signbit(v);
  const std::size_t sign = negative ? 1 : 0;
  if (body.size() + sign > static_cast<std::size_t>(width) && body.size() > 1 && body[0] == '0' && body[1] == '.') {
    body.erase(0, 1);
  }
  if (negative) body.insert(body.begin(), '-');
  return right_justify(body, width);
}

// Ew.d / Dw.d. Without a scale factor the mantissa is 0.ddd; with kP (k > 0)
// it has k digits before the point and d - k + 1 after. Exponents of more
// than two digits drop the letter; beyond three digits the field is starred.
std::string format_exp(double v, int width, int digits, int scale, char letter) {
  if (!std::isfinite(v)) return non_finite(v, width);
  if (scale < 0 || scale > digits + 1) throw std::invalid_argument("unsupported scale factor");
  const bool negative = std::signbit(v);
  const double a = std::fabs(v);
  std::string mantissa;
  int exponent = 0;
  if (scale == 0) {
    // d significant digits: 0.d1...dd x 10^exponent.
    if (a == 0) {
      mantissa = "0." + std::string(static_cast<std::size_t>(digits), '0');
    } else {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.*e", digits > 0 ? digits - 1 : 0, a);
      std::string_view b(buf);
      std::size_t epos = b.find('e');
      std::string sig;
      for (char c : b.substr(0, epos)) {
        if (c != '.') sig += c;
      }
      exponent = std::atoi(buf + epos + 1) + 1;
      if (digits == 0) sig.clear();
      mantissa = "0." + sig;
    }
  } else {
    // d + 1 significant digits, `scale` of them before the point.
    const int significant = digits + 1;
    std::string sig;
    if (a == 0) {
      sig.assign(static_cast<std::size_t>(significant), '0');
    } else {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.*e", significant - 1, a);
      std::string_view b(buf);
      std::size_t epos = b.find('e');
      for (char c : b.substr(0, epos)) {
        if (c != '.') sig += c;
      }
      exponent = std::atoi(buf + epos + 1) - scale + 1;
    }
    mantissa = sig.substr(0, static_cast<std::size_t>(scale)) + "." + sig.substr(static_cast<std::size_t>(scale));
  }
  std::string exp_text;
  const int ae = std::abs(exponent);
  char ebuf[16];
  if (ae <= 99) {
    std::snprintf(ebuf, sizeof ebuf, "%c%c%02d", letter, exponent < 0 ? '-' : '+', ae);
  } else if (ae <= 999) {
    std::snprintf(ebuf, sizeof ebuf, "%c%03d", exponent < 0 ? '-' : '+', ae);
  } else {
    return std::string(static_cast<std::size_t>(width), '*');
  }
  exp_text = ebuf;
  const std::size_t sign = negative ? 1 : 0;
  if (sign + mantissa.size() + exp_text.size() > static_cast<std::size_t>(width) && scale == 0) {
    mantissa.erase(0, 1);  // drop the optional leading zero
  }
  std::string s;
  s.reserve(sign + mantissa.size() + exp_text.size());
  if (negative) s.push_back('-');
  s.append(mantissa).append(exp_text);
  return right_justify(s, width);
}

void format_record(std::string& out, const Format& format, std::span<const Arg> args) {
  const auto items = format.items();
  if (!args.empty() && format.values_per_pass() == 0) {
    throw std::invalid_argument("format " + format.literal() + " has no data descriptor");
  }
  std::size_t next = 0;
  int scale = 0;
  for (;;) {
    for (const Descriptor& d : items) {
      if (d.takes_value() && next == args.size()) {
        out += '\n';
        return;
      }
      switch (d.op) {
        case Op::Scale: scale = d.width; break;
        case Op::Blanks: out.append(static_cast<std::size_t>(d.width), ' '); break;
        case Op::Text: out += d.text; break;
        case Op::NewLine: out += '\n'; break;
        default: {
          const auto& v = args[next++].value();
          if (d.op == Op::Alpha) {
            const auto* s = std::get_if<std::string_view>(&v);
            if (!s) throw std::invalid_argument("format " + format.literal() + ": A needs a text value");
            out +=
                d.width > 0 ? right_justify(s->substr(0, static_cast<std::size_t>(d.width)), d.width) : std::string(*s);
            break;
          }
          if (std::holds_alternative<std::string_view>(v)) {
            throw std::invalid_argument("format " + format.literal() + ": numeric descriptor for a text value");
          }
          const bool is_int = std::holds_alternative<std::int64_t>(v);
          if (d.op == Op::Int) {
            if (!is_int) throw std::invalid_argument("format " + format.literal() + ": I needs an integer value");
            out += format_int(std::get<std::int64_t>(v), d.width);
          } else {
            const double x = is_int ? static_cast<double>(std::get<std::int64_t>(v)) : std::get<double>(v);
            if (d.op == Op::Fixed) {
              out += format_fixed(x, d.width, d.digits);
            } else {
              out += format_exp(x, d.width, d.digits, scale, d.op == Op::Exp ? 'E' : 'D');
            }
          }
        }
      }
    }
    if (next == args.size()) {
      out += '\n';
      return;
    }
    out += '\n';  // values left over: a new line, and the format again from its start
  }
}

void format_record(std::string& out, const Format& format, std::initializer_list<Arg> args) {
  format_record(out, format, std::span<const Arg>(args.begin(), args.size()));
}

std::string format_record(const Format& format, std::initializer_list<Arg> args) {
  std::string out;
  format_record(out, format, args);
  return out;
}

void format_free(std::string& out, std::span<const Arg> args) {
  out += ' ';
  bool previous_number = false;
  bool first = true;
  for (const Arg& a : args) {
    const auto& v = a.value();
    if (const auto* s = std::get_if<std::string_view>(&v)) {
      if (previous_number) out += ' ';
      out += *s;
      previous_number = false;
    } else {
      if (!first) out += ' ';
      char buf[64];
      std::to_chars_result r = std::holds_alternative<std::int64_t>(v)
                                   ? std::to_chars(buf, buf + sizeof buf, std::get<std::int64_t>(v))
                                   : std::to_chars(buf, buf + sizeof buf, std::get<double>(v));
      out.append(buf, static_cast<std::size_t>(r.ptr - buf));
      previous_number = true;
    }
    first = false;
  }
  out += '\n';
}

std::string format_free(std::initializer_list<Arg> args) {
  std::string out;
  format_free(out, std::span<const Arg>(args.begin(), args.size()));
  return out;
}

}  // namespace ul::io
