// The three standard descriptors of a program, at its start and at its end.
#pragma once

#include <string_view>

namespace ul::io {

/// Makes sure descriptors 0, 1 and 2 are open: each one that is closed is
/// opened on /dev/null (0 for reading, 1 and 2 for writing). A program calls
/// it first, before it opens any file: otherwise the first file it opens
/// would become its standard output or error, and console text would land in
/// a result file or a table. Returns false when /dev/null cannot be opened
/// (the program should then stop at once, with a non-zero status: it has
/// nowhere safe to say why).
[[nodiscard]] bool ensure_standard_descriptors() noexcept;

/// The end of a program: flushes standard output (C and C++ streams) and, if
/// any of its text could not be written (a full disk, /dev/full, a closed
/// pipe), says so on standard error as "<program>: cannot write to standard
/// output: <reason>" and returns `failed_status` when `status` was 0.
/// Otherwise returns `status`. Call it as `return finish_standard_output(...)`.
[[nodiscard]] int finish_standard_output(std::string_view program, int status, int failed_status = 2) noexcept;

}  // namespace ul::io
