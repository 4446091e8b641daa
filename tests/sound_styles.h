// Sound styles of music, made by the project's own code: the benchmark's
// typical and largest files and the tests' lossless corpus.
#pragma once

#include <cstddef>

#include "fixture.h"

namespace sty::fixture {

// A sound style made from seed: its parameters and runs of whole bars,
// added a bar at a time to each chord variation and pattern while the
// style's data stay within data_limit bytes.
Bytes sound_style(unsigned seed, std::size_t data_limit);

// count sound styles of up to data_limit bytes each, named "Style N", the
// first of them made from seed first_seed.
Bytes sound_file(unsigned count, std::size_t data_limit, unsigned first_seed = 0);

}  // namespace sty::fixture
