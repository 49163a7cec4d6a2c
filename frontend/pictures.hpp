// Writing the option program's pictures: an SVG document into a file, or
// rendered into a PNG by rsvg-convert.
#pragma once

#include <string>
#include <vector>

namespace ul::frontend {

/// Checks that every picture file's extension names a format the program
/// writes (.svg, or .png when rsvg-convert is installed); a UsageError naming
/// `option` otherwise.
void check_picture_names(const std::string& option, const std::vector<std::string>& paths);

/// Writes the SVG document `svg_doc` into each of `paths` in the format of
/// its extension. A picture that fails is reported on standard error, after
/// the result already printed, with what was not written; the return is 0
/// when every picture was written, kExitFile otherwise.
[[nodiscard]] int write_pictures(const std::vector<std::string>& paths, const std::string& svg_doc);

/// Writes `content` into `path`; throws ul::FatalError naming the file.
void write_file(const std::string& path, const std::string& content);

/// Whether a program of this name is found on PATH.
[[nodiscard]] bool on_path(const std::string& program);

/// The PNG of an SVG document, by rsvg-convert reading the document on its
/// standard input (no shell: the file name is passed as one argument);
/// throws ul::FatalError naming the file.
void render_png(const std::string& svg_doc, const std::string& png_path);

}  // namespace ul::frontend
