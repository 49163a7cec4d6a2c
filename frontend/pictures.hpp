// Writing the option program's pictures: an SVG document into a file, or
// rendered into a PNG by rsvg-convert.
#pragma once

#include <string>

namespace ul::frontend {

/// Writes `content` into `path`; throws ul::FatalError naming the file.
void write_file(const std::string& path, const std::string& content);

/// Whether a program of this name is found on PATH.
[[nodiscard]] bool on_path(const std::string& program);

/// The PNG of an SVG document, by rsvg-convert reading the document on its
/// standard input (no shell: the file name is passed as one argument);
/// throws ul::FatalError naming the file.
void render_png(const std::string& svg_doc, const std::string& png_path);

}  // namespace ul::frontend
