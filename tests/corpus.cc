/*
 * Builds style files in memory, sound ones and damaged ones, and writes a set of them to a folder.
 * seed_files makes the cases set up by hand; generated_corpus adds small random files and many
 * changed copies, each made by one or two variations from a table. The variations find the styles
 * through layout_of and hand over to another variation when the part they would change is not in
 * the file. One generator with a fixed seed is passed by reference through all of this, so adding,
 * removing or reordering a single draw changes the files made after it.
 */
#include "corpus.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sty/record/record.h>

namespace sty::fixture {

namespace {

constexpr std::size_t header_size = StyleFileHeader::size;
constexpr std::size_t block_size = StyleBlock::size;
constexpr std::size_t offset_table = StyleBlock::offset_table;

// len stands apart from data so that a seed can declare a length that its bytes do not have, such
// as 0 or 1178.
Bytes one_style(Bytes data, int len = -1) {
    return style_file({{"Seed", {0x00, 0x40, 0x01}, 0x01, std::move(data), len}});
}

// A small deterministic generator, so that the corpus is the same on every
// machine and every run.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    // This is SplitMix64: the state moves on by a fixed step, and the shifts and products scramble
    // a copy of it. Unsigned 64-bit arithmetic wraps by definition, so the sequence is the same
    // everywhere.
    std::uint64_t next() {
        state_ += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // 0 to bound - 1.
    std::size_t below(std::size_t bound) { return bound == 0 ? 0 : static_cast<std::size_t>(next() % bound); }
    // A byte or a word uses up a whole draw and keeps its low bits.
    std::uint8_t byte() { return static_cast<std::uint8_t>(next()); }
    std::uint16_t word() { return static_cast<std::uint16_t>(next()); }

private:
    // The generator's whole state. A copy would repeat the same draws, which is why the variations
    // take a reference.
    std::uint64_t state_;
};

// Little-endian and without a range check: the caller makes sure that at + 1 is inside. The bytes
// 94 04 give 0x0494.
std::uint16_t get_u16(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Each byte is widened to unsigned before its shift, since the top one shifted by 24 would reach
// the sign bit of an int. Four bytes of FF give -1.
std::int32_t get_i32(const Bytes& bytes, std::size_t at) {
    const std::uint32_t value = static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
                                (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
                                (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
    return static_cast<std::int32_t>(value);
}

// Where the styles of a file in the usual layout begin, and how long each is,
// as far as the file holds its table.
struct Layout {
    // Parallel vectors, one entry per style. Both hold what the table declares, so a start or an
    // end may lie beyond the file, and users of them compare with the file size first.
    std::vector<std::size_t> starts;
    std::vector<std::size_t> lengths;
};

// Reads the table's position at 24 and its size at 28; the first style starts right behind the
// table and each next one where the previous ends. A table at 0xFFEA of 6 bytes puts the first
// style at 0xFFF0. Entries have 6 bytes, with the length in the last two.
Layout layout_of(const Bytes& file) {
    Layout layout;
    if (file.size() < header_size) return layout;
    const std::int32_t table = get_i32(file, 24);
    const std::int32_t size = get_i32(file, 28);
    // Checked before the casts below, where a negative number would turn into a huge unsigned one.
    if (table < 0 || size < 0) return layout;
    std::size_t start = static_cast<std::size_t>(table) + static_cast<std::size_t>(size);
    for (std::size_t i = 0; i < static_cast<std::size_t>(size) / 6; ++i) {
        const std::size_t entry = static_cast<std::size_t>(table) + 6 * i;
        // The declared size can be far larger than the file, for example 0x7FFFFFF0 from
        // change_a_directory_field, so the loop ends at the first entry that is not wholly there.
        if (entry + 6 > file.size()) break;
        const std::size_t len = get_u16(file, entry + 4);
        layout.starts.push_back(start);
        layout.lengths.push_back(len);
        start += len;
    }
    return layout;
}

// The variations: each takes a file and the generator and returns a changed
// copy and a short name for it.
using Variation = Bytes (*)(Bytes, Random&);

Bytes cut_anywhere(Bytes file, Random& random) {
    // The added 1 lets the full size come up as well. The file must hold at least a header, or the
    // subtraction would wrap; the result keeps its header, so a second variation can work on it.
    const std::size_t size = header_size + random.below(file.size() - header_size + 1);
    return truncated(std::move(file), size);
}

Bytes change_a_directory_field(Bytes file, Random& random) {
    // One of the four directory fields at 16, 20, 24 and 28: position and size of the names, then
    // position and size of the style table.
    const std::size_t field = 16 + 4 * random.below(4);
    const std::int32_t old_value = get_i32(file, field);
    // The whole array is built before one value is picked, so its random entry costs a draw even
    // when it is not chosen.
    const std::int32_t choices[] = {0, -1, -100, 1, old_value + 1, old_value - 7, old_value + 60,
                                    static_cast<std::int32_t>(file.size()), 0x7FFFFFF0,
                                    static_cast<std::int32_t>(random.below(file.size() + 100))};
    put_i32(file, field, choices[random.below(std::size(choices))]);
    return file;
}

Bytes change_a_length(Bytes file, Random& random) {
    const Layout layout = layout_of(file);
    if (layout.starts.empty()) return change_a_directory_field(std::move(file), random);
    const std::size_t i = random.below(layout.starts.size());
    // layout_of lists entries that are whole in the file, so this one can be read and written
    // without another check.
    const std::size_t entry = static_cast<std::size_t>(get_i32(file, 24)) + 6 * i + 4;
    const std::uint16_t len = get_u16(file, entry);
    // The casts wrap within 16 bits: a length of 0 less 1 becomes 0xFFFF. 1168 is the size of a
    // block with no events, and 1167 falls one byte short of it.
    const std::uint16_t choices[] = {0, 0xFFFF, static_cast<std::uint16_t>(len + 1),
                                     static_cast<std::uint16_t>(len - 1), static_cast<std::uint16_t>(len + 16),
                                     static_cast<std::uint16_t>(len - 40), 1167, 1168, random.word()};
    put_u16(file, entry, choices[random.below(std::size(choices))]);
    return file;
}

Bytes change_an_offset(Bytes file, Random& random) {
    const Layout layout = layout_of(file);
    std::vector<std::size_t> blocks;
    for (std::size_t i = 0; i < layout.starts.size(); ++i) {
        // Declared styles may run past the end; those whose block is complete are kept, which
        // keeps the offset access below inside the file.
        if (layout.starts[i] + block_size <= file.size()) blocks.push_back(layout.starts[i]);
    }
    if (blocks.empty()) return cut_anywhere(std::move(file), random);
    const std::size_t block = blocks[random.below(blocks.size())];
    // 316 runs need 317 offsets, as each run ends where the next begins and the last needs an end
    // too.
    const std::size_t k = random.below(317);
    const std::size_t at = block + offset_table + 2 * k;
    const std::uint16_t word = get_u16(file, at);
    // Events have 4 bytes, so a step of 4 moves a boundary by one event, while a step of 1 or 2
    // lands within one: 0x0494 becomes 0x0495.
    const std::uint16_t choices[] = {static_cast<std::uint16_t>(word + 1), static_cast<std::uint16_t>(word + 2),
                                     static_cast<std::uint16_t>(word - 4), static_cast<std::uint16_t>(word + 4),
                                     0, 1168, 0x0400, static_cast<std::uint16_t>(word + 0x100)};
    put_u16(file, at, choices[random.below(std::size(choices))]);
    return file;
}

Bytes flip_bytes(Bytes file, Random& random) {
    // Drawn before the size check, so a file that is just a header uses up a draw too.
    const std::size_t count = 1 + random.below(8);
    if (file.size() <= header_size) return file;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = header_size + random.below(file.size() - header_size);
        // Exclusive or with a single bit changes the byte each time, though two flips may meet on
        // the same bit and cancel out. The header is left alone.
        file[at] = static_cast<std::uint8_t>(file[at] ^ (1u << random.below(8)));
    }
    return file;
}

Bytes odd_values(Bytes file, Random& random) {
    const Layout layout = layout_of(file);
    // The test for an empty layout has to come first, as the other one reads starts[0].
    if (layout.starts.empty() || layout.starts[0] + block_size > file.size()) return flip_bytes(std::move(file), random);
    const std::size_t block = layout.starts[0];
    // A loud part, an unknown author, a signature code with no text, odd pan
    // and program words.
    file[block + 38 + 2 + 4 * random.below(6)] = static_cast<std::uint8_t>(128 + random.below(128));
    file[block + 10] = static_cast<std::uint8_t>(random.below(6));
    file[block + 12] = static_cast<std::uint8_t>(random.below(256));
    // In an assignment C++17 evaluates the right side first, so the value is drawn before the
    // index. Splitting the statement the other way round would change the corpus.
    file[block + 334 + 2 * random.below(100)] = static_cast<std::uint8_t>(random.below(256));
    file[block + 38 + 3] = static_cast<std::uint8_t>(random.below(256));
    put_u16(file, block + 38 + 4, random.word());
    return file;
}

Bytes control_characters_in_a_name(Bytes file, Random& random) {
    const std::int32_t names = get_i32(file, 16);
    // The first name takes 10 bytes from this position. The sign is tested before the cast, so a
    // negative position falls back to flipped bytes.
    if (names < 0 || static_cast<std::size_t>(names) + 10 > file.size()) return flip_bytes(std::move(file), random);
    const std::uint8_t specials[] = {0x1B, '[', '2', 'J', 0x07, 0x0A, 0x7F, 0xC3, 0xA4, 0xFF, 0x00, 0x09};
    for (std::size_t i = 0; i < 10; ++i) {
        // One draw decides whether a byte changes and a second picks the new one, so the number of
        // draws differs from file to file.
        if (random.below(2) == 0) file[static_cast<std::size_t>(names) + i] = specials[random.below(std::size(specials))];
    }
    return file;
}

Bytes bytes_behind_the_last_style(Bytes file, Random& random) {
    const std::size_t count = 1 + random.below(40);
    // Neither header nor table is touched, so the new bytes belong to no style.
    for (std::size_t i = 0; i < count; ++i) file.push_back(random.byte());
    return file;
}

Bytes swap_two_offsets(Bytes file, Random& random) {
    const Layout layout = layout_of(file);
    if (layout.starts.empty() || layout.starts[0] + block_size > file.size()) return cut_anywhere(std::move(file), random);
    const std::size_t at = layout.starts[0] + offset_table;
    // a and b may be equal, and the file then stays as it was. Otherwise a larger offset can end
    // up before a smaller one, so that a run ends before it begins.
    const std::size_t a = random.below(317);
    const std::size_t b = random.below(317);
    const std::uint16_t word_a = get_u16(file, at + 2 * a);
    put_u16(file, at + 2 * a, get_u16(file, at + 2 * b));
    put_u16(file, at + 2 * b, word_a);
    return file;
}

Bytes more_names_than_styles(Bytes file, Random& random) {
    const std::int32_t size = get_i32(file, 20);
    const auto names = static_cast<std::int32_t>(1 + random.below(3));
    const std::int32_t sign = random.below(2) == 0 ? 1 : -1;
    // Changes the declared size and not the names themselves, by one to three entries of 10 bytes,
    // up or down. A size of 10 with three fewer becomes -20.
    put_i32(file, 20, size + 10 * names * sign);
    return file;
}

// Parallel to variation_names: generated_corpus uses one index for both, so an entry is added or
// moved in both at the same place. The order also decides which draws each variation gets.
constexpr Variation variations[] = {
    cut_anywhere,     change_a_directory_field,     change_a_length,           change_an_offset,
    flip_bytes,       odd_values,                   control_characters_in_a_name,
    bytes_behind_the_last_style, swap_two_offsets, more_names_than_styles,
};

constexpr const char* variation_names[] = {
    "cut", "directory", "length", "offset", "flip", "values", "name", "trailing", "swap", "names",
};

// A few styles with runs of every kind of event, for the variations to work
// on besides the demo.
Bytes small_styles(Random& random, std::size_t style_count) {
    std::vector<StyleSpec> styles;
    for (std::size_t s = 0; s < style_count; ++s) {
        Bytes block = empty_block();
        put_u8(block, 11, static_cast<std::uint8_t>(random.below(200)));
        put_u8(block, 12, static_cast<std::uint8_t>(16 + random.below(48)));
        // One slot per run; those left empty get no events.
        std::vector<Bytes> runs(316);
        const std::size_t run_count = 1 + random.below(5);
        for (std::size_t r = 0; r < run_count; ++r) {
            Bytes run;
            const std::size_t event_count = random.below(9);
            for (std::size_t e = 0; e < event_count; ++e) {
                // One draw a statement, so that every compiler draws in the
                // same order.
                const std::size_t what = random.below(6);
                // One of 0x10, 0x20, 0x30, 0x40 and 0x50. All nine values are drawn whichever
                // event is made, so each event moves the generator on by the same amount.
                const auto kind = static_cast<std::uint8_t>(0x10 * (1 + random.below(5)));
                const auto position = static_cast<std::uint16_t>(random.word() & 0x1FF);
                const std::uint8_t byte2 = random.byte();
                const std::uint8_t byte3 = random.byte();
                const auto low_nibble = static_cast<std::uint8_t>(random.below(16));
                const auto note = static_cast<std::uint8_t>(random.below(128));
                const auto velocity = static_cast<std::uint8_t>(random.below(128));
                const auto duration = static_cast<std::uint16_t>(random.word() & 0x1FF);
                // Values 3, 4 and 5 reach the default, so about half of the events are notes. Case
                // 2 puts four bytes together directly, the second of them below 16.
                switch (what) {
                    case 0: append(run, measure_event(static_cast<std::uint16_t>(e), 19, -1, e == 0)); break;
                    case 1: append(run, kind_event(kind, position, byte2, byte3)); break;
                    case 2: append(run, {byte2, low_nibble, byte3, note}); break;
                    default: append(run, note_event(position, note, velocity, duration));
                }
            }
            // Added even after zero events, so a run written here is not empty.
            append(run, end_track_event(static_cast<std::int16_t>(random.below(3))));
            // The same index can come up twice, and the later run then replaces the earlier, so a
            // style may have fewer runs than run_count.
            runs[random.below(316)] = run;
        }
        // Several draws in one statement are fine here, because a braced list is evaluated from
        // left to right.
        styles.push_back({"Small" + std::to_string(s), {random.byte(), random.byte(), random.byte()},
                          random.byte(), style_data(block, runs)});
    }
    return style_file(styles);
}

}  // namespace

std::vector<NamedFile> seed_files() {
    std::vector<NamedFile> files;
    const Bytes demo = demo_file();
    files.emplace_back("demo.sty", demo);
    files.emplace_back("demo-cut-in-names.sty", truncated(demo, 45));
    files.emplace_back("demo-cut-in-block.sty", truncated(demo, 700));
    files.emplace_back("demo-cut-in-runs.sty", truncated(demo, 1300));
    // The arguments follow the fields from 16 on, so both directories start right behind the
    // header and are empty.
    files.emplace_back("header-only.sty", header(32, 0, 32, 0));
    files.emplace_back("empty-block.sty", one_style(empty_block()));
    files.emplace_back("len-zero.sty", one_style(empty_block(), 0));
    // 10 bytes more than the 1168 that the block has.
    files.emplace_back("len-beyond-file.sty", one_style(empty_block(), 1178));

    Bytes wrapped = wrapping_block();
    // Fills up with zeros so that the note begins at 0x0500 from the start of the block and the
    // measure event follows it.
    wrapped.resize(0x0500, 0);
    append(wrapped, note_event(0, 60, 100, 96));
    append(wrapped, measure_event(3, 19, 2, true));
    files.emplace_back("wrapped-run.sty", one_style(wrapped));

    Bytes odd = empty_block();
    // Runs whose lengths are no multiple of 4: the first has 8 bytes, two events; the second 1
    // byte, up to 0x0499; the third 6, up to 0x049F. The others start and end there and are empty.
    std::vector<std::uint16_t> odd_words(317, 0x049F);
    odd_words[0] = 0x0490;
    odd_words[1] = 0x0498;
    odd_words[2] = 0x0499;
    set_offsets(odd, odd_words);
    append(odd, events({note_event(0, 60, 100, 96), kind_event(0x10, 5, 0, 0x40), kind_event(0x20, 6, 1, 0),
                        end_track_event(-1)}));
    files.emplace_back("odd-runs.sty", one_style(odd));

    // The table ends at 0xFFF0 and the style starts there, so its one event, 0x0490 further on, is
    // at 0x10480. The table's last two bytes give the length 0x0494: the block and 4 bytes of
    // event.
    Bytes far = header(32, 0, 0xFFEA, 6);
    put_bytes(far, 0xFFEA, {0, 0, 0, 0, 0x94, 0x04});
    Bytes far_block = empty_block();
    std::vector<std::uint16_t> far_words(317, 0x0494);
    far_words[0] = 0x0490;
    set_offsets(far_block, far_words);
    append(far_block, kind_event(0x30, 0, 0x05, 0x02));
    append(far, far_block);
    files.emplace_back("five-digit-positions.sty", far);

    // Besides the negative numbers, 25 is no multiple of the 10 bytes of a name and -7 none of the
    // 6 of a table entry.
    Bytes negative = header(-100, 25, -6, -7);
    append(negative, empty_block());
    files.emplace_back("negative-directories.sty", negative);
    return files;
}

std::vector<NamedFile> generated_corpus() {
    std::vector<NamedFile> files = seed_files();
    Random random(20261223);
    std::vector<NamedFile> bases = {{"demo", demo_file()}};
    for (std::size_t count : {1u, 2u, 3u, 9u}) {
        bases.emplace_back("small" + std::to_string(count), small_styles(random, count));
    }
    // Starts at 1 because the demo is already among the seeds.
    for (std::size_t b = 1; b < bases.size(); ++b) files.emplace_back(bases[b].first + ".sty", bases[b].second);
    // Each base with each variation, several times, and some variations on
    // top of others.
    for (const NamedFile& base : bases) {
        for (std::size_t v = 0; v < std::size(variations); ++v) {
            for (int round = 0; round < 8; ++round) {
                // The variation gets a copy, so the base is unchanged for the next round.
                Bytes file = variations[v](base.second, random);
                std::string name = base.first + "-" + variation_names[v];
                // Rounds 0 to 4 have one variation and 5 to 7 a second on top, which may be the
                // same again. The round ends the name, as in demo-cut-3.sty or
                // small2-swap-flip-6.sty, so no file of the set overwrites another.
                if (round >= 5) {
                    const std::size_t w = random.below(std::size(variations));
                    file = variations[w](std::move(file), random);
                    name += std::string("-") + variation_names[w];
                }
                char suffix[16];
                std::snprintf(suffix, sizeof suffix, "-%d.sty", round);
                files.emplace_back(name + suffix, std::move(file));
            }
        }
    }
    return files;
}

// Returns an empty string on success, or else the path and the reason for the first failure; files
// written before it stay in the folder.
std::string write_files(const std::string& folder, const std::vector<NamedFile>& files) {
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0) return folder + ": " + std::strerror(errno);
    // stat has succeeded here and set no error, so the reason is given explicitly.
    if (!S_ISDIR(status.st_mode)) return folder + ": " + std::strerror(ENOTDIR);
    for (const auto& [name, bytes] : files) {
        const std::string path = folder + "/" + name;
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) return path + ": " + std::strerror(errno);
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        // fclose comes first in the condition so that the file is closed even after a short write.
        // It also flushes the buffer, so a full disk may show up only here.
        if (std::fclose(out) != 0 || !written) return path + ": " + std::strerror(errno);
    }
    return {};
}

}  // namespace sty::fixture
