#include "driver.hpp"
#include "io/errors.hpp"
#include "io/standard_streams.hpp"

int main(int argc, char** argv) {
  // Before any file is opened: ULoutput must never become descriptor 1 or 2.
  if (!ul::io::ensure_standard_descriptors()) return ul::kFatalExitStatus;
  return ul::run_program(argc, argv);
}
