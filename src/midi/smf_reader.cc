/*
 * Turns the bytes of a file into a header and a stream of events, checking each length against the
 * file or the chunk before relying on it. The calls go in order: read_header sets the position and
 * the number of tracks left, next_track finds a track chunk and resets the tick and running
 * status, and next_event is then called until it returns false. They share one position, at_,
 * which byte moves on as it reads through the window. After a fault the position can lie inside an
 * event, so reading should stop there.
 */
#include "midi/smf_reader.h"

#include <algorithm>
#include <cstring>

#include "format/printed.h"
#include "model/report.h"

namespace sty::smf {

namespace {

constexpr std::uint8_t data_bits = 0x7F;
constexpr std::uint8_t program_change_kind = program_change_status;
constexpr std::uint8_t channel_pressure_kind = channel_pressure_status;

// Program Change and Channel Pressure carry one data byte, the others two.
bool has_two_data_bytes(std::uint8_t status) {
    // The channel is masked off first: 0x95 gives 0x90, a message of two data bytes.
    const std::uint8_t kind = status & status_kind_bits;
    return kind != program_change_kind && kind != channel_pressure_kind;
}

// The bytes are widened before the shift, since a byte of 0x80 or more shifted by 24 would not fit
// a signed int.
std::uint32_t u32be(const std::uint8_t* b) {
    return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
           static_cast<std::uint32_t>(b[2]) << 8 | b[3];
}

std::uint16_t u16be(const std::uint8_t* b) {
    return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
}

}  // namespace

// The result is false in each case, so that a caller can set the error and return in one
// statement.
bool Reader::fail(std::int64_t at, const std::string& why, std::string& error) const {
    error = std::string(offset_text(at).c_str()) + ": " + why;
    return false;
}

// Sets no error when it fails: the caller knows what was being read and words the fault. The
// position moves only on success.
bool Reader::byte(std::uint8_t& out) {
    // A position on either side of the window loads a new one starting there, so skips need no
    // care for the window.
    if (at_ < window_start_ || at_ >= window_start_ + static_cast<std::int64_t>(window_length_)) {
        if (at_ >= bytes_.size()) return false;
        window_start_ = at_;
        window_length_ = static_cast<std::size_t>(std::min<std::int64_t>(window_size, bytes_.size() - at_));
        if (!bytes_.read(window_start_, window_length_, window_.data())) {
            // A failed read may leave the window half filled; a length of 0 keeps later calls from
            // using it.
            window_length_ = 0;
            return false;
        }
    }
    out = window_[static_cast<std::size_t>(at_ - window_start_)];
    ++at_;
    return true;
}

bool Reader::in_track(std::int64_t at, std::uint64_t count, const char* what, std::string& error) const {
    // Needs at to be no further than track_end_, or the difference would wrap to a huge unsigned
    // value and pass.
    if (static_cast<std::uint64_t>(track_end_ - at) >= count) return true;
    return fail(at, printed("%s of %llu bytes runs past the end of its track chunk at %s", what,
                            static_cast<unsigned long long>(count), offset_text(track_end_).c_str()),
                error);
}

// Example: 0x83 0x60 gives 3, then 3 * 128 + 96 = 480. Faults are reported at the quantity's first
// byte, not where reading stopped.
bool Reader::quantity(std::uint32_t& value, const char* what, std::string& error) {
    const std::int64_t start = at_;
    value = 0;
    for (std::size_t count = 0; count < longest_quantity; ++count) {
        std::uint8_t b = 0;
        if (at_ >= track_end_ || !byte(b)) {
            return fail(start, std::string("the track chunk ends inside ") + what, error);
        }
        value = (value << 7) | (b & data_bits);
        if ((b & more_bytes_bit) == 0) return true;
    }
    return fail(start, std::string(what) + " is longer than four bytes", error);
}

bool Reader::read_header(Header& header, std::string& error) {
    std::uint8_t head[chunk_head_size + header_length] = {};
    // A file shorter than 14 bytes is read as far as it goes, so that the checks below can name
    // the fault.
    const auto available = static_cast<std::size_t>(std::min<std::int64_t>(bytes_.size(), sizeof head));
    if (!bytes_.read(0, available, head) || available < chunk_head_size ||
        std::memcmp(head, header_type, 4) != 0) {
        return fail(0, "no Standard MIDI File: it does not start with an MThd chunk", error);
    }
    const std::uint32_t length = u32be(head + 4);
    if (length < header_length) {
        return fail(4, printed("the header chunk holds %u bytes, fewer than its 6", length), error);
    }
    // The sum is taken in 64 bits: a length near the 32-bit limit would otherwise wrap and seem to
    // fit.
    if (available < sizeof head || static_cast<std::uint64_t>(bytes_.size()) < chunk_head_size + std::uint64_t{length}) {
        return fail(4, printed("the header chunk of %u bytes runs past the end of the file (%lld bytes)", length,
                               static_cast<long long>(bytes_.size())),
                    error);
    }
    header.format = u16be(head + 8);
    header.tracks = u16be(head + 10);
    header.division = u16be(head + 12);
    if (header.format == independent_tracks_format) {
        return fail(8, "format 2, tracks that each play alone: a run is one track played together with the others",
                    error);
    }
    if (header.format > independent_tracks_format) return fail(8, printed("format %u is no SMF format", header.format), error);
    if ((header.division & smpte_division_bit) != 0) {
        return fail(12, "the division counts SMPTE frames: a run counts ticks per quarter note", error);
    }
    if (header.division == 0) return fail(12, "a division of 0 ticks per quarter note", error);
    // Format 1 with a count of 0 passes; next_track then returns false at once.
    if (header.format == single_track_format && header.tracks != 1) {
        return fail(10, printed("format 0 holds one track, and the header counts %u", header.tracks), error);
    }
    tracks_left_ = header.tracks;
    // The length given in the file counts, not the 6 bytes used: a header of length 10 puts the
    // first chunk at 18.
    at_ = static_cast<std::int64_t>(chunk_head_size + length);
    return true;
}

bool Reader::next_track(std::string& error) {
    // Events left unread in the current track are passed over, so a caller may leave a track
    // early.
    if (in_track_) at_ = track_end_;
    in_track_ = false;
    while (tracks_left_ > 0) {
        std::uint8_t head[chunk_head_size];
        const std::int64_t start = at_;
        if (start >= bytes_.size()) {
            return fail(start, printed("the file ends before its last %u track chunks, which the header counts",
                                       tracks_left_),
                        error);
        }
        if (bytes_.size() - start < static_cast<std::int64_t>(chunk_head_size) ||
            !bytes_.read(start, chunk_head_size, head)) {
            return fail(start, "a chunk cut by the end of the file", error);
        }
        const std::uint32_t length = u32be(head + 4);
        // The check above ensures at least 8 bytes from start, so this subtraction cannot wrap.
        if (static_cast<std::uint64_t>(bytes_.size() - start) - chunk_head_size < length) {
            return fail(start + 4, printed("the chunk's length of %u bytes runs past the end of the file (%lld bytes)",
                                           length, static_cast<long long>(bytes_.size())),
                        error);
        }
        at_ = start + static_cast<std::int64_t>(chunk_head_size);
        const std::int64_t end = at_ + length;
        if (std::memcmp(head, track_type, 4) != 0) {
            // Chunks of other types do not lower tracks_left_, as the header counts track chunks.
            at_ = end;  // a chunk of another type, which readers pass over
            continue;
        }
        --tracks_left_;
        track_start_ = start;
        track_end_ = end;
        in_track_ = true;
        // Ticks and running status belong to one track and must not carry over from the one
        // before.
        tick_ = 0;
        running_ = 0;
        return true;
    }
    // No track is left. Error stays as the caller passed it, so pass it empty to tell this end
    // from a fault.
    return false;
}

bool Reader::next_event(ReadEvent& event, std::string& error) {
    error.clear();
    // A chunk that ends without an end-of-track event ends the track here with an empty error.
    if (!in_track_ || at_ >= track_end_) return false;
    std::uint32_t delta = 0;
    if (!quantity(delta, "a delta time", error)) return false;
    // The sum has 64 bits, so many large delta times do not wrap it.
    tick_ += delta;
    event.tick = tick_;
    event.offset = at_;
    // The status and data bytes are not reset for meta and SysEx events, so a reused event must be
    // read by its kind.
    event.data.clear();
    event.length = 0;
    event.type = 0;
    std::uint8_t first = 0;
    if (at_ >= track_end_ || !byte(first)) return fail(event.offset, "the track chunk ends before an event", error);
    if (first < status_bit) {
        if (running_ == 0) {
            return fail(event.offset,
                        printed("a data byte 0x%02X with no status before it (running status)", first), error);
        }
        event.kind = EventKind::channel;
        event.status = running_;
        // This byte is already the first data byte: after 0x90 0x3C 0x40, an event of 0x3E 0x40 is
        // a note-on with data1 0x3E.
        event.data1 = first;
    } else if (first == meta_status || first == sysex_status || first == sysex_continuation_status) {
        // SysEx and meta events end a running status.
        running_ = 0;
        if (first == meta_status) {
            if (at_ >= track_end_ || !byte(event.type)) {
                return fail(event.offset, "the track chunk ends inside a meta event", error);
            }
        }
        if (!quantity(event.length, first == meta_status ? "a meta event's length" : "a SysEx's length", error)) {
            return false;
        }
        // Checked before anything is skipped, so at_ cannot pass track_end_.
        if (!in_track(at_, event.length, first == meta_status ? "a meta event's data" : "a SysEx's data", error)) {
            return false;
        }
        event.kind = first == meta_status ? EventKind::meta : EventKind::sysex;
        if (event.kind == EventKind::meta) {
            const std::size_t kept = std::min<std::size_t>(event.length, ReadEvent::kept_meta);
            for (std::size_t i = 0; i < kept; ++i) {
                std::uint8_t b = 0;
                if (!byte(b)) return fail(at_, "the file cannot be read here", error);
                event.data += static_cast<char>(b);
            }
            // Skips what was not kept: of 400 bytes, 255 are stored and 145 passed over. Without
            // this the rest would be read as events.
            at_ += static_cast<std::int64_t>(event.length - kept);
        } else {
            at_ += static_cast<std::int64_t>(event.length);
        }
        if (event.kind == EventKind::meta && event.type == end_of_track_type) {
            // The end-of-track event itself is still returned with true; the next call returns
            // false. Bytes behind it in the chunk are passed over.
            in_track_ = false;
            at_ = track_end_;
        }
        return true;
    } else if ((first & status_kind_bits) == 0xF0) {
        // Reached by 0xF1 to 0xF6 and 0xF8 to 0xFE, as the other three were taken above.
        return fail(event.offset, printed("the system message 0x%02X has no place in a file", first), error);
    } else {
        event.kind = EventKind::channel;
        event.status = first;
        running_ = first;
        if (at_ >= track_end_ || !byte(event.data1)) {
            return fail(event.offset, "the track chunk ends inside a channel message", error);
        }
    }
    // Both kinds of channel message, with their own or a running status, meet here. The reset
    // keeps a reused event's old value out of a message with one data byte.
    event.data2 = 0;
    if (has_two_data_bytes(event.status) && (at_ >= track_end_ || !byte(event.data2))) {
        return fail(event.offset, "the track chunk ends inside a channel message", error);
    }
    // In 0x90 0x3C 0x90 the last byte is a status where data belongs, which means the message was
    // cut short or the bytes are out of step.
    if (event.data1 >= status_bit || event.data2 >= status_bit) {
        return fail(event.offset, "a channel message with a data byte of 128 or more", error);
    }
    return true;
}

}  // namespace sty::smf
