// Collections of style files for the tests, the golden outputs and the
// fuzzers: the seed shapes the whole-dump tests are made of, and a larger
// corpus of deterministic variations of them, well-formed and damaged.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fixture.h"

namespace sty::fixture {

using NamedFile = std::pair<std::string, Bytes>;

// The demo and one file of each shape of damage the whole-dump tests use.
std::vector<NamedFile> seed_files();

// The seeds and several hundred variations of them: cut at any point,
// directories and lengths changed, offsets reordered, bytes flipped, names
// with control characters, bytes behind the last style. The same files on
// every run.
std::vector<NamedFile> generated_corpus();

// Writes files into folder, which must exist, one file a name. Returns an
// empty text, or "PATH: reason" for the folder or the first file that could
// not be written.
[[nodiscard]] std::string write_files(const std::string& folder, const std::vector<NamedFile>& files);

}  // namespace sty::fixture
