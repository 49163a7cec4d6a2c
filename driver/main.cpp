#include "driver/driver.hpp"

int main() { return ul::run_driver(); }
