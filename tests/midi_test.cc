// The MIDI files of --midi: read back by a strict reader of this file's own,
// which holds them to the rules of the format as the manual page states
// them, and compared event by event with what the style file says.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "corpus.h"
#include "fixture.h"
#include "midi/midi.h"
#include "midi/run_file.h"

namespace sty {
namespace {

using fixture::Bytes;

// A MIDI file as read: each track's events at their absolute ticks, one line
// each ("96 on 10 24 64", "0 name U1 Pattern 00"), and every rule it breaks.
struct MidiRead {
    // In file order, so index 0 is the tempo track of an exported file. Each string holds one line
    // per event, "tick text" and a newline; the tests compare these strings whole, so any change
    // to the wording in read_track() or meta() changes their expectations too.
    std::vector<std::string> tracks;
    // In the order they were found. An empty list means the file was accepted. One broken rule can
    // bring others after it, so the tests look at the first entry for the cause.
    std::vector<std::string> faults;
};

// Walks the file once from front to back: read() takes the header, read_track() one chunk, meta()
// and quantity() the pieces of an event. They share the position at_ and the flag ok_, which turns
// false at the first fault and ends the loops. None of this state is reset, so an object reads one
// file once.
class StrictReader {
public:
    // Keeps a reference to the bytes, not a copy: the file has to outlive the reader.
    explicit StrictReader(const Bytes& file) : file_(file) {}

    // Format and division are both checked before anything stops, so a header with two wrong
    // fields reports both. The track loop tests ok_, so after either fault no track is read and
    // the result holds faults but no tracks.
    MidiRead read() {
        // The length is read only when the four letters matched, because || stops at the first
        // true side. Returning here matters: without a proper header the next six bytes would mean
        // nothing as format, count and division.
        if (!expect_text("MThd") || u32() != 6) return fault("no header chunk of 6 bytes");
        const std::uint16_t format = u16();
        const std::uint16_t tracks = u16();
        const std::uint16_t division = u16();
        if (format != 1) fault("format " + std::to_string(format) + ", not 1");
        if (division != 96) fault("division " + std::to_string(division) + ", not 96");
        // Stops at the first faulty track, since at_ then no longer stands reliably at the start
        // of a chunk and the following tracks would be misread.
        for (std::uint16_t t = 0; t < tracks && ok_; ++t) read_track();
        // Looked at only while no fault has been met, because a reader that stopped early
        // naturally has bytes left over. A file that holds more chunks than its header counts ends
        // up here.
        if (ok_ && at_ != file_.size()) fault("bytes behind the last of the header's tracks");
        return result_;
    }

private:
    // Returns a copy of the result so that read() can give up in one statement; the other callers
    // ignore it. It does not leave the caller: code after a call still runs, and an event in
    // progress is finished before a loop sees ok_ and stops.
    MidiRead fault(const std::string& what) {
        result_.faults.push_back(what);
        ok_ = false;
        return result_;
    }

    // True for n bytes that end exactly at the end of the file, and for n of 0 there, which an
    // end-of-track event as the file's last bytes needs: its data length is 0.
    bool has(std::size_t n) const { return at_ + n <= file_.size(); }
    // Past the end it gives 0, clears ok_ and leaves at_ where it is, so at_ never passes the
    // file's size. It adds no text to the faults itself; that is left to the checks of its
    // callers.
    std::uint8_t byte() { return has(1) ? file_[at_++] : (ok_ = false, 0); }
    // Big-endian, as the numbers of a MIDI file are: 00 60 gives 96.
    std::uint16_t u16() {
        // The high byte is read in a statement of its own. In a single expression with two byte()
        // calls the order of the calls would be unspecified, and the halves could come out
        // swapped.
        const std::uint8_t high = byte();
        return static_cast<std::uint16_t>((high << 8) | byte());
    }
    std::uint32_t u32() {
        // Read first for the same reason as in u16(): the operands of | have no fixed order of
        // evaluation.
        const std::uint16_t high = u16();
        return static_cast<std::uint32_t>(high) << 16 | u16();
    }

    // Consumes bytes up to and including the first that differs and does not go back, so a failed
    // match has to be treated as the end of the reading, which both callers do.
    bool expect_text(const char* text) {
        for (const char* c = text; *c != '\0'; ++c) {
            if (byte() != static_cast<std::uint8_t>(*c)) return false;
        }
        return ok_;
    }

    // The shortest form only: a first byte of 0x80 is a needless zero.
    std::uint32_t quantity(const char* what) {
        // Seven bits per byte, the highest bit saying that another byte follows: 81 00 is 1 * 128
        // + 0 = 128. A byte without the high bit ends the number, and a fourth byte that still has
        // it is a fault.
        std::uint32_t value = 0;
        for (int count = 0; count < 4; ++count) {
            const std::uint8_t b = byte();
            // Tested on the first byte alone, since 0x80 further in is a proper digit: 81 80 00 is
            // 16384. The bytes 80 60 would also give 96, but 60 by itself says the same, so the
            // longer form is refused.
            if (count == 0 && b == 0x80) fault(std::string("a ") + what + " with a leading zero byte");
            value = (value << 7) | (b & 0x7Fu);
            if ((b & 0x80) == 0) return value;
        }
        fault(std::string("a ") + what + " longer than four bytes");
        return value;
    }

    // Turns one chunk into its lines of text and checks the rules that need memory across events:
    // notes in balance, offs before ons within a tick, and one end-of-track event in last place.
    // The text is added to the result even after a fault inside the events, but not when the
    // chunk's letters or length are wrong.
    void read_track() {
        if (!expect_text("MTrk")) {
            fault("fewer track chunks than the header counts");
            return;
        }
        const std::uint32_t length = u32();
        // Counted from behind the length field, where at_ now stands. The loop below runs on this
        // mark and not on the end-of-track event, so that events behind that event are noticed.
        const std::size_t end = at_ + length;
        if (end > file_.size()) {
            fault("a track chunk longer than the file");
            return;
        }
        std::ostringstream lines;
        // The sum of the delta times so far. The lines show this absolute tick, which makes them
        // comparable with the measures and positions of the style file.
        std::uint32_t tick = 0;
        // With on_at_tick it remembers whether a note-on has already been read at the present
        // tick. A note-off that comes after one in the same tick breaks the order the reader
        // demands: releases first, so that a key struck again at once is let go before it sounds
        // anew.
        std::uint32_t on_tick = 0;
        bool on_at_tick = false;
        // How many notes are held for a channel and key. Entries stay in the map with the count 0
        // once their note has ended, so the check at the end looks at the counts and not at
        // whether the map is empty.
        std::map<int, int> sounding;
        bool ended = false;
        while (ok_ && at_ < end) {
            // Comes before the next event is read, so it fires whenever bytes remain in the chunk
            // behind the end-of-track event.
            if (ended) fault("an event behind the end-of-track event");
            tick += quantity("delta time");
            // A delta time of 0 keeps the flag, any other clears it. In the sequence on 62 at 0,
            // on 60 at 96, off 62 at 96, the second note-on sets the flag again, and the note-off
            // in the same tick is the fault.
            if (tick != on_tick) on_at_tick = false;
            const std::uint8_t status = byte();
            // Written before the kind of event is known; meta() and the branch for channel events
            // put their text behind it in the same line.
            lines << tick << ' ';
            // A byte below 0x80 in the place of a status means that the event relies on the status
            // before it. The MIDI format allows that, but this reader refuses it: the export is
            // held to writing the status with every event.
            if (status < 0x80) {
                fault("running status at tick " + std::to_string(tick));
            } else if (status == 0xFF) {
                // The result replaces ended, so it is true exactly when the event just read was an
                // end-of-track event.
                ended = meta(lines);
            } else if (status >= 0xF0) {
                fault("a system message");
            } else {
                // Upper half of the status for the kind, lower half for the channel, shown counted
                // from 1: 99 is kind 9, a note-on, on channel 10. Here status lies between 80 and
                // EF, so kind - 8 runs from 0 to 6 and stays inside the seven names.
                const int kind = status >> 4;
                const int channel = (status & 0x0F) + 1;
                const std::uint8_t data1 = data_byte();
                // Program changes (C) and channel pressure (D) carry one data byte, the other
                // channel events two. Reading a second one here would swallow the next delta time
                // and throw off everything behind it.
                const bool two = kind != 0xC && kind != 0xD;
                const std::uint8_t data2 = two ? data_byte() : 0;
                constexpr const char* names[] = {"off", "on", "poly", "cc", "program", "pressure", "bend"};
                char text[40];
                // The shorter format leaves data2 unused, which printf permits for surplus
                // arguments. Data bytes show as two hex digits and the channel in decimal: "on 10
                // 24 6E" is key 36 at velocity 110.
                std::snprintf(text, sizeof text, two ? "%s %d %02X %02X" : "%s %d %02X", names[kind - 8], channel,
                              data1, data2);
                lines << text;
                // Gives each pair of channel and key a number of its own, as a valid data byte is
                // below 128: channel 10, key 36 is 1316.
                const int key = channel * 128 + data1;
                if (kind == 0x9) {
                    // By MIDI convention such an event means a note-off. The export is expected to
                    // write real note-offs, so this spelling counts as a fault rather than as a
                    // release.
                    if (data2 == 0) fault("a note-on of velocity 0");
                    // The count is tested as it was before the increment: a second note-on of a
                    // held key finds 1 and is refused, so a key of a channel sounds at most once
                    // at a time.
                    if (sounding[key]++ > 0) fault("a note-on of a key still sounding at tick " + std::to_string(tick));
                    on_tick = tick;
                    on_at_tick = true;
                } else if (kind == 0x8) {
                    if (on_at_tick) fault("a note-off behind a note-on at tick " + std::to_string(tick));
                    // Again the value before the step counts: a note-off needs at least one held
                    // note, so 0 is a fault.
                    if (sounding[key]-- <= 0) fault("a note-off of a silent key at tick " + std::to_string(tick));
                }
            }
            lines << '\n';
        }
        // An event may begin inside the chunk and run past its end; at_ then lies beyond the mark.
        // After an earlier fault the loop stops short of the mark, and this line and the ones
        // below add further entries behind the first.
        if (at_ != end) fault("an event across the end of its track chunk");
        if (!ended) fault("a track without an end-of-track event");
        for (const auto& [key, count] : sounding) {
            if (count != 0) fault("a note that never ends");
        }
        result_.tracks.push_back(lines.str());
    }

    // The high bit is reserved for status bytes, so a data byte that has it means a value out of
    // range or a position that has slipped.
    std::uint8_t data_byte() {
        const std::uint8_t b = byte();
        if (b >= 0x80) fault("a data byte of 128 or more");
        return b;
    }

    // True for the end-of-track event.
    bool meta(std::ostringstream& lines) {
        const std::uint8_t type = byte();
        // The length has the same form as a delta time and is held to the same shortest spelling.
        const std::uint32_t length = quantity("meta length");
        // Guards the copy of the data below against reading past the file. It measures against the
        // file and not the chunk; data that crosses the chunk's end is noticed by read_track()
        // when it compares at_ with the end.
        if (!has(length)) {
            fault("a meta event longer than the file");
            return false;
        }
        const std::string data(file_.begin() + static_cast<std::ptrdiff_t>(at_),
                               file_.begin() + static_cast<std::ptrdiff_t>(at_ + length));
        at_ += length;
        // Goes through an unsigned byte first, because char may be signed: A1 would otherwise
        // widen to a negative number and spoil the shifts below.
        const auto u = [&data](std::size_t i) { return static_cast<unsigned>(static_cast<std::uint8_t>(data[i])); };
        switch (type) {
            case 0x01: lines << "text " << data; return false;
            case 0x03: lines << "name " << data; return false;
            case 0x06: lines << "marker " << data; return false;
            // Microseconds per quarter note in three bytes, the highest first: 07 A1 20 is 500000,
            // which is 120 beats per minute. With another length the line shows 0, so that no byte
            // outside the data is touched.
            case 0x51:
                if (length != 3) fault("a tempo of " + std::to_string(length) + " bytes");
                lines << "tempo " << (length == 3 ? (u(0) << 16 | u(1) << 8 | u(2)) : 0);
                return false;
            case 0x58:
                if (length != 4) fault("a time signature of " + std::to_string(length) + " bytes");
                // The second byte is a power of two: 2 stands for 4 and 3 for 8. The last two
                // numbers are the MIDI clocks per click, at 24 to a quarter note, and the 32nd
                // notes in a quarter: 6/8 with a click per dotted quarter reads "sig 6/8 36 8".
                if (length == 4) lines << "sig " << u(0) << '/' << (1u << u(1)) << ' ' << u(2) << ' ' << u(3);
                return false;
            case 0x2F:
                if (length != 0) fault("an end-of-track event with data");
                lines << "end";
                return true;
            default:
                // A type the reader has no words for still leaves a line with its number in
                // decimal, so that a comparison of the whole track shows it.
                lines << "meta " << static_cast<int>(type);
                return false;
        }
    }

    const Bytes& file_;
    std::size_t at_ = 0;
    // Turns false at the first fault, or at a read past the end, and is never set back.
    bool ok_ = true;
    MidiRead result_;
};

// The reader is a temporary that lives until the end of this statement, and the result is returned
// by value, so nothing refers to the bytes afterwards.
MidiRead read_midi(const Bytes& file) {
    return StrictReader(file).read();
}

// Makes a new folder with a unique name and leaves its removal to the caller. mkdtemp writes over
// the six X in place, which is why it is given the string's own buffer. Without a folder no test
// could go on, so a failure ends the whole process.
std::string make_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "stydump-midi-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

// What --midi made of a file, run in this process.
struct Export {
    // What export_midi returned; the tests check it separately from the losses listed, since an
    // export that lists losses may still have been written.
    bool written = false;
    std::string names;  // standard output
    std::string listed;  // standard error
    std::map<std::string, Bytes> files;  // the MIDI files
    std::string list;  // t.midi-files.json
};

// The folder STY_SAVE_FIXTURES names collects the files of the cases, for
// the check that reads their exported files with other software.
void keep_for_other_readers(const Bytes& file, int number) {
    // Without the variable nothing is saved. The number becomes part of the file name, so the
    // callers use ranges that do not meet: from 1, 100, and from 201.
    if (const char* folder = std::getenv("STY_SAVE_FIXTURES")) {
        fixture::write_file(std::string(folder) + "/midi-case-" + std::to_string(number) + ".sty", file);
    }
}

// Runs one export into a folder of its own and gathers everything it left into memory, so the
// folder is gone by the time the tests look. The input is always called t.sty, which is why the
// expected names begin with "t-".
Export export_file(const Bytes& file) {
    const std::string folder = make_folder();
    std::FILE* in = std::tmpfile();
    std::fwrite(file.data(), 1, file.size(), in);
    char* out_text = nullptr;
    char* err_text = nullptr;
    std::size_t out_size = 0;
    std::size_t err_size = 0;
    // Output and error go to growing buffers in memory. The pointers and sizes are certain only
    // once the streams are flushed or closed, so both are closed before the texts are copied, and
    // the buffers are then the caller's to free.
    std::FILE* out = open_memstream(&out_text, &out_size);
    std::FILE* err = open_memstream(&err_text, &err_size);
    Export result;
    result.written = export_midi(in, "t.sty", (folder + "/out").c_str(), out, err);
    std::fclose(out);
    std::fclose(err);
    std::fclose(in);
    result.names.assign(out_text, out_size);
    result.listed.assign(err_text, err_size);
    std::free(out_text);
    std::free(err_text);
    // With an error_code the iterator does not throw when the export made no folder: the loop has
    // nothing to visit, and files and list stay empty for the test to judge.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/out", error)) {
        const std::string text = fixture::read_file(entry.path().string());
        // The list is kept apart so that files holds MIDI files alone, and tests can feed each
        // entry to the reader and count them.
        if (entry.path().filename() == "t.midi-files.json") {
            result.list = text;
            continue;
        }
        result.files[entry.path().filename().string()] = Bytes(text.begin(), text.end());
    }
    std::filesystem::remove_all(folder);
    return result;
}

// The codes of the listings, in their order.
std::string codes_of(const std::string& listed) {
    std::istringstream lines(listed);
    std::string codes;
    for (std::string line; std::getline(lines, line);) {
        // Finds the code by the offset before it. In "t.sty: 0x04C4: midi-duration: 4000 notes"
        // the inner find gives 5, the search for the next ": " starts at 7, on the offset, and
        // finds 13, so the code begins at 15 and runs up to the following ": ".
        const std::size_t code = line.find(": ", line.find(": 0x") + 2) + 2;
        // Appended piece by piece: g++ -O3 takes a text added before a
        // temporary for an overlapping copy.
        if (!codes.empty()) codes += ' ';
        codes.append(line, code, line.find(": ", code) - code);
    }
    return codes;
}

// Signature codes as the style file stores them; the expected tracks show what they turn into. At
// 96 ticks to a quarter a measure lasts 384 ticks in 4/4 and 288 in both 3/4 and 6/8, the figures
// from which the expected ticks below are built.
constexpr std::uint8_t four_four = 19;
constexpr std::uint8_t three_four = 18;
constexpr std::uint8_t six_eight = 37;
// Runs are numbered in one row: the chord sequences first, then the patterns from here on, so word
// 216 + 7 is Pattern 07. Below it, six parts follow each other for every chord variation: DRUM,
// PERC, BASS, ACC1, ACC2, ACC3. Word 2 is Var1 CV1 BASS, 7 is Var1 CV2 PERC, and 152 = 25 * 6 + 2
// is the BASS of Intro1 CV2.
constexpr std::size_t first_pattern_word = 216;

// A block in 4/4 at 120 beats per minute, every pattern in 4/4.
Bytes plain_block() {
    Bytes block = fixture::empty_block();
    // Stored as 90, the tempo comes out as 120 beats per minute, the 500000 microseconds that the
    // test of element files expects.
    fixture::put_u8(block, 11, 90);
    fixture::put_u8(block, 12, four_four);
    for (int p = 0; p < 100; ++p) fixture::set_pattern_param(block, p, four_four, 4);
    return block;
}

// Builds a file with a single style, U1, in which one run has content and the runs before it are
// empty. A chord sequence then gives an element file and a part file, a pattern just one file.
Bytes one_run_file(Bytes block, std::size_t word, const Bytes& run) {
    std::vector<Bytes> runs(word + 1);
    runs[word] = run;
    return fixture::style_file({{"One", {0, 0, 0}, 0, fixture::style_data(std::move(block), runs)}});
}

Bytes note(std::uint16_t position, std::uint8_t key, std::uint8_t velocity, std::uint16_t duration) {
    return fixture::note_event(position, key, velocity, duration);
}

// A run that ends as a run read back from a MIDI file ends, with END
// TRACK 0: the export lists the end of any other (midi-end-track).
Bytes ended(std::vector<Bytes> list) {
    // The list is taken by value, so the END TRACK is added to a copy and the caller's events stay
    // as they were.
    list.push_back(fixture::end_track_event(0));
    return fixture::events(list);
}

// Measures count from 0 here, while the messages count from 1. The marker carries no pattern
// number (-1), and only that of measure 0 has the start flag. Those of later measures are
// therefore flag-less and may be listed as midi-plain-measure, which many expectations below
// include.
Bytes marker(std::uint16_t measure, std::uint8_t tact) {
    return fixture::measure_event(measure, tact, -1, measure == 0);
}

// The kind of an event stands in the upper half of its second byte, hence the steps of 0x10. The
// case with the raw bytes 00 42 07 64 is a controller event whose lower half holds bits that mean
// nothing.
constexpr std::uint8_t pitch = 0x10;
constexpr std::uint8_t aftertouch = 0x20;
constexpr std::uint8_t program = 0x30;
constexpr std::uint8_t controller = 0x40;
constexpr std::uint8_t poly = 0x50;

TEST(MidiReader, FindsEveryBrokenRule) {
    // A file the reader accepts, then one fault each.
    const auto file = [](std::uint16_t count, const std::vector<Bytes>& bodies) {
        // Writes format 1, the given count and the division 96. The count is independent of the
        // number of bodies, so that a header can promise a track that is not there. Count and
        // chunk lengths are written as a single low byte, enough for these short bodies.
        Bytes bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, static_cast<std::uint8_t>(count), 0, 96};
        for (const Bytes& body : bodies) {
            fixture::append(bytes, {'M', 'T', 'r', 'k', 0, 0, 0, static_cast<std::uint8_t>(body.size())});
            fixture::append(bytes, body);
        }
        return bytes;
    };
    const Bytes end = {0x00, 0xFF, 0x2F, 0x00};
    // Delta 0, then a note-on of key 60 on channel 1. The cases that leave out its note-off rely
    // on the reader to notice the held note.
    const Bytes note_on = {0x00, 0x90, 60, 100};
    const struct {
        const char* what;
        Bytes file;
        // Part of the text expected in the first fault, or null for the file that has to be
        // accepted. That one proves the others fail for their own fault and not for something in
        // the shared frame.
        const char* fault;
    } cases[] = {
        {"a sound file", file(1, {fixture::events({note_on, {0x60, 0x80, 60, 64}, end})}), nullptr},
        {"running status", file(1, {fixture::events({note_on, {0x60, 60, 0}, end})}), "running status"},
        {"a long delta", file(1, {fixture::events({note_on, {0x80, 0x60, 0x80, 60, 64}, end})}), "leading zero"},
        {"no end", file(1, {note_on}), "without an end-of-track"},
        {"an event behind the end", file(1, {fixture::events({end, note_on})}), "behind the end-of-track"},
        {"a track short", file(2, {fixture::events({note_on, {0x60, 0x80, 60, 64}, end})}), "fewer track chunks"},
        {"an unended note", file(1, {fixture::events({note_on, end})}), "never ends"},
        {"an off behind an on", file(1, {fixture::events({{0x00, 0x90, 62, 100}, {0x60, 0x90, 60, 100},
                                                          {0x00, 0x80, 62, 64}, {0x00, 0x80, 60, 64}, end})}),
         "behind a note-on"},
    };
    for (const auto& c : cases) {
        const MidiRead read = read_midi(c.file);
        if (c.fault == nullptr) {
            // The message behind << is evaluated only when the check fails, so front() is never
            // called on an empty list here. The same pattern is used with the other checks of
            // faults in these tests.
            EXPECT_TRUE(read.faults.empty()) << c.what << ": " << read.faults.front();
            continue;
        }
        ASSERT_FALSE(read.faults.empty()) << c.what;
        // The first fault is the one meant: after running status, for instance, the reader also
        // reports the chunk not read to its end, the absent end-of-track event and the note left
        // sounding.
        EXPECT_NE(read.faults.front().find(c.fault), std::string::npos) << c.what << ": " << read.faults.front();
    }
}

// Checks what holds for any export rather than exact events: each file passes the strict reader,
// has a plausible number of tracks and a tempo track that opens with name and tempo, and the
// printed names agree with the folder.
TEST(MidiExport, EveryFileOfTheCorpusKeepsTheRules) {
    std::size_t files = 0;
    for (const auto& [name, bytes] : fixture::generated_corpus()) {
        const Export result = export_file(bytes);
        std::string names;
        for (const auto& [file, midi] : result.files) {
            const MidiRead read = read_midi(midi);
            ASSERT_TRUE(read.faults.empty()) << name << " " << file << ": " << read.faults.front();
            // A tempo track, then one track for each part.
            ASSERT_GE(read.tracks.size(), 2u) << name << " " << file;
            // At most seven: the tempo track and the six parts of a chord variation. Part and
            // pattern files have two.
            ASSERT_LE(read.tracks.size(), 7u) << name << " " << file;
            // rfind with the position 0 can match at the very start only, so this asks whether the
            // track begins with its name. The line break in the next search does the same for a
            // line in the middle.
            EXPECT_EQ(read.tracks[0].rfind("0 name ", 0), 0u) << name << " " << file;
            EXPECT_NE(read.tracks[0].find("\n0 tempo "), std::string::npos) << name << " " << file;
            ++files;
        }
        // Every name printed is a file written, and nothing else is; the
        // list of them comes last.
        std::istringstream lines(result.names);
        std::size_t printed = 0;
        std::string line;
        // The count is tested before a line is read. The other way round, the loop would consume
        // the line of the list, which the check after it needs.
        for (; printed < result.files.size() && std::getline(lines, line); ++printed) {
            EXPECT_EQ(result.files.count(line), 1u) << line;
        }
        EXPECT_EQ(printed, result.files.size()) << name;
        EXPECT_TRUE(std::getline(lines, line) && line == "t.midi-files.json") << name;
        EXPECT_FALSE(std::getline(lines, line)) << name;
    }
    // Keeps the test from passing on an empty or shrunken corpus, in which the loops above would
    // hardly check anything.
    EXPECT_GT(files, 1000u);
}

TEST(MidiExport, TheDemoPlaysEachChordVariationWholeInOneFile) {
    const Export result = export_file(fixture::demo_file());
    ASSERT_TRUE(result.written);
    // The tied notes cut at the bar line, the patterns' flag-less markers
    // and their END TRACK 4, and the 3/4 chord sequences' events past their
    // first measure, which no marker counts.
    EXPECT_EQ(codes_of(result.listed),
              "midi-note-end midi-note-end midi-note-end midi-note-end midi-plain-measure midi-end-track "
              "midi-plain-measure midi-end-track midi-plain-measure midi-end-track midi-position midi-position "
              "midi-plain-measure midi-end-track");
    // The order is that of writing: for each chord variation the file with its parts together,
    // then one per part, then the style's patterns, and the list at the very end. Parts and
    // variations without a file do not appear.
    EXPECT_EQ(result.names,
              "t-U01-Var1-CV1.mid\nt-U01-Var1-CV1-DRUM.mid\nt-U01-Var1-CV1-BASS.mid\nt-U01-Var1-CV1-ACC1.mid\n"
              "t-U01-Var1-CV2.mid\nt-U01-Var1-CV2-DRUM.mid\nt-U01-Var1-CV2-BASS.mid\nt-U01-Intro1-CV2.mid\n"
              "t-U01-Intro1-CV2-DRUM.mid\nt-U01-pattern-00.mid\nt-U01-pattern-01.mid\nt-U01-pattern-04.mid\n"
              "t-U02-Var1-CV1.mid\nt-U02-Var1-CV1-ACC2.mid\nt-U02-Var1-CV1-ACC3.mid\nt-U02-Var2-CV1.mid\n"
              "t-U02-Var2-CV1-BASS.mid\nt-U02-pattern-00.mid\nt.midi-files.json\n");
    // Var1 CV1 at 76 beats per minute: the tempo track, then drums, bass
    // and chords on their channels with their mix, from tick 0 to the bar
    // line; the tied crash and the tied bass note end there.
    const MidiRead element = read_midi(result.files.at("t-U01-Var1-CV1.mid"));
    ASSERT_TRUE(element.faults.empty()) << element.faults.front();
    ASSERT_EQ(element.tracks.size(), 4u);
    // The tempo is 60000000 / 76 = 789473.7 microseconds to a quarter, rounded to 789474. The
    // track ends at 384, one measure of 4/4, even though its last event lies at 0.
    EXPECT_EQ(element.tracks[0],
              "0 name PopBallad\n0 text t.sty: U1 Var1 CV1\n0 tempo 789474\n0 sig 4/4 24 8\n384 end\n");
    // The mix comes before the notes: volume 110 is controller 07 with 6E, the centre is
    // controller 0A with 40. Where a note-off and a note-on share a tick, as at 240, the off
    // stands first, as the reader demands.
    EXPECT_EQ(element.tracks[1],
              "0 name DRUM Dr1\n0 text DRUM: instr=Dr1  volume=110 PAN=CNT\n0 cc 10 07 6E\n0 cc 10 0A 40\n"
              "0 on 10 24 6E\n0 on 10 31 60\n0 on 10 2A 50\n24 off 10 2A 40\n48 off 10 24 40\n48 on 10 2A 40\n"
              "72 off 10 2A 40\n96 on 10 26 64\n96 on 10 2A 50\n120 off 10 2A 40\n144 off 10 26 40\n"
              "144 on 10 2A 40\n168 off 10 2A 40\n192 on 10 24 68\n240 off 10 24 40\n240 on 10 24 5A\n"
              "288 off 10 24 40\n288 on 10 26 6E\n336 off 10 26 40\n336 on 10 2E 46\n360 off 10 2E 40\n"
              "384 off 10 31 40\n384 end\n");
    // Compares the head of the track up to its first PROG text; the next check looks for the end
    // of it, where the tied bass note is released at the bar line.
    EXPECT_EQ(element.tracks[2].substr(0, element.tracks[2].find("0 text PROG")),
              "0 name BASS A52\n0 text BASS: instr=A52  volume=105 PAN=CNT\n0 cc 3 07 69\n0 cc 3 0A 40\n");
    EXPECT_NE(element.tracks[2].find("\n288 on 3 24 4C\n380 bend 3 00 40\n384 off 3 24 40\n384 end\n"),
              std::string::npos)
        << element.tracks[2];
    // The expected pans fit 64 and 4.2 for each step, rounded: L07 is 64 - 29.4 = 34.6, so 35,
    // written 23. L15 thus becomes 1 and R15 becomes 127.
    EXPECT_EQ(element.tracks[3].substr(0, element.tracks[3].find("0 cc 4 40")),
              "0 name ACC1 B21\n0 text ACC1: instr=B21  volume=096 PAN=L07\n0 cc 4 07 60\n0 cc 4 0A 23\n");
    // The part's own file: the same track behind a tempo track of its own.
    const MidiRead drum = read_midi(result.files.at("t-U01-Var1-CV1-DRUM.mid"));
    ASSERT_EQ(drum.tracks.size(), 2u);
    EXPECT_EQ(drum.tracks[0],
              "0 name PopBallad\n0 text t.sty: U1 Var1 CV1 DRUM\n0 tempo 789474\n0 sig 4/4 24 8\n384 end\n");
    // The part's track is the same text in both files, so this one comparison covers its events in
    // its own file.
    EXPECT_EQ(drum.tracks[1], element.tracks[1]);
    // Patterns: four measures each in the pattern's signature, a click per
    // dotted quarter in 6/8, and the markers' pattern numbers and flags.
    const struct {
        const char* file;
        const char* first_track;
    } patterns[] = {
        {"t-U01-pattern-00.mid",
         "0 name PopBallad\n0 text t.sty: U1 Pattern 00\n0 tempo 789474\n0 sig 4/4 24 8\n"
         "0 marker PATTERN 00 (start)\n1152 marker PATTERN 00\n1536 end\n"},
        {"t-U01-pattern-04.mid",
         "0 name PopBallad\n0 text t.sty: U1 Pattern 04\n0 tempo 789474\n0 sig 6/8 36 8\n"
         "0 marker PATTERN 04 (start)\n864 marker PATTERN 04\n1152 end\n"},
        {"t-U02-pattern-00.mid",
         "0 name JazzWaltz\n0 text t.sty: U2 Pattern 00\n0 tempo 394737\n0 sig 3/4 24 8\n"
         "0 marker PATTERN 00 (start)\n864 marker PATTERN 00\n1152 end\n"},
    };
    // The ticks follow from the signature: the fourth measure of a 4/4 pattern starts at 3 * 384 =
    // 1152 and ends at 1536, that of a 6/8 or 3/4 pattern starts at 3 * 288 = 864 and ends at
    // 1152.
    for (const auto& p : patterns) {
        const MidiRead read = read_midi(result.files.at(p.file));
        EXPECT_EQ(read.tracks[0], p.first_track) << p.file;
    }
}

// A track without its first line (its name), or without its first three
// (the tempo track's name, its text and its tempo).
std::string behind_lines(const std::string& track, int count) {
    std::size_t at = 0;
    for (int i = 0; i < count && at != std::string::npos; ++i) at = track.find('\n', at) + 1;
    return track.substr(at);
}

// One run per case, with the tempo track, the part's track and the listed codes given in full. A
// tick is the start of the measure in force plus the event's position: in 6/8, position 10 in
// measure 2 is 2 * 288 + 10 = 586, and the track ends at 3 * 288 = 864, the end of the last
// measure reached.
TEST(MidiExport, EventsLieWhereTheirMeasuresAndPositionsPutThem) {
    Bytes six_eight_block = plain_block();
    fixture::set_pattern_param(six_eight_block, 0, six_eight, 4);
    Bytes unknown_block = plain_block();
    // Code 0 stands for no signature here, so the case that uses this block expects midi-tact for
    // the pattern's own code, and once more for the marker with code 5.
    fixture::set_pattern_param(unknown_block, 0, 0, 4);
    Bytes sounds = plain_block();
    // The DRUM part keeps the zeros of the block, which read back as sound A11, volume 0 and pan
    // L15. The signature 3/4 of the block holds for the chord sequences, whose single measure then
    // ends at 288.
    fixture::put_u8(sounds, 11, 0);
    fixture::put_u8(sounds, 12, three_four);
    // The arguments are the part's index, its sound word, volume and pan. The pan byte has its
    // centre at 15: 12 is L03 and goes out as 51, written 33, while 0 and 30 are the two ends, L15
    // and R15.
    fixture::set_track_sound(sounds, 1, 0x0200, 70, 12);
    fixture::set_track_sound(sounds, 2, 0x0021, 100, 15);
    Bytes no_mix = plain_block();
    // Volumes and pans at and beyond the edge of what a controller can carry: 127 is still sent
    // and 200 is not, 30 is the last pan with a place, and 31 and 255, shown as PRG and OFF, have
    // none, so no controller 0A is written.
    fixture::set_track_sound(no_mix, 2, 0x0021, 200, 31);
    fixture::set_track_sound(no_mix, 3, 0x0021, 127, 255);
    fixture::set_track_sound(no_mix, 4, 0x0021, 0, 32);
    fixture::set_track_sound(no_mix, 5, 0x0021, 64, 30);
    const struct {
        const char* what;
        Bytes block;
        std::size_t word;
        // The run as raw events in file order, which need not be the order of time. With two
        // changes of signature the starts add up: 384 for 4/4, then 288 for 3/4, put measure 2 at
        // 672, and position 5 in it at 677.
        Bytes run;
        const char* file;
        // The clicks follow from 24 clocks to a quarter: the dotted half of 6/4 is 72, the dotted
        // quarter of 6/8 is 36, the dotted eighth of 6/16 is 18 and the eighth of 3/8 is 12.
        const char* conductor;  // behind the tempo track's name, text and tempo
        // Shows how values are adapted: velocity 0 is written as 1, since a note-on of 0 would be
        // a release, and a length of 0 lasts 1 tick. A bend byte of 200 is split into seven-bit
        // halves, 200 = 1 * 128 + 72, and reads "48 01".
        const char* track;      // behind the track's name
        // The codes of the losses in the order they are listed, one line for each kind in a run,
        // or an empty text for none. A code comes once here even where several events of the run
        // lose something in the same way.
        const char* codes;
    } cases[] = {
        {"measures no marker starts last as the signature says", six_eight_block, first_pattern_word,
         fixture::events({marker(0, six_eight), note(0, 60, 100, 24), marker(2, six_eight), note(10, 62, 100, 0)}),
         "t-U01-pattern-00.mid", "0 sig 6/8 36 8\n0 marker (start)\n864 end\n",
         "0 on 1 3C 64\n24 off 1 3C 40\n586 on 1 3E 64\n587 off 1 3E 40\n864 end\n", "midi-duration midi-end-track"},
        {"a marker changes the signature from its measure on", plain_block(), first_pattern_word + 7,
         fixture::events({marker(0, four_four), marker(1, three_four), marker(2, four_four), note(5, 64, 64, 96)}),
         "t-U01-pattern-07.mid", "0 sig 4/4 24 8\n0 marker (start)\n384 sig 3/4 24 8\n672 sig 4/4 24 8\n1056 end\n",
         "677 on 1 40 40\n773 off 1 40 40\n1056 end\n", "midi-plain-measure midi-end-track"},
        {"a click per beat: a dotted half in 6/4 and 9/4, a dotted eighth in 6/16, an eighth in 3/8",
         plain_block(), first_pattern_word,
         fixture::events({marker(0, 21), marker(1, 24), marker(2, 53), marker(3, 34)}), "t-U01-pattern-00.mid",
         "0 sig 6/4 72 8\n0 marker (start)\n576 sig 9/4 72 8\n1440 sig 6/16 18 8\n1584 sig 3/8 12 8\n1728 end\n",
         "1728 end\n", "midi-plain-measure midi-end-track"},
        {"the first marker gives measure 0 its signature", plain_block(), first_pattern_word,
         fixture::events({marker(0, three_four)}), "t-U01-pattern-00.mid", "0 sig 3/4 24 8\n0 marker (start)\n288 end\n",
         "288 end\n", "midi-end-track"},
        {"markers show their pattern and start flag", plain_block(), first_pattern_word,
         fixture::events({fixture::measure_event(0, four_four, 7, false), fixture::measure_event(1, four_four, 7, true),
                          fixture::measure_event(2, four_four, -1, true), fixture::measure_event(3, four_four, -1, false)}),
         "t-U01-pattern-00.mid",
         "0 sig 4/4 24 8\n0 marker PATTERN 07\n384 marker PATTERN 07 (start)\n768 marker (start)\n1536 end\n",
         "1536 end\n", "midi-end-track midi-plain-measure"},
        {"a marker that does not move forward starts nothing", plain_block(), first_pattern_word,
         fixture::events({marker(0, four_four), marker(0, three_four), marker(2, four_four), marker(1, three_four),
                          note(5, 60, 100, 10)}),
         "t-U01-pattern-00.mid", "0 sig 4/4 24 8\n0 marker (start)\n1152 end\n",
         "773 on 1 3C 64\n783 off 1 3C 40\n1152 end\n", "midi-measure midi-measure midi-end-track"},
        {"a code with no signature keeps the one in force", unknown_block, first_pattern_word,
         fixture::events({marker(1, 5), marker(2, three_four), note(0, 60, 100, 10)}), "t-U01-pattern-00.mid",
         "0 sig 4/4 24 8\n768 sig 3/4 24 8\n1056 end\n", "768 on 1 3C 64\n778 off 1 3C 40\n1056 end\n",
         "midi-tact midi-plain-measure midi-tact midi-end-track"},
        {"notes: velocity 0, overlaps, doubles, file order", plain_block(), first_pattern_word,
         fixture::events({note(0, 60, 0, 96), note(48, 60, 100, 96), note(200, 64, 80, 10), note(200, 64, 90, 20),
                          note(300, 67, 80, 10), note(310, 69, 80, 10), note(350, 71, 80, 10), note(340, 72, 80, 10)}),
         "t-U01-pattern-00.mid", "0 sig 4/4 24 8\n384 end\n",
         "0 on 1 3C 01\n48 off 1 3C 40\n48 on 1 3C 64\n144 off 1 3C 40\n200 on 1 40 50\n210 off 1 40 40\n"
         "300 on 1 43 50\n310 off 1 43 40\n310 on 1 45 50\n320 off 1 45 40\n340 on 1 48 50\n350 off 1 48 40\n"
         "350 on 1 47 50\n360 off 1 47 40\n384 end\n",
         "midi-note-cut midi-note midi-end-track midi-order"},
        {"ties in the last bar end at its bar line", plain_block(), first_pattern_word,
         fixture::events({note(0, 49, 96, 510), note(288, 50, 96, 254), note(200, 51, 96, 200)}),
         "t-U01-pattern-00.mid", "0 sig 4/4 24 8\n384 end\n",
         "0 on 1 31 60\n200 on 1 33 60\n288 on 1 32 60\n384 off 1 31 40\n384 off 1 32 40\n384 off 1 33 40\n"
         "384 end\n",
         "midi-note-end midi-end-track midi-order"},
        {"a last note on a bar line plays its bar", plain_block(), first_pattern_word,
         fixture::events({note(0, 60, 100, 96), note(384, 62, 100, 96)}), "t-U01-pattern-00.mid",
         "0 sig 4/4 24 8\n768 end\n", "0 on 1 3C 64\n96 off 1 3C 40\n384 on 1 3E 64\n480 off 1 3E 40\n768 end\n",
         "midi-end-track midi-position"},
        {"values inside MIDI's range and outside it", plain_block(), first_pattern_word,
         fixture::events({fixture::kind_event(pitch, 0, 127, 127), fixture::kind_event(pitch, 1, 0, 128),
                          fixture::kind_event(pitch, 2, 200, 0), fixture::kind_event(controller, 3, 7, 100),
                          fixture::kind_event(controller, 4, 128, 1), fixture::kind_event(controller, 5, 1, 200),
                          fixture::kind_event(aftertouch, 6, 40, 0), fixture::kind_event(aftertouch, 7, 128, 0),
                          fixture::kind_event(poly, 8, 60, 16), fixture::kind_event(poly, 9, 60, 128),
                          fixture::kind_event(program, 10, 0x21, 0), fixture::end_track_event(4),
                          {0x00, 0x05, 0x01, 0x02}}),
         "t-U01-pattern-00.mid", "0 sig 4/4 24 8\n384 end\n",
         "0 bend 1 7F 7F\n2 bend 1 48 01\n3 cc 1 07 64\n6 pressure 1 28\n8 poly 1 3C 10\n10 text PROG A52\n384 end\n",
         "midi-value midi-bits midi-value midi-value midi-value midi-value midi-end-track midi-other"},
        {"the drum part on channel 10 with its sound and mix", sounds, 0, fixture::events({note(0, 36, 100, 24)}),
         "t-U01-Var1-CV1-DRUM.mid", "0 sig 3/4 24 8\n288 end\n",
         "0 text DRUM: instr=A11  volume=000 PAN=L15\n0 cc 10 07 00\n0 cc 10 0A 01\n0 on 10 24 64\n24 off 10 24 40\n"
         "288 end\n",
         "midi-end-track"},
        {"a part that plays a drum kit on channel 10", sounds, 7, fixture::events({note(0, 36, 100, 24)}),
         "t-U01-Var1-CV2-PERC.mid", "0 sig 3/4 24 8\n288 end\n",
         "0 text PERC: instr=Dr1  volume=070 PAN=L03\n0 cc 10 07 46\n0 cc 10 0A 33\n0 on 10 24 64\n24 off 10 24 40\n"
         "288 end\n",
         "midi-end-track"},
        {"the bass part on channel 3", sounds, 152, fixture::events({note(0, 36, 100, 24)}),
         "t-U01-Intro1-CV2-BASS.mid", "0 sig 3/4 24 8\n288 end\n",
         "0 text BASS: instr=A52  volume=100 PAN=CNT\n0 cc 3 07 64\n0 cc 3 0A 40\n0 on 3 24 64\n24 off 3 24 40\n"
         "288 end\n",
         "midi-end-track"},
        {"a volume above 127 and a pan with no position are left out", no_mix, 2,
         fixture::events({note(0, 36, 100, 24)}), "t-U01-Var1-CV1-BASS.mid", "0 sig 4/4 24 8\n384 end\n",
         "0 text BASS: instr=A52  volume=200 PAN=PRG\n0 on 3 24 64\n24 off 3 24 40\n384 end\n",
         "midi-volume midi-pan midi-end-track"},
        {"OFF and R17 have no position; R15 is the rightmost", no_mix, 3, fixture::events({note(0, 36, 100, 24)}),
         "t-U01-Var1-CV1-ACC1.mid", "0 sig 4/4 24 8\n384 end\n",
         "0 text ACC1: instr=A52  volume=127 PAN=OFF\n0 cc 4 07 7F\n0 on 4 24 64\n24 off 4 24 40\n384 end\n",
         "midi-pan midi-end-track"},
        {"R15 is the rightmost pan", no_mix, 5, fixture::events({note(0, 36, 100, 24)}), "t-U01-Var1-CV1-ACC3.mid",
         "0 sig 4/4 24 8\n384 end\n",
         "0 text ACC3: instr=A52  volume=064 PAN=R15\n0 cc 6 07 40\n0 cc 6 0A 7F\n0 on 6 24 64\n24 off 6 24 40\n"
         "384 end\n",
         "midi-end-track"},
        {"bytes for no whole event", plain_block(), first_pattern_word,
         fixture::events({note(0, 60, 100, 10), {0x01, 0x02}}), "t-U01-pattern-00.mid",
         "0 sig 4/4 24 8\n384 end\n", "0 on 1 3C 64\n10 off 1 3C 40\n384 end\n", "midi-end-track midi-tail"},
    };
    int number = 0;
    for (const auto& c : cases) {
        const Bytes file_bytes = one_run_file(c.block, c.word, c.run);
        keep_for_other_readers(file_bytes, ++number);
        const Export result = export_file(file_bytes);
        ASSERT_TRUE(result.written) << c.what;
        // Compares from the checked file's name to the end of the output: it has to be the last
        // file written, with the list right behind it. A chord sequence's element file comes
        // earlier and is passed over by the search.
        EXPECT_EQ(result.names.substr(result.names.find(c.file)), std::string(c.file) + "\nt.midi-files.json\n")
            << c.what;
        EXPECT_EQ(codes_of(result.listed), c.codes) << c.what << "\n" << result.listed;
        const auto file = result.files.find(c.file);
        ASSERT_NE(file, result.files.end()) << c.what;
        const MidiRead read = read_midi(file->second);
        ASSERT_TRUE(read.faults.empty()) << c.what << ": " << read.faults.front();
        // Part files and pattern files hold the tempo track and one more; the element files with
        // several parts have tests of their own.
        ASSERT_EQ(read.tracks.size(), 2u) << c.what;
        // Name, text and tempo are cut off because they are the same kind of lines in every case;
        // what remains begins with the signature, the first line that a case can change.
        EXPECT_EQ(behind_lines(read.tracks[0], 3), c.conductor) << c.what;
        EXPECT_EQ(behind_lines(read.tracks[1], 1), c.track) << c.what;
    }
}

// What a run's file loses of it: a pattern in 4/4 with one kind of loss
// each, listed with exactly its code, and the same list from run_losses,
// which the MIDI import asks. A run whose file gives it back lists none.
TEST(MidiExport, EveryLossIsListedWithItsCode) {
    // A controller on the second beat, at 96, used in the first case, where nothing may be listed.
    const Bytes control = fixture::kind_event(controller, 96, 7, 100);
    const struct {
        const char* what;
        Bytes run;
        const char* codes;
    } cases[] = {
        {"notes, a controller, a PROG and a flagged marker", 
         ended({marker(0, four_four), note(0, 60, 100, 96), control, fixture::kind_event(program, 192, 0x21, 0)}), ""},
        {"flag-less markers of measures that hold events, past the first",
         ended({marker(0, four_four), note(0, 60, 100, 96), fixture::measure_event(1, four_four, -1, false),
                note(0, 62, 100, 96)}),
         ""},
        {"a length of 0", ended({note(0, 60, 100, 0)}), "midi-duration"},
        {"a note cut by the next of its pitch", ended({note(0, 60, 100, 96), note(48, 60, 100, 10)}), "midi-note-cut"},
        {"a tie past the last bar line", ended({note(288, 60, 100, 254)}), "midi-note-end"},
        {"a PROG word of no bank", ended({fixture::kind_event(program, 0, 0x21, 0x03)}), "midi-program-bits"},
        {"a PROG word whose text reads back whole with bit 15 set", ended({fixture::kind_event(program, 0, 0x01, 0x80)}),
         ""},
        {"a PROG word with bit 7 set", ended({fixture::kind_event(program, 0, 0xA1, 0x00)}), "midi-program-bits"},
        {"an OTHER record", ended({note(0, 60, 100, 10), {0x00, 0x05, 0x01, 0x02}}), "midi-other"},
        {"END TRACK 4", fixture::events({note(0, 60, 100, 10), fixture::end_track_event(4)}), "midi-end-track"},
        {"no END TRACK", fixture::events({note(0, 60, 100, 10)}), "midi-end-track"},
        {"END TRACK before the last event", ended({fixture::end_track_event(0), note(0, 60, 100, 10)}),
         "midi-end-track"},
        {"END TRACK with spare bits", fixture::events({note(0, 60, 100, 10), {0x01, 0x70, 0x00, 0x00}}),
         "midi-end-track"},
        {"a flag-less marker of a measure without events",
         ended({marker(0, four_four), note(0, 60, 100, 10), fixture::measure_event(1, four_four, -1, false)}),
         "midi-plain-measure"},
        {"a flag-less marker in a file that shows no measures",
         ended({fixture::measure_event(0, four_four, -1, false), note(0, 60, 100, 10)}), "midi-plain-measure"},
        {"spare bits of a controller", ended({{0x00, 0x42, 7, 100}}), "midi-bits"},
        {"bit 7 of a bend's byte 2", ended({fixture::kind_event(pitch, 0, 200, 0)}), "midi-bits"},
        {"a pattern byte without its flag", ended({{0x00, 0x60, 7, four_four | 0x40}, note(0, 60, 100, 10)}),
         "midi-bits"},
        {"spare bits of a marker", ended({{0x00, 0x64, 0, four_four | 0x40}, note(0, 60, 100, 10)}), "midi-bits"},
        {"an event behind a later one", ended({note(96, 60, 100, 10), note(0, 62, 100, 10)}), "midi-order"},
        {"a position past the measure's end", ended({note(0, 60, 100, 10), note(384, 62, 100, 10)}),
         "midi-position"},
        {"an event before the first marker", ended({note(0, 60, 100, 10), fixture::measure_event(1, four_four, 3, false),
                                                    note(0, 62, 100, 10)}),
         "midi-position"},
    };
    // Starts at 200 so that the saved cases, 201 and up, do not overwrite those of the other
    // tests.
    int number = 200;
    for (const auto& c : cases) {
        const Bytes file = one_run_file(plain_block(), first_pattern_word, c.run);
        keep_for_other_readers(file, ++number);
        const Export result = export_file(file);
        ASSERT_TRUE(result.written) << c.what;
        EXPECT_EQ(codes_of(result.listed), c.codes) << c.what << "\n" << result.listed;
        // The same run is put together a second time without a style file around it: its events
        // decoded one by one, the signature and a name. The loop takes whole events only, and the
        // codes found this way have to agree with the export's in kind and order.
        midi::RunSource source;
        for (std::size_t at = 0; at + SeqEvent::size <= c.run.size(); at += SeqEvent::size) {
            source.events.push_back(decode_event(c.run.data() + at));
        }
        // Given by hand because the signature belongs to the pattern's parameters and not to the
        // run; it is the one plain_block() sets.
        source.tact = four_four;
        source.name = "the run";
        std::string codes;
        for (const midi::Omission& loss : midi::run_losses(source)) {
            codes += codes.empty() ? "" : " ";
            codes += report_code_text(loss.code);
        }
        EXPECT_EQ(codes, c.codes) << c.what;
    }
}

// The losses of one run of a laid-out file, for the MIDI import: what the
// export lists of that run, and of no other.
TEST(MidiExport, TheLossesOfOneRunAreThoseItsExportLists) {
    const Bytes demo = fixture::demo_file();
    // The span views the bytes of demo without copying them, so demo is a variable that lives as
    // long as the test uses its layout.
    const FileBytes demo_bytes{std::span<const std::uint8_t>(demo)};
    FileLayout layout;
    ASSERT_TRUE(lay_out(demo_bytes, layout));
    // A block in which the first run's next offset is smaller than its own, so that the length
    // comes out wrapped. The bytes that resize adds all have the value 0x11, which gives the file
    // some content where runs would lie.
    Bytes wrapped = fixture::wrapping_block();
    wrapped.resize(0x0500 + 8, 0x11);
    const Bytes damaged = fixture::style_file({{"Two", {0, 0, 0}, 0, wrapped}});
    const FileBytes damaged_bytes{std::span<const std::uint8_t>(damaged)};
    FileLayout damaged_layout;
    ASSERT_TRUE(lay_out(damaged_bytes, damaged_layout));
    const struct {
        const FileLayout* layout;
        int style;
        RunKind kind;
        // Counts within its kind: for a pattern it is the pattern's number, not its word from 216
        // on, and for a chord sequence it is the word itself, so 3 is Var1 CV1 ACC1.
        int index;
        const char* listed;
    } cases[] = {
        {&layout, 0, RunKind::pattern, 0,
         "0x05BC midi-plain-measure 2 MEASURE markers with neither pattern nor start flag in U1 Pattern 00, the first "
         "MEASURE 2: no Marker event carries them in demo-U01-pattern-00.mid\n"
         "0x05C8 midi-end-track a run end that the file does not keep in U1 Pattern 00, END TRACK 4: the track's "
         "end-of-track event carries no value nor place in demo-U01-pattern-00.mid\n"},
        {&layout, 0, RunKind::chord_sequence, 3, ""},  // Var1 CV1 ACC1
        {&layout, 0, RunKind::chord_sequence, 4, ""},  // Var1 CV1 ACC2: none
        {&damaged_layout, 0, RunKind::chord_sequence, 0,
         "0x0530 midi-run-left-out U1 Var1 CV1 DRUM is left out: the next offset is smaller than its own, so its "
         "length wrapped\n"},
    };
    for (const auto& c : cases) {
        std::string listed;
        const StyleLayout& style = c.layout->styles[static_cast<std::size_t>(c.style)];
        // The path is given with a folder, yet the sentences name demo-U01-pattern-00.mid: the
        // file names are built from the stem alone.
        for (const Report& loss : midi_run_losses(*c.layout, style, c.kind, c.index, "songs/demo.sty")) {
            listed += std::string(offset_text(loss.offset).c_str()) + " " + report_code_text(loss.code) + " " +
                      loss.sentence + "\n";
        }
        EXPECT_EQ(listed, c.listed) << c.index;
    }
}

// However many losses of a kind a long run holds, they take one line: the
// count, the first in file order, the run and its file.
TEST(MidiExport, ALossOfOneKindTakesOneLinePerRun) {
    std::vector<Bytes> events;
    for (std::uint16_t measure = 0; measure < 40; ++measure) {
        // Each marker names pattern 1, so that none is flag-less and the list stays free of
        // midi-plain-measure.
        events.push_back(fixture::measure_event(measure, four_four, 1, measure == 0));
        // Steps of 3 ticks leave room for the 1 tick that a note of length 0 gets, so that no note
        // is cut by the next of the same key. The last position, 297, still lies inside the
        // measure of 384, and 40 measures of 100 notes give the 4000 in the expected line.
        for (std::uint16_t i = 0; i < 100; ++i) events.push_back(note(static_cast<std::uint16_t>(3 * i), 60, 100, 0));
    }
    const Export result = export_file(one_run_file(plain_block(), 2, ended(events)));
    ASSERT_TRUE(result.written);
    EXPECT_EQ(result.listed,
              "t.sty: 0x04C4: midi-duration: 4000 notes of length 0 in U1 Var1 CV1 BASS, the first C4 at 1.00 of "
              "measure 1: each lasts 1 tick in t-U01-Var1-CV1-BASS.mid\n");
}

// Element files: every part that writes an event; every track ends where
// the longest part does, at 672, while the drums' and PERC's notes are cut
// at the end of their own last bar, 384.
TEST(MidiExport, AnElementFileHoldsItsPartsTogether) {
    Bytes block = plain_block();
    fixture::set_track_sound(block, 1, 0x0201, 90, 15);  // PERC plays a drum kit: channel 10 with DRUM
    // Has room for the chord sequences and none for patterns, so the expected names contain no
    // pattern file.
    std::vector<Bytes> runs(first_pattern_word);
    runs[0] = fixture::events({note(0, 36, 100, 24)});
    runs[1] = fixture::events({note(48, 38, 100, 24)});
    // The part that decides the length: its second measure starts at 384 and lasts 288 ticks in
    // 3/4, so its end is 672, and its note at position 0 behind the marker sounds from 384.
    runs[2] = fixture::events({marker(0, four_four), marker(1, three_four), note(0, 40, 100, 96)});
    // A run with nothing but its END TRACK has no event to write: ACC1 gets neither a track nor a
    // file, and midi-run-empty says so. The same in word 6 leaves the whole variation Var1 CV2
    // without a file.
    runs[3] = fixture::events({fixture::end_track_event(0)});
    runs[6] = fixture::events({fixture::end_track_event(0)});  // Var1 CV2 writes nothing
    const Bytes file = fixture::style_file({{"Both", {0, 0, 0}, 0, fixture::style_data(block, runs)}});
    keep_for_other_readers(file, 100);
    const Export result = export_file(file);
    EXPECT_EQ(result.names, "t-U01-Var1-CV1.mid\nt-U01-Var1-CV1-DRUM.mid\nt-U01-Var1-CV1-PERC.mid\nt-U01-Var1-CV1-BASS.mid\n"
                            "t.midi-files.json\n");
    EXPECT_EQ(codes_of(result.listed),
              "midi-shared-channel midi-signatures midi-end-track midi-end-track midi-end-track midi-run-empty "
              "midi-element-left-out midi-run-empty");
    const MidiRead read = read_midi(result.files.at("t-U01-Var1-CV1.mid"));
    ASSERT_TRUE(read.faults.empty()) << read.faults.front();
    ASSERT_EQ(read.tracks.size(), 4u);
    // The signature is 4/4 throughout, although BASS changes to 3/4 on its own; midi-signatures
    // reports that the parts differ. Markers carry the part's name here, because several parts
    // share this track.
    EXPECT_EQ(read.tracks[0],
              "0 name Both\n0 text t.sty: U1 Var1 CV1\n0 tempo 500000\n0 sig 4/4 24 8\n0 marker BASS: (start)\n"
              "672 end\n");
    EXPECT_EQ(read.tracks[1],
              "0 name DRUM A11\n0 text DRUM: instr=A11  volume=000 PAN=L15\n0 cc 10 07 00\n0 cc 10 0A 01\n"
              "0 on 10 24 64\n24 off 10 24 40\n672 end\n");
    // PERC plays with DRUM's mix: one channel carries one.
    EXPECT_EQ(read.tracks[2],
              "0 name PERC Dr2\n0 text PERC: instr=Dr2  volume=090 PAN=CNT\n48 on 10 26 64\n72 off 10 26 40\n"
              "672 end\n");
    // Cuts off name, text, volume and pan, leaving the note and the common end.
    EXPECT_EQ(behind_lines(read.tracks[3], 4), "384 on 3 28 64\n480 off 3 28 40\n672 end\n");
}

// A file of 64 styles, each with one bass run and one pattern.
Bytes many_styles_file(int count) {
    std::vector<fixture::StyleSpec> styles;
    for (int i = 0; i < count; ++i) {
        // Long enough for word 216 + 7. Together with the bass run each style yields three files:
        // the variation, its bass part and Pattern 07.
        std::vector<Bytes> runs(first_pattern_word + 8);
        runs[2] = fixture::events({note(0, 36, 100, 24)});
        runs[first_pattern_word + 7] = fixture::events({note(0, 60, 100, 24)});
        styles.push_back({"Style", {0, 0, 0}, 0, fixture::style_data(plain_block(), runs)});
    }
    return fixture::style_file(styles);
}

// The slots of the names have two digits, so that a listing sorted byte by
// byte, as ls sorts it, shows the files style by style in the table's order.
TEST(MidiExport, NamesSortAsTheStylesStand) {
    const Export result = export_file(many_styles_file(64));
    ASSERT_TRUE(result.written) << result.listed;
    ASSERT_EQ(result.files.size(), 64u * 3);
    // A hyphen sorts before a full stop, so the part's file comes before the variation's own,
    // though it is written after it. Patterns come last because a small p sorts behind a capital
    // V.
    EXPECT_EQ(result.files.begin()->first, "t-U01-Var1-CV1-BASS.mid");
    EXPECT_EQ(result.files.rbegin()->first, "t-U64-pattern-07.mid");
    // result.files is sorted as ls sorts: the styles' numbers never fall.
    int last = 0;
    for (const auto& [name, bytes] : result.files) {
        // The number stands behind the three characters "t-U". stoi reads it as decimal, so 08 and
        // 09 are no trouble.
        const int number = std::stoi(name.substr(3, 2));
        EXPECT_GE(number, last) << name;
        last = number;
    }
    EXPECT_EQ(last, 64);
    // Printed in the order written: each style's files before the next style's.
    EXPECT_NE(result.names.find("t-U09-pattern-07.mid\nt-U10-Var1-CV1.mid\n"), std::string::npos);
}

// Exports bytes named as name on the command line into folder/out, choosing
// the styles chosen flags; the names printed.
std::string export_named(const std::string& folder, const Bytes& bytes, const std::string& name,
                         const std::vector<bool>* chosen = nullptr) {
    // Unlike export_file() this takes a folder from the caller and leaves the files there, so that
    // a test can export twice into the same place.
    std::FILE* in = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), in);
    std::rewind(in);
    char* out_text = nullptr;
    std::size_t out_size = 0;
    std::FILE* out = open_memstream(&out_text, &out_size);
    // The listing of losses goes to a temporary file and is dropped when it is closed; the callers
    // look at names and files.
    std::FILE* err = std::tmpfile();
    EXPECT_TRUE(export_midi(in, name.c_str(), (folder + "/out").c_str(), out, err, nullptr, chosen)) << name;
    std::fclose(out);
    std::fclose(err);
    std::fclose(in);
    // Copied after the streams are closed, because the buffer and its size are settled only then,
    // and before the buffer is freed.
    std::string names(out_text, out_size);
    std::free(out_text);
    return names;
}

// A set, because the order in which a folder gives its entries is not specified.
std::set<std::string> files_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// STEM.midi-files.json names the source, the styles chosen and exactly the
// files this run wrote; a second input of the same stem replaces it, and
// nothing else is removed, so that the first input's files can be found
// as the ones it does not name.
TEST(MidiExport, TheListNamesExactlyTheFilesWritten) {
    const std::string folder = make_folder();
    const std::string first = export_named(folder, fixture::demo_file(), "songs/demo.sty");
    const nlohmann::json list = nlohmann::json::parse(fixture::read_file(folder + "/out/demo.midi-files.json"));
    std::vector<std::string> printed;
    std::istringstream lines(first);
    for (std::string line; std::getline(lines, line);) printed.push_back(line);
    // The list prints its own name last but does not contain it, so the name is taken off before
    // the comparison and added again for the contents of the folder.
    ASSERT_EQ(printed.back(), "demo.midi-files.json");
    printed.pop_back();
    EXPECT_EQ(list, nlohmann::json({{"source", "songs/demo.sty"}, {"styles", "all"}, {"files", printed}}));
    std::set<std::string> all(printed.begin(), printed.end());
    all.insert("demo.midi-files.json");
    EXPECT_EQ(files_in(folder + "/out"), all);

    // One flag per style in the file's order: the first is passed over, the second exported. It
    // keeps its number U02 although it is the only one written.
    const std::vector<bool> second_only = {false, true};
    const std::string second = export_named(folder, many_styles_file(2), "demo.sty", &second_only);
    EXPECT_EQ(second, "demo-U02-Var1-CV1.mid\ndemo-U02-Var1-CV1-BASS.mid\ndemo-U02-pattern-07.mid\ndemo.midi-files.json\n");
    EXPECT_EQ(nlohmann::json::parse(fixture::read_file(folder + "/out/demo.midi-files.json")),
              nlohmann::json({{"source", "demo.sty"},
                              {"styles", {"U02"}},
                              {"files", {"demo-U02-Var1-CV1.mid", "demo-U02-Var1-CV1-BASS.mid", "demo-U02-pattern-07.mid"}}}));
    // Added to the names of the first export, not put in their place: the MIDI files from before
    // have to be there still, while demo.midi-files.json was written anew and now names the second
    // source.
    all.insert({"demo-U02-Var1-CV1.mid", "demo-U02-Var1-CV1-BASS.mid", "demo-U02-pattern-07.mid"});
    EXPECT_EQ(files_in(folder + "/out"), all);
    std::filesystem::remove_all(folder);
}

// Any name: quotes, backslashes and control characters are escaped, and a
// name that is no UTF-8 is given by its bytes.
TEST(MidiExport, TheListHoldsAnyName) {
    const std::string folder = make_folder();
    const Bytes file = one_run_file(plain_block(), 2, fixture::events({note(0, 36, 100, 24)}));
    // The control character stands in the folder's name, which is in the
    // source alone: file names are made of the stem.
    const std::string odd = "q\"b\\c\xC3\xA9";
    // The path is just a name to the export, which reads from the stream it is given, so no folder
    // of that name need exist.
    export_named(folder, file, "d\x01r/" + odd + ".sty");
    const std::string text = fixture::read_file(folder + "/out/" + odd + ".midi-files.json");
    EXPECT_NE(text.find("\"source\": \"d\\u0001r/q\\\"b\\\\c\xC3\xA9.sty\""), std::string::npos) << text;
    const nlohmann::json list = nlohmann::json::parse(text);
    EXPECT_EQ(list["source"], "d\x01r/" + odd + ".sty");
    EXPECT_EQ(list["files"], nlohmann::json({odd + "-U01-Var1-CV1.mid", odd + "-U01-Var1-CV1-BASS.mid"}));

    export_named(folder, file, "\xFF\xC3.sty");
    // The bytes FF C3 cannot be UTF-8, so the names become objects with their bytes in hex: FFC3
    // is the stem and 2E737479 spells ".sty". The styles remain plain text.
    EXPECT_EQ(nlohmann::json::parse(fixture::read_file(folder + "/out/\xFF\xC3.midi-files.json")),
              nlohmann::json({{"source", {{"hex", "FFC32E737479"}}},
                              {"styles", "all"},
                              {"files", {{{"hex", "FFC32D5530312D566172312D4356312E6D6964"}},
                                         {{"hex", "FFC32D5530312D566172312D4356312D424153532E6D6964"}}}}}));
    std::filesystem::remove_all(folder);
}

// The real binary's run on bytes saved as test.sty in a fresh folder, after
// prepare has set the folder up, and what the folder holds after it.
struct CommandRun {
    fixture::RunResult result;
    std::set<std::string> paths;  // relative to the folder, test.sty aside
};

CommandRun run_midi(const Bytes& bytes, const std::string& args,
                    const std::function<void(const std::string&)>& prepare = {}) {
    const std::string folder = make_folder();
    // Saved before prepare runs, so that prepare can rely on a folder that already holds the
    // input.
    fixture::write_file(folder + "/test.sty", bytes);
    if (prepare) prepare(folder);
    CommandRun run{fixture::run_stydump_args(args, folder), {}};
    // Folders are collected as well as files, so the tests can tell that an output folder was
    // made, or that none was. The set is complete before the folder is removed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string path = std::filesystem::relative(entry.path(), folder).string();
        if (path != "test.sty") run.paths.insert(path);
    }
    std::filesystem::remove_all(folder);
    return run;
}

TEST(MidiCommand, NamesWhatItWroteAndListsWhatItLeftOut) {
    Bytes block = plain_block();
    std::vector<Bytes> runs(first_pattern_word + 4);
    // The marker of measure 2 has no flag and no event behind it, and the one of measure 1 goes
    // back and starts nothing. In the messages they are MEASURE 3 and MEASURE 2, counted from 1.
    runs[first_pattern_word + 3] = fixture::events({marker(0, four_four), marker(2, four_four), marker(1, four_four)});
    Bytes wrapped = fixture::wrapping_block();
    wrapped.resize(0x0500 + 8, 0x11);
    // One sound style, one whose first run has a wrapped length, and one whose block is cut to
    // 1000 bytes. The later two cost a line each for what is left out and must not keep the first
    // from being written.
    const Bytes file = fixture::style_file({{"One", {0, 0, 0}, 0, fixture::style_data(block, runs)},
                                            {"Two", {0, 0, 0}, 0, wrapped},
                                            {"Three", {0, 0, 0}, 0, fixture::truncated(fixture::empty_block(), 1000), 1168}});
    const CommandRun run = run_midi(file, "--midi out/a test.sty");
    EXPECT_EQ(run.paths, (std::set<std::string>{"out", "out/a", "out/a/test-U01-pattern-03.mid",
                                                "out/a/test.midi-files.json"}));
    const fixture::RunResult& result = run.result;
    // Losses alone do not make the command fail: what can be written is written, the rest is
    // listed, and the status stays 0.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "test-U01-pattern-03.mid\ntest.midi-files.json\n");
    EXPECT_EQ(result.err,
              "test.sty: 0x04E4: midi-plain-measure: a MEASURE marker with neither pattern nor start flag in U1 "
              "Pattern 03, MEASURE 3: no Marker event carries it in test-U01-pattern-03.mid\n"
              "test.sty: 0x04E8: midi-measure: MEASURE 2 in U1 Pattern 03 does not follow measure 3: it starts no "
              "new measure\n"
              "test.sty: 0x04E8: midi-end-track: a run end that the file does not keep in U1 Pattern 03, no END TRACK "
              "behind its last event: the track's end-of-track event carries no value nor place in "
              "test-U01-pattern-03.mid\n"
              "test.sty: 0x09EC: midi-run-left-out: U2 Var1 CV1 DRUM is left out: the next offset is smaller than "
              "its own, so its length wrapped\n"
              "test.sty: 0x09EC: midi-element-left-out: U2 Var1 CV1 has no part with an event a MIDI file carries: "
              "no file\n"
              "test.sty: 0x09F4: midi-style-left-out: the parameter block of style U3 is not wholly in the file: its "
              "runs are unknown and left out\n");
}

TEST(MidiCommand, FailsWhenItCannotReadOrWrite) {
    const Bytes pattern_file = one_run_file(plain_block(), first_pattern_word, ended({marker(0, four_four)}));
    const auto make = [](const char* path) {
        // The inner function keeps a copy of the pointer, which is enough because the paths passed
        // to it are string literals and live as long as the program.
        return [path](const std::string& folder) { std::filesystem::create_directories(folder + "/" + path); };
    };
    // Puts a plain file where the export wants its folder.
    const auto plain_file = [](const std::string& folder) { fixture::write_file(folder + "/out", {1}); };
    const struct {
        const char* what;
        Bytes file;
        std::string args;
        std::function<void(const std::string&)> prepare;
        const char* err;
        std::set<std::string> paths;
        // Empty unless a case says otherwise, for the exports that stop before a name can be
        // printed.
        const char* out = "";
    } cases[] = {
        {"no style file", fixture::truncated(pattern_file, 20), "--midi out test.sty", nullptr,
         "test.sty is not a KORG sty file\n", {}},
        // The list is written all the same: it names no file.
        {"a folder where a file goes", pattern_file, "--midi out test.sty", make("out/test-U01-pattern-00.mid"),
         "test.sty: 0x04C0: midi-not-regular: out/test-U01-pattern-00.mid is a directory and is left alone: U1 "
         "Pattern 00 is not written\n",
         {"out", "out/test-U01-pattern-00.mid", "out/test.midi-files.json"}, "test.midi-files.json\n"},
        {"a folder where the list goes", pattern_file, "--midi out test.sty", make("out/test.midi-files.json"),
         "stydump: out/test.midi-files.json is a directory and is left alone: the list of the files written is not "
         "written\n",
         {"out", "out/test-U01-pattern-00.mid", "out/test.midi-files.json"}, "test-U01-pattern-00.mid\n"},
        {"a file where the folder goes", pattern_file, "--midi out test.sty", plain_file,
         "stydump: cannot make out: Not a directory\n", {"out"}},
        {"no input", pattern_file, "--midi out missing.sty", nullptr,
         "missing.sty: No such file or directory\n", {}},
    };
    for (const auto& c : cases) {
        const CommandRun run = run_midi(c.file, c.args, c.prepare);
        // Status 1 stands for input that cannot be read and output that cannot be written. It is
        // also given when the other files were written, as in the cases where a folder blocks one
        // of the names.
        EXPECT_EQ(run.result.status, 1) << c.what;
        EXPECT_EQ(run.result.out, c.out) << c.what;
        EXPECT_EQ(run.result.err, c.err) << c.what;
        EXPECT_EQ(run.paths, c.paths) << c.what;
    }
}

// Names begin with the source's stem, so that the files of several style
// files share a folder; standard input's stem is "stdin", and a long stem
// is cut so that every name fits in a folder.
TEST(MidiCommand, NamesKeepTheFilesOfEveryStyleFileApart) {
    const Bytes file = one_run_file(plain_block(), 2, fixture::events({note(0, 36, 100, 24)}));
    // With 244 characters it is a valid name itself, but the suffix of an exported file would take
    // it past the 255 that common file systems allow.
    const std::string long_name = std::string(240, 's') + ".sty";
    const std::string folder = make_folder();
    // c_str() gives the three elements one type, which a braced list in a for statement needs; a
    // mix of literals and a std::string would not compile.
    for (const std::string name : {"test.sty", "other.sty", long_name.c_str()}) fixture::write_file(folder + "/" + name, file);
    for (const std::string args : {"test.sty", "other.sty", "- < test.sty", long_name.c_str()}) {
        const fixture::RunResult result = fixture::run_stydump_args("--midi out " + args, folder);
        EXPECT_EQ(result.status, 0) << args << ": " << result.err;
    }
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/out")) {
        files.insert(entry.path().filename().string());
    }
    std::filesystem::remove_all(folder);
    // The room is reckoned for the longest suffix that could follow, 28 characters, not for the
    // ones in this file: the stem is cut to 255 - 28 = 227, and is the same for every file of the
    // source, the list included.
    const std::string cut_stem(255 - std::string("-U32767-Ending1-CV2-DRUM.mid").size(), 's');
    EXPECT_EQ(files, (std::set<std::string>{"test-U01-Var1-CV1.mid", "test-U01-Var1-CV1-BASS.mid",
                                            "test.midi-files.json", "other-U01-Var1-CV1.mid",
                                            "other-U01-Var1-CV1-BASS.mid", "other.midi-files.json",
                                            "stdin-U01-Var1-CV1.mid", "stdin-U01-Var1-CV1-BASS.mid",
                                            "stdin.midi-files.json", cut_stem + "-U01-Var1-CV1.mid",
                                            cut_stem + "-U01-Var1-CV1-BASS.mid", cut_stem + ".midi-files.json"}));
}

Bytes text_bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The map of --programs gives each part's track a Bank Select and Program
// Change; a part whose sound it does not name is listed once per style.
TEST(MidiCommand, ProgramsComeFromTheMap) {
    Bytes block = plain_block();
    fixture::set_track_sound(block, 0, 0x0200, 100, 15);
    fixture::set_track_sound(block, 2, 0x0021, 100, 15);
    fixture::set_track_sound(block, 3, 0x0048, 100, 15);
    std::vector<Bytes> runs(10);
    // Words 0, 2 and 3 are DRUM, BASS and ACC1 of Var1 CV1, and 8 and 9 are BASS and ACC1 of Var1
    // CV2. The unmapped sound of ACC1 is thus needed in two variations, which shows that it is
    // listed once and not per file.
    for (const std::size_t word : {0, 2, 3, 8, 9}) runs[word] = ended({note(0, 36, 100, 24)});
    const Bytes file = fixture::style_file({{"Map", {0, 0, 0}, 0, fixture::style_data(block, runs)}});
    const auto map = [](const std::string& folder) {
        // Programs in the map count from 1. The first entry is a bare number, the second adds a
        // bank, so both forms of an entry are tried.
        fixture::write_file(folder + "/map.json", text_bytes("{\n  \"A52\": 34,\n  \"Dr1\": {\"program\": 1, \"bank\": 15360}\n}\n"));
    };
    const std::string folder = make_folder();
    fixture::write_file(folder + "/test.sty", file);
    map(folder);
    const fixture::RunResult result = fixture::run_stydump_args("--programs map.json --midi out test.sty", folder);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              "test.sty: 0x0062: midi-program: the map names no program for B21, the sound of ACC1 of U1: no program "
              "is sent\n");
    const std::string element = fixture::read_file(folder + "/out/test-U01-Var1-CV1.mid");
    std::filesystem::remove_all(folder);
    const MidiRead read = read_midi(Bytes(element.begin(), element.end()));
    ASSERT_EQ(read.tracks.size(), 4u);
    // The bank 15360 is 120 * 128 + 0 and goes out as controller 00 with 78 and controller 20 with
    // 00, before the Program Change that it applies to. Program 1 of the map is 00 on the wire.
    EXPECT_EQ(behind_lines(read.tracks[1], 2), "0 cc 10 00 78\n0 cc 10 20 00\n0 program 10 00\n0 cc 10 07 64\n"
                                               "0 cc 10 0A 40\n0 on 10 24 64\n24 off 10 24 40\n384 end\n");
    // An entry without a bank sends the program alone: 34 in the map is 33 on the wire, written
    // 21.
    EXPECT_EQ(behind_lines(read.tracks[2], 2), "0 program 3 21\n0 cc 3 07 64\n0 cc 3 0A 40\n0 on 3 24 64\n"
                                               "24 off 3 24 40\n384 end\n");
    // No program is in the map for B21, so the track keeps its volume and pan and starts without a
    // Program Change.
    EXPECT_EQ(behind_lines(read.tracks[3], 2), "0 cc 4 07 64\n0 cc 4 0A 40\n0 on 4 24 64\n24 off 4 24 40\n384 end\n");
}

// A file whose PROG events name mapped, null and unmappable words: A52 is
// BASS's sound and its first PROG, A22 and B21 PROG events too, and 0x8001
// a word of no bank, "A**", which no map can name.
Bytes program_events_file() {
    Bytes block = plain_block();
    fixture::set_track_sound(block, 0, 0x0200, 100, 15);
    fixture::set_track_sound(block, 2, 0x0021, 100, 15);
    fixture::set_track_sound(block, 3, 0x0048, 100, 15);
    std::vector<Bytes> runs(first_pattern_word + 8);
    runs[0] = ended({note(0, 36, 100, 24)});
    // The two values of a PROG event are the low and the high byte of its word: 0x01 and 0x80 make
    // 0x8001. The events lie one beat apart, so the positions in the messages tell them apart.
    runs[2] = ended({fixture::kind_event(program, 0, 0x21, 0), note(0, 36, 100, 24),
                     fixture::kind_event(program, 96, 0x09, 0), fixture::kind_event(program, 192, 0x48, 0),
                     fixture::kind_event(program, 288, 0x01, 0x80)});
    runs[3] = ended({note(0, 48, 100, 24)});
    runs[first_pattern_word + 7] = ended({fixture::kind_event(program, 0, 0x09, 0), note(0, 60, 100, 24)});
    // A second style that uses A52 again, as a sound and in a PROG event: it must not add a second
    // entry to the template, only further places to the line of A52.
    Bytes second = plain_block();
    fixture::set_track_sound(second, 2, 0x0021, 100, 15);
    std::vector<Bytes> second_runs(3);
    second_runs[2] = ended({fixture::kind_event(program, 0, 0x21, 0), note(0, 36, 100, 24)});
    return fixture::style_file({{"Prog", {0, 0, 0}, 0, fixture::style_data(block, runs)},
                                {"Again", {0, 0, 0}, 0, fixture::style_data(second, second_runs)}});
}

// --programs-template lists every word the sounds and the PROG events use,
// in the order of first use, each to null; the map it prints is one that
// --programs reads, and each word still null is listed once as left out.
TEST(MidiCommand, TheProgramTemplateIsAMapThatProgramsReads) {
    const std::string folder = make_folder();
    fixture::write_file(folder + "/test.sty", program_events_file());
    const fixture::RunResult made = fixture::run_stydump_args("--programs-template test.sty", folder);
    EXPECT_EQ(made.status, 0);
    // The sounds of a style come before its PROG events, which puts B21, the sound of ACC1, ahead
    // of A22. Parts without a run add nothing: the sound A11 of the untouched ones is absent.
    EXPECT_EQ(made.out, "{\n  \"Dr1\": null,\n  \"A52\": null,\n  \"B21\": null,\n  \"A22\": null\n}\n");
    // The places of use go to standard error, so that standard output is the bare map and can be
    // saved as a file. The word no map can name appears here alone.
    EXPECT_EQ(made.err,
              "Dr1: sound of U1 DRUM\n"
              "A52: sound of U1 BASS, U2 BASS; PROG in U1 Var1 CV1 BASS, U2 Var1 CV1 BASS\n"
              "B21: sound of U1 ACC1; PROG in U1 Var1 CV1 BASS\n"
              "A22: PROG in U1 Var1 CV1 BASS, U1 Pattern 07\n"
              "A**: PROG in U1 Var1 CV1 BASS; no program of a map: left out of it\n");
    EXPECT_EQ(fixture::run_stydump_args("--style U02 --programs-template test.sty", folder).out,
              "{\n  \"A52\": null\n}\n");
    // No map of a file that is no style file, nor of a style it lacks.
    fixture::write_file(folder + "/short.sty", fixture::truncated(program_events_file(), 20));
    const struct {
        const char* args;
        // Status 1 for a file that cannot be used, 2 for a request that does not fit it, such as a
        // style it does not have.
        int status;
        const char* err;
    } refusals[] = {
        {"--programs-template short.sty", 1, "short.sty is not a KORG sty file\n"},
        {"--style 3 --programs-template test.sty", 2, "stydump: test.sty has no style 3; its styles: U1 Prog, U2 Again\n"},
    };
    for (const auto& r : refusals) {
        const fixture::RunResult refused = fixture::run_stydump_args(r.args, folder);
        EXPECT_EQ(refused.status, r.status) << r.args;
        EXPECT_EQ(refused.out, "") << r.args;
        EXPECT_EQ(refused.err, r.err) << r.args;
    }
    // The printed template goes back in unchanged, which proves that a map full of nulls is valid.
    fixture::write_file(folder + "/map.json", text_bytes(made.out));
    const fixture::RunResult exported = fixture::run_stydump_args("--programs map.json --midi out test.sty", folder);
    EXPECT_EQ(exported.status, 0);
    // The export meets the words track by track as it writes them. The PROG event in the BASS run
    // comes before the sound of ACC1, so B21 is reported as that event, although the template met
    // it as a sound. The uses after the first add no lines.
    EXPECT_EQ(exported.err,
              "test.sty: 0x0066: midi-program: the map leaves out Dr1 (null), first met as the sound of DRUM of U1: no "
              "program is sent for it\n"
              "test.sty: 0x006E: midi-program: the map leaves out A52 (null), first met as the sound of BASS of U1: no "
              "program is sent for it\n"
              "test.sty: 0x04E0: midi-program: the map leaves out A22 (null), first met as PROG A22 at 2.00 of measure "
              "1 in U1 Var1 CV1 BASS: no program is sent for it\n"
              "test.sty: 0x04E4: midi-program: the map leaves out B21 (null), first met as PROG B21 at 3.00 of measure "
              "1 in U1 Var1 CV1 BASS: no program is sent for it\n");
    const std::string element = fixture::read_file(folder + "/out/test-U01-Var1-CV1.mid");
    std::filesystem::remove_all(folder);
    const MidiRead read = read_midi(Bytes(element.begin(), element.end()));
    ASSERT_EQ(read.tracks.size(), 4u);
    EXPECT_EQ(behind_lines(read.tracks[2], 2), "0 cc 3 07 64\n0 cc 3 0A 40\n0 text PROG A52\n0 on 3 24 64\n"
                                               "24 off 3 24 40\n96 text PROG A22\n192 text PROG B21\n"
                                               "288 text PROG A**\n384 end\n");
}

// The map reaches the PROG events inside a run: a mapped word becomes Bank
// Select and Program Change on the part's channel where the event lies; a
// null or missing one stays a text event.
TEST(MidiCommand, TheMapReachesTheProgEvents) {
    const std::string folder = make_folder();
    fixture::write_file(folder + "/test.sty", program_events_file());
    // The three states of a word: mapped, with or without a bank; null, on purpose left out; and
    // missing altogether, as Dr1 is. The last two get different messages but the same treatment,
    // no program.
    fixture::write_file(folder + "/map.json",
                        text_bytes("{\"A52\": 34, \"A22\": {\"program\": 5, \"bank\": 130}, \"B21\": null}"));
    const fixture::RunResult result = fixture::run_stydump_args("--programs map.json --midi out test.sty", folder);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              "test.sty: 0x0066: midi-program: the map names no program for Dr1, the sound of DRUM of U1: no program "
              "is sent\n"
              "test.sty: 0x04E4: midi-program: the map leaves out B21 (null), first met as PROG B21 at 3.00 of measure "
              "1 in U1 Var1 CV1 BASS: no program is sent for it\n");
    const std::string element = fixture::read_file(folder + "/out/test-U01-Var1-CV1.mid");
    const std::string pattern = fixture::read_file(folder + "/out/test-U01-pattern-07.mid");
    std::filesystem::remove_all(folder);
    const MidiRead read = read_midi(Bytes(element.begin(), element.end()));
    ASSERT_TRUE(read.faults.empty()) << read.faults.front();
    ASSERT_EQ(read.tracks.size(), 4u);
    // Program 21 stands twice at tick 0: once for the part's sound, before volume and pan, and
    // once for the PROG event at the start of the run. At 96, bank 130 is 1 * 128 + 2, so
    // controllers 00 and 20 carry 01 and 02, and program 5 is 04.
    EXPECT_EQ(behind_lines(read.tracks[2], 2), "0 program 3 21\n0 cc 3 07 64\n0 cc 3 0A 40\n0 program 3 21\n"
                                               "0 on 3 24 64\n24 off 3 24 40\n96 cc 3 00 01\n96 cc 3 20 02\n"
                                               "96 program 3 04\n192 text PROG B21\n288 text PROG A**\n384 end\n");
    const MidiRead read_pattern = read_midi(Bytes(pattern.begin(), pattern.end()));
    ASSERT_EQ(read_pattern.tracks.size(), 2u);
    // A pattern has no part and so no sound of its own: nothing precedes the program of its PROG
    // event, which goes out on channel 1.
    EXPECT_EQ(behind_lines(read_pattern.tracks[1], 1),
              "0 cc 1 00 01\n0 cc 1 20 02\n0 program 1 04\n0 on 1 3C 64\n24 off 1 3C 40\n384 end\n");
}

// A map with a fault stops the export before any file is written, and says
// where the fault lies.
TEST(MidiCommand, AMapWithAFaultWritesNothing) {
    const Bytes file = one_run_file(plain_block(), 2, fixture::events({note(0, 36, 100, 24)}));
    const struct {
        const char* map;
        // Line and column count from 1 and point at the offending value, or at the key when the
        // entry as a whole is at fault. In the first case 200 stands in the second line behind
        // nine characters, hence 2:10.
        const char* err;
    } cases[] = {
        {"{\n  \"A52\": 200\n}", "map.json:2:10: the program of A52 is 200, not one of 1 to 128"},
        {"{\"A52\": 0}", "map.json:1:9: the program of A52 is 0, not one of 1 to 128"},
        {"{\"A52\": {\"program\": 3, \"bank\": 16384}}", "map.json:1:32: the bank of A52 is 16384, not one of 0 to 16383"},
        {"{\"A52\": {\"bank\": 3}}", "map.json:1:2: the entry of A52 names no \"program\""},
        {"{\"A52\": {\"program\": 2, \"tone\": 1}}", "map.json:1:24: the entry of A52 has \"tone\": only \"program\" and \"bank\""},
        {"{\"X52\": 3}", "map.json:1:2: \"X52\" is no program of the style file: A11 to D88, or Dr1 to Dr8"},
        {"{\"A52\": 3,\n \"A52\": 4}", "map.json:2:2: A52 is mapped twice"},
        {"{\"A52\": \"34\"}", "map.json:1:9: a string where a program belongs"},
        {"{\"A52\": 3.5}", "map.json:1:9: a fraction or a number past 64 bits where a program belongs"},
        {"[1]", "map.json:1:1: an array where the map's object belongs"},
        {"{\"A52\": 3", "map.json:1:10: incomplete JSON"},
        {"{\"A52\" 3}", "map.json:1:8: syntax error"},
    };
    for (const auto& c : cases) {
        // Holds c by reference, which is fine because run_midi() calls the function before it
        // returns.
        const CommandRun run = run_midi(file, "--programs map.json --midi out test.sty", [&c](const std::string& folder) {
            fixture::write_file(folder + "/map.json", text_bytes(c.map));
        });
        EXPECT_EQ(run.result.status, 1) << c.map;
        EXPECT_EQ(run.result.out, "") << c.map;
        EXPECT_EQ(run.result.err, std::string("stydump: ") + c.err + "\n") << c.map;
        // Not even the output folder exists, so the map is judged before anything is created.
        EXPECT_EQ(run.paths, (std::set<std::string>{"map.json"})) << c.map;
    }
    const CommandRun missing = run_midi(file, "--programs none.json --midi out test.sty");
    EXPECT_EQ(missing.result.err, "stydump: none.json: No such file or directory\n");
    EXPECT_EQ(missing.result.status, 1);
    // Without --midi the option has no use and the command line is refused with status 2. No
    // map.json exists in this run, so the status also shows that the missing file is not what is
    // reported.
    EXPECT_EQ(run_midi(file, "--programs map.json test.sty").result.status, 2);
}

}  // namespace
}  // namespace sty
