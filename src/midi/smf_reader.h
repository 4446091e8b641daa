// A Standard MIDI File read one event at a time, beside the writer of
// midi/smf.h and with its constants: the header, then each track chunk's
// events at their absolute ticks in the file's own division. The reader
// holds a window of the file and the text of one meta event, never the
// file or its events, so that memory stays the same however large or
// hostile the file is. Every fault is a sentence with the byte offset it
// lies at.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "midi/smf.h"
#include "model/model.h"

namespace sty::smf {

struct Header {
    std::uint16_t format = 0;
    std::uint16_t tracks = 0;
    std::uint16_t division = 0;  // ticks per quarter note
};

enum class EventKind : std::uint8_t { channel, meta, sysex };

// One event as read. A meta event's data is kept up to kept_meta bytes, which
// every text the export writes fits in; its length is the whole.
struct ReadEvent {
    static constexpr std::size_t kept_meta = 255;
    EventKind kind = EventKind::channel;
    std::uint64_t tick = 0;    // from the track's start, in the file's division
    std::int64_t offset = 0;   // of its status byte, or its first data byte under running status
    std::uint8_t status = 0;   // a channel message's, with its channel
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;    // 0 for the messages of one data byte
    std::uint8_t type = 0;     // a meta event's
    std::uint32_t length = 0;  // a meta event's or SysEx's data
    std::string data;          // a meta event's, at most kept_meta bytes

    std::uint8_t channel() const { return status & channel_bits; }
    std::uint8_t message() const { return status & status_kind_bits; }
};

class Reader {
public:
    // The bytes must outlive the reader.
    explicit Reader(const FileBytes& bytes) : bytes_(bytes) {}

    // False with "0xOFFSET: why" in error for a file that is no SMF, or
    // one this reader does not read: format 2 or an SMPTE division.
    bool read_header(Header& header, std::string& error);
    // Moves to the next track chunk, passing over chunks of other types.
    // False at the header's last track, or with the fault in error.
    bool next_track(std::string& error);
    // The track's next event. False at the track's end (its end-of-track
    // event or its chunk's end), or with the fault in error.
    bool next_event(ReadEvent& event, std::string& error);
    // Where the current track chunk starts: its type's first byte.
    std::int64_t track_offset() const { return track_start_; }

private:
    bool byte(std::uint8_t& out);
    bool quantity(std::uint32_t& value, const char* what, std::string& error);
    bool in_track(std::int64_t at, std::uint64_t count, const char* what, std::string& error) const;
    bool fail(std::int64_t at, const std::string& why, std::string& error) const;

    const FileBytes& bytes_;
    // A window of the file: its bytes from window_start_.
    static constexpr std::size_t window_size = 4096;
    std::array<std::uint8_t, window_size> window_{};
    std::int64_t window_start_ = 0;
    std::size_t window_length_ = 0;

    std::int64_t at_ = 0;  // the next byte to read
    std::uint16_t tracks_left_ = 0;
    std::int64_t track_start_ = 0;
    std::int64_t track_end_ = 0;  // behind the current track chunk's last byte
    bool in_track_ = false;
    std::uint64_t tick_ = 0;
    std::uint8_t running_ = 0;  // the running status, 0 for none
};

}  // namespace sty::smf
