// The exceptions of the upperlim library: one type per cause, all derived
// from std::exception through ul::Error, each carrying its cause in fields
// (the parameter and its accepted range, the file and line, the table) so
// that no caller needs to read the message. A limit search that does not
// succeed is not an exception: it is reported in the status word of the
// result.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "upperlim/export.hpp"

namespace ul {

/// Base of every exception the library throws.
class UL_API Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// An argument outside the range the computation accepts. parameter() names
/// it as the library's routines do ("CL", "Ifmin", "N", "mu", ...), range()
/// states what is accepted; what() is a complete sentence.
class UL_API ArgumentError : public Error {
 public:
  ArgumentError(std::string parameter, std::string range, const std::string& message)
      : Error(message), parameter_(std::move(parameter)), range_(std::move(range)) {}
  [[nodiscard]] const std::string& parameter() const noexcept { return parameter_; }
  [[nodiscard]] const std::string& range() const noexcept { return range_; }

 private:
  std::string parameter_;
  std::string range_;
};

/// An argument inside the range the computation accepts that the loaded
/// tables do not serve (table files narrower than the shipped ones: fewer CL
/// points or fmin columns). file() names the table file whose range refused
/// it (e.g. "CMaxf.txt"); parameter() and range() are as for ArgumentError,
/// range() being the range that file serves.
class UL_API TableRangeError : public ArgumentError {
 public:
  TableRangeError(std::string parameter, std::string range, std::string file, const std::string& message)
      : ArgumentError(std::move(parameter), std::move(range), message), file_(std::move(file)) {}
  [[nodiscard]] const std::string& file() const noexcept { return file_; }

 private:
  std::string file_;
};

/// A file could not be opened, read or written, or holds something that is
/// not what its layout says. what() names the file, the line and the field;
/// path() is the file as named (empty when the failure is not about one
/// file) and line() its line (0 when not known).
class UL_API FatalError : public Error {
 public:
  using Error::Error;
  FatalError(std::string path, std::int64_t line, const std::string& message)
      : Error(message), path_(std::move(path)), line_(line) {}
  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  [[nodiscard]] std::int64_t line() const noexcept { return line_; }

 private:
  std::string path_;
  std::int64_t line_ = 0;
};

/// A table file that is missing or malformed. file() is the table's file
/// name (e.g. "CMaxf.txt"); what() names the path, the line and the field.
class UL_API TableError : public FatalError {
 public:
  TableError(std::string file, const std::string& message) : FatalError(message), file_(std::move(file)) {}
  /// The same, from the failure of reading it (its path and line).
  TableError(std::string file, const FatalError& cause)
      : FatalError(cause.path(), cause.line(), cause.what()), file_(std::move(file)) {}
  [[nodiscard]] const std::string& file() const noexcept { return file_; }

 private:
  std::string file_;
};

/// A long computation stopped on request (a stop token, an interrupt)
/// before it finished; nothing it would have produced was kept or written.
class UL_API Cancelled : public Error {
 public:
  using Error::Error;
};

}  // namespace ul
