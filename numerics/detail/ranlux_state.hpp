// Access to the saved state of the RANLUX generator for tests, which run many
// cases in one process and need each to start from the program-start state.
#pragma once

namespace ul::detail {

/// Puts the generator back into its program-start state: no initialization
/// yet, luxury level 3, zero seeds and counts.
void ranlux_reset_state();

}  // namespace ul::detail
