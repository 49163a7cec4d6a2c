// The random streams of the table generator: the project's stream type
// (numerics/random_stream.hpp) keyed by (seed, stage, substream).
#pragma once

#include <cstdint>

#include "numerics/random_stream.hpp"

namespace ul::tablegen {

/// Stage identifiers that enter the key of every stream: two stages never
/// share random numbers, even with the same seed. The stream of experiment
/// e of a stage is RandomStream(seed, stage, e, substream).
enum class StageId : std::uint32_t {
  cltable = 1,
  cltablenew = 2,
  ymintable = 3,
  y_vs_clf = 4,
  cmax = 5,
  validation = 100,  // independent checks (tests, validation runs)
};

using ul::RandomStream;

}  // namespace ul::tablegen
