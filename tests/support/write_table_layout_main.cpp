// Writes the layouts of the seven table files (tables/layout/) as JSON, for
// the programs outside C++ that read or write the tables: the independent
// reference computation of the limit and the fuzz corpus script take every
// format, grid constant, count and bound from this one generated file.
//
//   ul_write_table_layout OUT.json
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "tables/layout/files.hpp"

namespace {

namespace tl = ul::tables::layout;

using Value = std::variant<double, std::int64_t, std::string_view, bool>;

// Formats one scalar according to the alternative the variant holds. Doubles must be finite or
// positive infinity, and strings are copied without escaping, so they may hold no quote, backslash
// or control character.
std::string json(const Value& v) {
  if (const auto* d = std::get_if<double>(&v)) {
    // printf would write inf here, for which JSON has no number.
    if (*d == std::numeric_limits<double>::infinity()) return "1e999";  // read back as infinity
    char buf[40];
    // Seventeen significant digits bring every finite double back bit for bit, so 0.1 is written
    // as 0.10000000000000001. The longest result, with sign, point and a three-digit exponent,
    // takes 24 characters and fits the buffer. A whole value such as 50.0 comes out as 50, so a
    // reader cannot tell it from an integer.
    std::snprintf(buf, sizeof buf, "%.17g", *d);
    return buf;
  }
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  std::string quoted = "\"";
  // Only the string alternative is left at this point. A type added to Value needs a branch above,
  // or std::get throws std::bad_variant_access here.
  quoted += std::get<std::string_view>(v);
  quoted += '"';
  return quoted;
}

// Joins the fields on one line in the order given: a = 1.5 and b = true become {"a": 1.5, "b":
// true}. Names are neither escaped nor checked for duplicates. The type of each layout member
// selects the variant alternative, so integer counts are written as integers and flags as true or
// false.
std::string object(std::initializer_list<std::pair<std::string_view, Value>> fields) {
  std::string out = "{";
  for (const auto& [name, value] : fields) {
    // A length of 1 means that only the brace has been written, so the first field gets no comma;
    // an empty list gives {}.
    if (out.size() > 1) out += ", ";
    out += '"';
    out += name;
    out += "\": ";
    out += json(value);
  }
  return out + "}";
}

// Serves both C_m tables, so their objects carry the same keys and a reader can handle them with
// one routine. The quoted names are what programs outside C++ look up: a member may be renamed in
// the layout, but its key here has to stay.
std::string conf_table(const tl::ConfTableLayout& l) {
  return object({{"file", l.file},
                 {"header_lines", l.header_lines},
                 {"header_values", l.header_values},
                 {"header_format", l.header_format},
                 {"levels", l.levels},
                 {"levels_format", l.levels_format},
                 {"rows", l.rows},
                 {"row_step", l.row_step},
                 {"row_scale", l.row_scale},
                 {"row_tolerance", l.row_tolerance},
                 {"max_m", l.max_m},
                 {"row_format", l.row_format},
                 {"values_format", l.values_format},
                 {"single_precision", l.single_precision},
                 {"mu_served", l.mu_served}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ul_write_table_layout OUT.json\n");
    return 2;
  }
  const auto& m = tl::kCMaxf;
  const auto& low = tl::kCMaxfLow;
  const auto& third = tl::kCMaxflowNew;
  const auto& cinf = tl::kYmintable;
  const auto& y = tl::kYvsCLf;
  std::string files = "[";
  for (std::string_view f : tl::kTableFiles) files += (files.size() > 1 ? ", \"" : "\"") + std::string(f) + "\"";
  files += "]";
  std::string out = "{\n";
  out += "  \"files\": " + files + ",\n";
  out += "  \"CLtable\": " + conf_table(tl::kCLtable) + ",\n";
  out += "  \"CLtableNew\": " + conf_table(tl::kCLtableNew) + ",\n";
  out += "  \"CMaxf\": " +
         object({{"file", m.file},
                 {"counts_format", m.counts_format},
                 {"grids_format", m.grids_format},
                 {"mu_format", m.mu_format},
                 {"values_format", m.values_format},
                 {"cl_origin", m.cl_grid.origin},
                 {"cl_step", m.cl_grid.step},
                 {"cl_scale", m.cl_grid.scale},
                 {"cl_tolerance", m.cl_grid.tolerance},
                 {"min_cl", m.min_cl},
                 {"max_cl", m.max_cl},
                 {"min_f", m.min_f},
                 {"max_f", m.max_f},
                 {"min_mu", m.min_mu},
                 {"max_mu_entries", m.max_mu_entries}}) +
         ",\n";
  out += "  \"CMaxfLow\": " +
         object({{"file", low.file},
                 {"mu_format", low.mu_format},
                 {"values_format", low.values_format},
                 {"max_blocks", low.max_blocks},
                 {"blocks_used", low.blocks_used},
                 {"mu_tolerance", low.mu_tolerance},
                 {"mu_served", low.mu_served},
                 {"blend_from", low.blend_from},
                 {"coarse_scale", low.coarse.scale},
                 {"coarse_offset", low.coarse.offset},
                 {"middle_scale", low.middle.scale},
                 {"middle_offset", low.middle.offset},
                 {"fine_scale", low.fine.scale},
                 {"fine_offset", low.fine.offset},
                 {"first_break", low.first_break},
                 {"second_break", low.second_break},
                 {"first_break_block", low.first_break_block},
                 {"second_break_block", low.second_break_block}}) +
         ",\n";
  out += "  \"CMaxflowNew\": " +
         object({{"file", third.file},
                 {"values_format", third.values_format},
                 {"cl_points", third.cl_points},
                 {"values_per_block", third.values_per_block},
                 {"max_blocks", third.max_blocks},
                 {"blocks_used", third.blocks_used},
                 {"cl_origin", third.cl_origin},
                 {"cl_step", third.cl_step},
                 {"cl_scale", third.cl_scale},
                 {"cl_tolerance", third.cl_tolerance},
                 {"mu_scale", third.mu_scale},
                 {"mu_offset", third.mu_offset},
                 {"mu_tolerance", third.mu_tolerance},
                 {"mu_served", third.mu_served},
                 {"level_blocks_first", third.level_blocks_first},
                 {"level_blocks_last", third.level_blocks_last},
                 {"level_value", third.level_value}}) +
         ",\n";
  out += "  \"ymintable\": " +
         object({{"file", cinf.file},
                 {"header_format", cinf.header_format},
                 {"values_format", cinf.values_format},
                 {"min_rows", cinf.min_rows},
                 {"max_rows", cinf.max_rows},
                 {"min_points", cinf.min_points},
                 {"max_points", cinf.max_points}}) +
         ",\n";
  out += "  \"y_vs_CLf\": " +
         object({{"file", y.file},
                 {"header_format", y.header_format},
                 {"values_format", y.values_format},
                 {"rows", y.rows},
                 {"min_columns", y.min_columns},
                 {"max_columns", y.max_columns},
                 {"coarse_rows", y.coarse_rows},
                 {"coarse_step", y.coarse_step},
                 {"coarse_offset", y.coarse_offset},
                 {"coarse_scale", y.coarse_scale},
                 {"fine_step", y.fine_step},
                 {"fine_offset", y.fine_offset},
                 {"fine_scale", y.fine_scale},
                 {"fine_from", y.fine_from},
                 {"cl_first", y.cl_first},
                 {"cl_last", y.cl_last}}) +
         "\n}\n";
  std::ofstream f(argv[1], std::ios::binary | std::ios::trunc);
  f << out;
  if (!f) {
    std::fprintf(stderr, "ul_write_table_layout: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
