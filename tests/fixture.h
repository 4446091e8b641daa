// Lays out style files byte by byte, damages them, and runs the real stydump
// binary on them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace sty::fixture {

using Bytes = std::vector<std::uint8_t>;

// Raw writes at any offset; the file grows with zero bytes as needed.
void put_u8(Bytes& bytes, std::size_t at, std::uint8_t value);
void put_u16(Bytes& bytes, std::size_t at, std::uint16_t value);
void put_i32(Bytes& bytes, std::size_t at, std::int32_t value);
void put_bytes(Bytes& bytes, std::size_t at, const Bytes& values);
void put_text(Bytes& bytes, std::size_t at, const std::string& text);
void append(Bytes& bytes, const Bytes& tail);

// Damage: keep only the first size bytes.
Bytes truncated(Bytes bytes, std::size_t size);

// The 32-byte header with the magic and any directory values.
Bytes header(std::int32_t name_list_offset, std::int32_t name_list_size,
             std::int32_t style_table_offset, std::int32_t style_table_size);

// A whole file in the usual layout: header, name list at 32, style table
// behind it, then each style's data back to back.
struct StyleSpec {
    std::string name;  // up to 10 characters; shorter names end with a zero byte
    std::uint8_t ramadr[3];
    std::uint8_t type;
    Bytes data;
    int len = -1;  // the table's len; -1 takes the size of data
};
Bytes style_file(const std::vector<StyleSpec>& styles);

// The position at which style_file places the data of the first style.
std::size_t first_style_start(std::size_t style_count);

// A parameter block of 1168 bytes, all zero but for an offset table whose 317
// words are all 1168 (every run empty, the data ending right after the block).
Bytes empty_block();

// A block whose first offset is 0x0500 and all others 0x04F0: chord sequence
// 0 wraps to 65520 bytes from 0x0500, every other run is empty.
Bytes wrapping_block();

// Sets parts of a block.
void set_offsets(Bytes& block, const std::vector<std::uint16_t>& words);
void set_offset(Bytes& block, std::size_t k, std::uint16_t word);
void set_track_sound(Bytes& block, int part, std::uint16_t instr, std::uint8_t volume,
                     std::uint8_t pan);
void set_chordvar(Bytes& block, int index, std::uint8_t key, std::uint8_t length);
void set_pattern_param(Bytes& block, int index, std::uint8_t tact, std::uint8_t length);

// A style's data: block followed by the 316 runs (216 chord sequences, then
// 100 patterns; missing runs are empty), with the offset table set to match.
Bytes style_data(Bytes block, const std::vector<Bytes>& runs);

// 4-byte events.
Bytes note_event(std::uint16_t position, std::uint8_t note, std::uint8_t velocity,
                 std::uint16_t duration);
Bytes kind_event(std::uint8_t kind, std::uint16_t position, std::uint8_t byte2,
                 std::uint8_t byte3);
Bytes measure_event(std::uint16_t measure, std::uint8_t tact, std::int16_t pattern, bool start);
Bytes end_track_event(std::int16_t value);
Bytes events(const std::vector<Bytes>& list);

// What a run of stydump printed.
struct RunResult {
    std::string out;
    std::string err;
    int status = -1;
};

// Writes bytes to a temporary folder as name and runs stydump there on it;
// also saves them into the folder STY_SAVE_FIXTURES names, when it is set.
RunResult run_stydump(const Bytes& bytes, const std::string& name = "test.sty");
// Runs stydump in directory with the given argument text (already quoted for
// the shell); standard output goes to out_target when one is named.
RunResult run_stydump_args(const std::string& args, const std::string& directory = ".",
                           const std::string& out_target = "");

// Writes bytes to a temporary folder as test.sty and runs stydump there with
// the given argument text.
RunResult run_stydump_args_on(const Bytes& bytes, const std::string& args);

// What print calls write to standard output, in this process.
std::string capture_stdout(const std::function<void()>& print);

// Runs a shell command line (without single quotes) in directory.
RunResult run_shell(const std::string& command, const std::string& directory);

// Runs stybuild in directory with the given argument text.
RunResult run_stybuild_args(const std::string& args, const std::string& directory = ".");

// The binaries under test.
std::string stydump_path();
std::string stybuild_path();

std::string read_file(const std::string& path);

// The texts one behind the other, appended in order: the same as "a" + b +
// ..., which g++ 12 at -O3 takes for an overlapping copy when a literal
// comes first (a false -Wrestrict).
template <typename... Texts>
std::string concat(const Texts&... texts) {
    std::string text;
    (text.append(texts), ...);
    return text;
}

// A temporary stream holding bytes, placed at its start.
std::FILE* stream_of(const Bytes& bytes);
void write_file(const std::string& path, const Bytes& bytes);

// The demo file of the examples folder.
Bytes demo_file();

}  // namespace sty::fixture
