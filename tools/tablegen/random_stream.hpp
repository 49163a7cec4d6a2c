// The random streams of the table generator: the project's stream type and
// its stage identifiers (numerics/random_stream.hpp), keyed by (seed, stage,
// substream): the stream of experiment e of a stage is RandomStream(seed,
// stage, e, substream).
#pragma once

#include "numerics/random_stream.hpp"

namespace ul::tablegen {

using ul::RandomStream;
using ul::StageId;

}  // namespace ul::tablegen
