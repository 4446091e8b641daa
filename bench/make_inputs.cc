// Writes the benchmark's inputs into a folder:
//   typical.sty  8 sound styles of music, each as near to the full 65535
//                bytes as whole bars take it: no problem for --check, the
//                parts' volumes and pans spread over their ranges, drums on
//                the beat and bass and chords on the tones of each chord
//                variation's chord;
//   typical-damaged.sty  8 styles of scattered events, each a full 65535
//                bytes, with volume 0, time-signature code 0 and a tail
//                that no run holds: 101 problems a style, the typical file
//                of earlier figures;
//   walk.sty     one style whose offsets all decrease, so that every one of
//                its 316 runs wraps to 65535 bytes;
//   walk.bin     as many bytes as the walk reads, for xxd;
// with --largest also
//   largest.sty  64 styles like those of typical.sty, the largest file the
//                benchmark dumps, to show that time and memory scale with
//                the input;
// with --hostile, for the peak memory of files built to multiply it,
//   zero-table.sty  a table of 32,767 entries of len 0, so that every style
//                shares the one block behind the table (some 575 KB);
//   random.sty   a valid header and directories of 64 styles, then 1 MB of
//                random bytes;
//   len1.sty     32,767 styles of len 1, so that each starts one byte behind
//                the one before and reads a block and runs of its own out
//                of 200,000 random bytes: every style a few hundred problems;
// and with --collection, for --check of many files against cat,
//   collection/NNNNN.sty  20,000 sound files of one or two small styles
//                each (2 to 11 KB, as large as the demo or a few times it).
// The golden outputs record the style files but the collection's.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include <sty/record/record.h>

#include "fixture.h"
#include "sound_styles.h"

namespace {

namespace fx = sty::fixture;
using fx::Bytes;
using sty::StyleBlock;
using fx::sound_file;

constexpr std::size_t style_length = 65535;
constexpr std::size_t block_size = 1168;
constexpr std::size_t run_count = 316;

// Events of every kind scattered without bars: notes across the keyboard,
// controllers, program changes and measure markers in no order.
Bytes scattered_events(std::size_t size, unsigned seed) {
    Bytes bytes;
    unsigned step = seed;
    while (bytes.size() + 4 <= size) {
        const unsigned kind = step % 16;
        const auto position = static_cast<std::uint16_t>((step * 24) % 384);
        if (kind == 0) {
            fx::append(bytes, fx::measure_event(static_cast<std::uint16_t>(step / 16 % 64), 19,
                                                static_cast<std::int16_t>(step % 3 == 0 ? step % 100 : -1),
                                                step % 5 == 0));
        } else if (kind == 1) {
            fx::append(bytes, fx::kind_event(0x40, position, 11, static_cast<std::uint8_t>(step % 128)));
        } else if (kind == 2) {
            fx::append(bytes, fx::kind_event(0x30, position, static_cast<std::uint8_t>(step % 64), 0));
        } else if (kind == 3) {
            fx::append(bytes, fx::kind_event(0x10, position, static_cast<std::uint8_t>(step % 128), 0x40));
        } else {
            fx::append(bytes, fx::note_event(position, static_cast<std::uint8_t>(24 + step * 7 % 72),
                                             static_cast<std::uint8_t>(40 + step * 13 % 87),
                                             static_cast<std::uint16_t>(step % 9 == 0 ? 254 : 12 + step * 5 % 180)));
        }
        ++step;
    }
    return bytes;
}

// A style of scattered events whose parts all have volume 0 and whose
// patterns name no time signature, with a tail that no run holds.
Bytes damaged_style(unsigned seed) {
    Bytes block = fx::empty_block();
    fx::put_u8(block, 11, 90);
    fx::put_u8(block, 12, 19);
    const std::size_t run_size = (style_length - block_size) / run_count / 4 * 4;
    std::vector<Bytes> runs;
    for (std::size_t k = 0; k < run_count; ++k) {
        Bytes run = scattered_events(run_size - 4, seed + static_cast<unsigned>(k));
        fx::append(run, fx::end_track_event(0));
        runs.push_back(run);
    }
    Bytes data = fx::style_data(block, runs);
    // The rest of the style's 65535 bytes: one more run's worth of events.
    fx::append(data, scattered_events(style_length - data.size(), seed));
    data.resize(style_length, 0);
    return data;
}

Bytes walk_style() {
    Bytes data = fx::empty_block();
    for (std::size_t k = 0; k <= run_count; ++k) {
        fx::set_offset(data, k, static_cast<std::uint16_t>(block_size + run_count - k));
    }
    // The runs start up to 316 bytes behind the block and each reads 65535.
    fx::append(data, scattered_events(run_count + style_length + 4, 7));
    return data;
}

// count damaged styles, each of its own events.
Bytes damaged_file(unsigned count) {
    std::vector<fx::StyleSpec> styles;
    for (unsigned s = 0; s < count; ++s) {
        styles.push_back({"Style " + std::to_string(s + 1), {0, 0x40, 1}, 1,
                          damaged_style(s * 1000), static_cast<int>(style_length)});
    }
    return fx::style_file(styles);
}

// The whole events that fit behind the block in a style's 65535 bytes.
constexpr std::size_t most_style_data = block_size + (style_length - block_size) / 4 * 4;

// Files of one or two styles of 1.5 to 5 KB, each of its own seeds.
void write_collection(const std::string& folder) {
    constexpr unsigned files = 20000;
    std::filesystem::create_directories(folder);
    for (unsigned f = 0; f < files; ++f) {
        const std::size_t limit = block_size + 4 * (100 + f * 37 % 900);
        char name[sizeof "/00000.sty"];
        std::snprintf(name, sizeof name, "/%05u.sty", f % 100000);
        fx::write_file(folder + name, sound_file(1 + f % 2, limit, f * 2));
    }
}

// Every entry's len is 0, so every style starts where the first does and
// each of them reads the same block and the same runs.
Bytes zero_table_file() {
    constexpr std::size_t most_entries = 32767;
    std::vector<fx::StyleSpec> styles(most_entries);
    for (std::size_t s = 0; s < most_entries; ++s) styles[s] = {"Zero", {0, 0, 0}, 0, {}, 0};
    Bytes data = damaged_style(5);
    data.resize(50 * 1024);
    styles[0].data = data;
    return fx::style_file(styles);
}

// Bytes from a fixed linear congruential sequence, the same on every machine.
Bytes random_file() {
    constexpr std::size_t styles = 64;
    constexpr std::size_t random_size = 1 << 20;
    const std::size_t names_at = 32;
    const std::size_t table_at = names_at + 10 * styles;
    Bytes bytes = fx::header(static_cast<std::int32_t>(names_at), static_cast<std::int32_t>(10 * styles),
                             static_cast<std::int32_t>(table_at), static_cast<std::int32_t>(6 * styles));
    std::uint32_t state = 12345;
    while (bytes.size() < 32 + random_size) {
        state = state * 1103515245u + 12345u;
        bytes.push_back(static_cast<std::uint8_t>(state >> 16));
    }
    return bytes;
}

// The Mersenne Twister MT19937 as Python's random module seeds it from a
// whole number (init_by_array of its 32-bit words) and draws bytes from it
// (randbytes: 32-bit outputs, least significant byte first), so that
// len1.sty is the file that
//   python3 -c "import struct,random;N=32767;open('len1.sty','wb').write(b'KORG'+bytes(12)+
//     struct.pack('<4i',32,10*N,32+10*N,6*N)+b''.join((b'L%d'%i).ljust(10,b'\0') for i in range(N))+
//     bytes([0,64,1,1,1,0])*N+random.Random(5).randbytes(200000))"
// writes.
class PythonRandom {
public:
    explicit PythonRandom(std::uint32_t seed) {
        init_genrand(19650218u);
        const std::uint32_t key[] = {seed};
        constexpr std::size_t key_length = 1;
        std::size_t i = 1;
        std::size_t j = 0;
        for (std::size_t k = std::max(n, key_length); k > 0; --k) {
            state_[i] = (state_[i] ^ ((state_[i - 1] ^ (state_[i - 1] >> 30)) * 1664525u)) + key[j] +
                        static_cast<std::uint32_t>(j);
            if (++i >= n) {
                state_[0] = state_[n - 1];
                i = 1;
            }
            if (++j >= key_length) j = 0;
        }
        for (std::size_t k = n - 1; k > 0; --k) {
            state_[i] = (state_[i] ^ ((state_[i - 1] ^ (state_[i - 1] >> 30)) * 1566083941u)) -
                        static_cast<std::uint32_t>(i);
            if (++i >= n) {
                state_[0] = state_[n - 1];
                i = 1;
            }
        }
        state_[0] = 0x80000000u;
    }

    // count bytes, a multiple of 4.
    Bytes bytes(std::size_t count) {
        Bytes out;
        while (out.size() + 4 <= count) {
            const std::uint32_t word = next();
            for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
        }
        return out;
    }

private:
    static constexpr std::size_t n = 624;
    static constexpr std::size_t m = 397;

    void init_genrand(std::uint32_t s) {
        state_[0] = s;
        for (std::size_t i = 1; i < n; ++i) {
            state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
        }
        at_ = n;
    }

    std::uint32_t next() {
        if (at_ >= n) {
            for (std::size_t k = 0; k < n; ++k) {
                const std::uint32_t y = (state_[k] & 0x80000000u) | (state_[(k + 1) % n] & 0x7fffffffu);
                state_[k] = state_[(k + m) % n] ^ (y >> 1) ^ ((y & 1u) != 0 ? 0x9908b0dfu : 0u);
            }
            at_ = 0;
        }
        std::uint32_t y = state_[at_++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= y >> 18;
        return y;
    }

    std::array<std::uint32_t, n> state_{};
    std::size_t at_ = n;
};

// count names "L0", "L1", ... and table entries of len 1 behind a header,
// then random bytes of Python's random.Random(5).
Bytes len1_file(std::size_t count, std::size_t random_bytes) {
    const auto n = static_cast<std::int32_t>(count);
    Bytes bytes = fx::header(32, 10 * n, 32 + 10 * n, 6 * n);
    for (std::size_t i = 0; i < count; ++i) {
        std::string name(1, 'L');  // appended: g++ -O3 takes "L" + a temporary for an overlapping copy
        name += std::to_string(i);
        name.resize(10, '\0');
        bytes.insert(bytes.end(), name.begin(), name.end());
    }
    constexpr std::uint8_t entry[] = {0, 64, 1, 1, 1, 0};
    for (std::size_t i = 0; i < count; ++i) bytes.insert(bytes.end(), std::begin(entry), std::end(entry));
    const Bytes random = PythonRandom(5).bytes(random_bytes);
    bytes.insert(bytes.end(), random.begin(), random.end());
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    bool largest = false;
    bool hostile = false;
    bool collection = false;
    for (int i = 2; i < argc; ++i) {
        largest = largest || std::string(argv[i]) == "--largest";
        hostile = hostile || std::string(argv[i]) == "--hostile";
        collection = collection || std::string(argv[i]) == "--collection";
    }
    if (argc < 2 || argc - 2 != int{largest} + int{hostile} + int{collection}) {
        std::fprintf(stderr, "usage: make_bench_inputs FOLDER [--largest] [--hostile] [--collection]\n");
        return 2;
    }
    const std::string folder = argv[1];
    fx::write_file(folder + "/typical.sty", sound_file(8, most_style_data));
    fx::write_file(folder + "/typical-damaged.sty", damaged_file(8));
    if (largest) fx::write_file(folder + "/largest.sty", sound_file(64, most_style_data));
    if (hostile) {
        fx::write_file(folder + "/zero-table.sty", zero_table_file());
        fx::write_file(folder + "/random.sty", random_file());
        fx::write_file(folder + "/len1.sty", len1_file(32767, 200000));
    }

    if (collection) write_collection(folder + "/collection");

    const Bytes walk = fx::style_file({{"Walk", {0, 0, 0}, 0, walk_style(), static_cast<int>(style_length)}});
    fx::write_file(folder + "/walk.sty", walk);

    // 316 runs of 16384 whole records.
    const std::size_t walk_bytes = run_count * 16384 * 4;
    Bytes raw;
    while (raw.size() < walk_bytes) fx::append(raw, walk);
    raw.resize(walk_bytes);
    fx::write_file(folder + "/walk.bin", raw);
    std::printf("%zu\n", walk_bytes);
    return 0;
}
