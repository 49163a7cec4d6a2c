#include "driver.hpp"

int main(int argc, char** argv) { return ul::run_program(argc, argv); }
