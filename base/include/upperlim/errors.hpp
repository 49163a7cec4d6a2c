// The exceptions of the upperlim library: one type per cause, all derived
// from std::exception through ul::Error. A limit search that does not succeed
// is not an exception: it is reported in the status word of the result.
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

/// A file could not be opened, read or written, or holds something that is
/// not what its layout says. what() names the file, the line and the field.
class UL_API FatalError : public Error {
 public:
  using Error::Error;
};

/// A table file that is missing or malformed. file() is the table's file
/// name (e.g. "CMaxf.txt"); what() names the path, the line and the field.
class UL_API TableError : public FatalError {
 public:
  TableError(std::string file, const std::string& message) : FatalError(message), file_(std::move(file)) {}
  [[nodiscard]] const std::string& file() const noexcept { return file_; }

 private:
  std::string file_;
};

}  // namespace ul
