/*
 * Builds style files in memory as byte vectors and runs the command line tools on them. Events are
 * joined into runs, style_data puts the runs behind a parameter block, and style_file sets such
 * styles behind a header, name list and table. Block fields can be set before style_data, but it
 * rewrites the whole offset table, so offsets that disagree with the runs must be set on its
 * result. The run functions start a tool through the shell and read its output and exit status
 * back before the temporary folder goes.
 */
#include "fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sty/record/record.h>

namespace sty::fixture {

namespace {

// The layouts the library's records give.
constexpr std::size_t header_size = StyleFileHeader::size;
constexpr std::size_t name_size = StyleNameEntry::size;
constexpr std::size_t entry_size = StyleTableEntry::size;
constexpr std::size_t block_size = StyleBlock::size;
constexpr std::size_t offset_table = StyleBlock::offset_table;
// One word more than there are runs: run k lies between words k and k + 1, and the last word marks
// the end of the data.
constexpr std::size_t offset_words = OffsetTable::word_count;
constexpr std::size_t run_count = OffsetTable::run_count;

// Only ever lengthens, with zeros, so a write inside the present bytes keeps everything behind it.
void grow(Bytes& bytes, std::size_t size) {
    if (bytes.size() < size) bytes.resize(size, 0);
}

// mkdtemp replaces the X characters in place, which is why it gets the string's own buffer. The
// caller removes the folder.
std::string make_temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "stydump-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

}  // namespace

void put_u8(Bytes& bytes, std::size_t at, std::uint8_t value) {
    grow(bytes, at + 1);
    bytes[at] = value;
}

// Low byte first: 0x0500 is stored as 00 05.
void put_u16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    put_u8(bytes, at, static_cast<std::uint8_t>(value & 0xFF));
    put_u8(bytes, at + 1, static_cast<std::uint8_t>(value >> 8));
}

void put_i32(Bytes& bytes, std::size_t at, std::int32_t value) {
    // Shifting the unsigned form is well defined for negative values too; -1 becomes four FF
    // bytes.
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) {
        put_u8(bytes, at + i, static_cast<std::uint8_t>((bits >> (8 * i)) & 0xFF));
    }
}

// Overwrites rather than inserts. The vector has to grow first, as the copy itself makes no room.
void put_bytes(Bytes& bytes, std::size_t at, const Bytes& values) {
    grow(bytes, at + values.size());
    std::copy(values.begin(), values.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

void put_text(Bytes& bytes, std::size_t at, const std::string& text) {
    put_bytes(bytes, at, Bytes(text.begin(), text.end()));
}

// The tail must be a different vector, since insert may not take its range from the vector it
// changes.
void append(Bytes& bytes, const Bytes& tail) {
    bytes.insert(bytes.end(), tail.begin(), tail.end());
}

// Works on its own copy, so the caller's file stays whole. A size beyond the end changes nothing.
Bytes truncated(Bytes bytes, std::size_t size) {
    if (bytes.size() > size) bytes.resize(size);
    return bytes;
}

// The four values are stored unchecked, so a test can give offsets and sizes that point anywhere.
Bytes header(std::int32_t name_list_offset, std::int32_t name_list_size,
             std::int32_t style_table_offset, std::int32_t style_table_size) {
    StyleFileHeaderValue value;
    std::copy_n(file_magic, file_magic_length, value.magic.begin());
    value.name_list_offset = name_list_offset;
    value.name_list_size = name_list_size;
    value.style_table_offset = style_table_offset;
    value.style_table_size = style_table_size;
    Bytes bytes(header_size, 0);
    encode_file_header(value, bytes.data());
    return bytes;
}

// Has to match the layout of style_file: the header, then one name and one table entry per style.
std::size_t first_style_start(std::size_t style_count) {
    return header_size + (name_size + entry_size) * style_count;
}

Bytes style_file(const std::vector<StyleSpec>& styles) {
    const auto count = static_cast<std::int32_t>(styles.size());
    const auto names_at = static_cast<std::int32_t>(header_size);
    const std::int32_t table_at = names_at + count * static_cast<std::int32_t>(name_size);
    Bytes bytes = header(names_at, count * static_cast<std::int32_t>(name_size), table_at,
                         count * static_cast<std::int32_t>(entry_size));
    // Names and entries are written by position. Entry 0 already lengthens the file past the whole
    // name list with zeros, and the later names then overwrite their part of them.
    for (std::size_t i = 0; i < styles.size(); ++i) {
        const StyleSpec& style = styles[i];
        Bytes name(name_size, 0);
        // A name longer than its field is cut, and one that fills the field has no zero byte
        // behind it.
        std::copy_n(style.name.begin(), std::min(style.name.size(), name_size), name.begin());
        put_bytes(bytes, header_size + name_size * i, name);
        // A len of 0 or more is taken even when it disagrees with the data, which lets a test
        // write a false length. The entry holds 16 bits, so 70000 bytes of data would be entered
        // as 4464.
        const int len = style.len >= 0 ? style.len : static_cast<int>(style.data.size());
        const StyleTableEntryValue value = {{style.ramadr[0], style.ramadr[1], style.ramadr[2]},
                                  static_cast<std::int8_t>(style.type), static_cast<std::uint16_t>(len)};
        Bytes entry(entry_size);
        encode_table_entry(value, entry.data());
        put_bytes(bytes, static_cast<std::size_t>(table_at) + entry_size * i, entry);
    }
    // The data can simply be appended because the directories are complete by now and end at
    // first_style_start.
    for (const StyleSpec& style : styles) append(bytes, style.data);
    return bytes;
}

Bytes empty_block() {
    Bytes block(block_size, 0);
    for (std::size_t k = 0; k < offset_words; ++k) {
        put_u16(block, offset_table + 2 * k, static_cast<std::uint16_t>(block_size));
    }
    return block;
}

Bytes wrapping_block() {
    Bytes block = empty_block();
    for (std::size_t k = 0; k < offset_words; ++k) set_offset(block, k, 0x04F0);
    // Must follow the loop, which sets word 0 as well. The first run then goes from 1280 to 1264,
    // a length of -16, which is 65520 in 16 bits.
    set_offset(block, 0, 0x0500);
    return block;
}

// The index is not checked; run_count itself is valid and names the end offset.
void set_offset(Bytes& block, std::size_t k, std::uint16_t word) {
    put_u16(block, offset_table + 2 * k, word);
}

void set_offsets(Bytes& block, const std::vector<std::uint16_t>& words) {
    // Words beyond the table are dropped, and a shorter list leaves the remaining offsets as they
    // were.
    for (std::size_t k = 0; k < words.size() && k < offset_words; ++k) set_offset(block, k, words[k]);
}

void set_track_sound(Bytes& block, int part, std::uint16_t instr, std::uint8_t volume,
                     std::uint8_t pan) {
    // The encoder writes through a bare pointer and cannot lengthen the vector, so the block must
    // have its full size first. The part is not checked and must lie within the table.
    grow(block, block_size);
    encode_part_sound({instr, volume, pan},
                      block.data() + StyleBlock::track_sounds + TrackSound::size * static_cast<std::size_t>(part));
}

void set_chordvar(Bytes& block, int index, std::uint8_t key, std::uint8_t length) {
    // Full size first, as in set_track_sound. The index counts the chord variations from 0 to 35.
    grow(block, block_size);
    encode_chord_variation({key, length}, block.data() + StyleBlock::chordvar_params +
                                              ChordVarParam::size * static_cast<std::size_t>(index));
}

void set_pattern_param(Bytes& block, int index, std::uint8_t tact, std::uint8_t length) {
    // Full size first here too; the index is the pattern number from 0 to 99.
    grow(block, block_size);
    encode_pattern_setting({tact, length}, block.data() + StyleBlock::pattern_params +
                                               PatternParam::size * static_cast<std::size_t>(index));
}

Bytes style_data(Bytes block, const std::vector<Bytes>& runs) {
    Bytes data = std::move(block);
    // Brings a shorter or longer block to the exact size, because the first run has to start right
    // behind it.
    data.resize(block_size);
    std::size_t offset = block_size;
    for (std::size_t k = 0; k < run_count; ++k) {
        // Each word is the sum of the block size and all runs before it. Runs of 4 and 8 bytes
        // give 1168, 1172 and then 1180 for every later word, so the missing runs are empty.
        set_offset(data, k, static_cast<std::uint16_t>(offset));
        if (k < runs.size()) offset += runs[k].size();
    }
    set_offset(data, run_count, static_cast<std::uint16_t>(offset));
    // Stops at run_count like the loop above, so that surplus runs are neither counted nor
    // appended.
    for (std::size_t k = 0; k < runs.size() && k < run_count; ++k) append(data, runs[k]);
    return data;
}

Bytes event_bytes(const SeqEventValue& event) {
    Bytes bytes(SeqEvent::size);
    encode_event(event, bytes.data());
    return bytes;
}

Bytes note_event(std::uint16_t position, std::uint8_t note, std::uint8_t velocity,
                 std::uint16_t duration) {
    SeqEventValue event;
    event.kind = EventKind::note;
    event.tick = position;
    // The velocity goes through the library's conversion, so the stored value need not equal the
    // argument.
    event.velocity = stored_velocity(velocity);
    event.duration = duration;
    event.note = note;
    return event_bytes(event);
}

// The position has nine bits: the low eight fill byte 0 and the ninth is bit 0 of byte 1, which
// the kind must leave clear. Position 300 gives 0x2C and a set bit.
Bytes kind_event(std::uint8_t kind, std::uint16_t position, std::uint8_t byte2,
                 std::uint8_t byte3) {
    // The kinds with a position; byte 2 and 3 hold their values as they stand.
    Bytes bytes = {static_cast<std::uint8_t>(position & 0xFF), static_cast<std::uint8_t>(kind | ((position >> 8) & 1)),
                   byte2, byte3};
    // Decoding and encoding again makes the result what the library itself writes for these bytes.
    return event_bytes(decode_event(bytes.data()));
}

// A negative pattern means that the event has none. The flag keeps this apart from pattern 0,
// since data1 is 0 in both cases.
Bytes measure_event(std::uint16_t measure, std::uint8_t tact, std::int16_t pattern, bool start) {
    SeqEventValue event;
    event.kind = EventKind::measure;
    event.measure = measure;
    event.tact = tact;
    event.has_pattern = pattern >= 0;
    event.data1 = static_cast<std::uint8_t>(pattern >= 0 ? pattern : 0);
    event.start = start;
    return event_bytes(event);
}

Bytes end_track_event(std::int16_t value) {
    SeqEventValue event;
    event.kind = EventKind::end_track;
    // The cast keeps the bits, so -1 is handed on as 0xFFFF.
    event.value = static_cast<std::uint16_t>(value);
    return event_bytes(event);
}

Bytes events(const std::vector<Bytes>& list) {
    Bytes bytes;
    for (const Bytes& event : list) append(bytes, event);
    return bytes;
}

std::string stydump_path() {
    return STYDUMP_PATH;
}

std::FILE* stream_of(const Bytes& bytes) {
    std::FILE* stream = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::rewind(stream);
    return stream;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string capture_stdout(const std::function<void()>& print) {
    // Text printed earlier may still wait in the buffer; without this flush it would end up in the
    // capture.
    std::fflush(stdout);
    std::FILE* capture = std::tmpfile();
    // Keeps the real standard output open under a second descriptor while the capture takes its
    // place.
    const int saved = dup(fileno(stdout));
    dup2(fileno(capture), fileno(stdout));
    print();
    // The printed text must leave the buffer before the descriptor is switched back, or it would
    // go to the real output.
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    std::string text;
    std::rewind(capture);
    // The character stays an int until after the comparison, so a 0xFF byte is not taken for the
    // end.
    for (int c = std::fgetc(capture); c != EOF; c = std::fgetc(capture)) text += static_cast<char>(c);
    std::fclose(capture);
    return text;
}

namespace {

// Directory, tool and output path are put in single quotes and must not contain any; args goes in
// as it is, for the shell to split. The cd comes first, so a relative out_target or tool path is
// resolved inside directory.
RunResult run_tool(const std::string& tool, const std::string& args, const std::string& directory,
                   const std::string& out_target) {
    // The captured output goes to a folder of its own, so it does not show up among the files of
    // directory.
    const std::string scratch = make_temp_dir();
    const std::string out_path = out_target.empty() ? scratch + "/stdout" : out_target;
    const std::string err_path = scratch + "/stderr";
    const std::string command = "cd '" + directory + "' && '" + tool + "' " + args + " >'" +
                                out_path + "' 2>'" + err_path + "'";
    const int raw = std::system(command.c_str());
    RunResult result;
    // With an out_target the text stays there and out is left empty.
    if (out_target.empty()) result.out = read_file(out_path);
    result.err = read_file(err_path);
    // A command that did not end by an exit gets -1, which no exit status can be.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::filesystem::remove_all(scratch);
    return result;
}

}  // namespace

RunResult run_stydump_args(const std::string& args, const std::string& directory,
                           const std::string& out_target) {
    return run_tool(stydump_path(), args, directory, out_target);
}

// The command runs in an inner shell, so the output of all its parts, pipes and lists included, is
// caught by the redirection around it.
RunResult run_shell(const std::string& command, const std::string& directory) {
    return run_tool("sh", "-c '" + command + "'", directory, "");
}

RunResult run_stybuild_args(const std::string& args, const std::string& directory) {
    return run_tool(stybuild_path(), args, directory, "");
}

std::string stybuild_path() {
    return STYBUILD_PATH;
}

RunResult run_stydump(const Bytes& bytes, const std::string& name) {
    // The folder named by STY_SAVE_FIXTURES collects every file the tests
    // dump, for the checks that run the other outputs over them.
    if (const char* folder = std::getenv("STY_SAVE_FIXTURES")) {
        // The saved file is named by a hash of its bytes, so the same file dumped by several tests
        // is saved under one name. The unsigned product wraps at 64 bits by rule.
        std::uint64_t hash = 14695981039346656037ull;
        for (std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
        write_file(std::string(folder) + "/" + std::to_string(hash) + ".sty", bytes);
    }
    const std::string directory = make_temp_dir();
    write_file(directory + "/" + name, bytes);
    // The tool runs inside the folder and gets the bare name, which keeps the random folder path
    // out of the dump's title.
    RunResult result = run_stydump_args("'" + name + "'", directory);
    std::filesystem::remove_all(directory);
    return result;
}

}  // namespace sty::fixture

namespace sty::fixture {

// The argument text has to name test.sty itself. Anything the tool writes into the folder is
// removed before the return, and no copy goes to STY_SAVE_FIXTURES.
RunResult run_stydump_args_on(const Bytes& bytes, const std::string& args) {
    const std::string directory = make_temp_dir();
    write_file(directory + "/test.sty", bytes);
    RunResult result = run_stydump_args(args, directory);
    std::filesystem::remove_all(directory);
    return result;
}

}  // namespace sty::fixture
