// The bytes of a Standard MIDI File: a header chunk and track chunks whose
// events stand at absolute ticks. Every event is written with its own status
// byte (no running status), delta times are the shortest variable-length
// quantities, and every track ends with one end-of-track event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sty::smf {

using Bytes = std::vector<std::uint8_t>;

// Ticks per quarter note: the style files' own 96 ticks per beat.
inline constexpr std::uint16_t division = 96;

// The largest value a variable-length quantity of four bytes holds.
inline constexpr std::uint32_t largest_quantity = 0x0FFFFFFFu;
// A quantity holds seven bits a byte, at most four bytes; bit 7 says that
// another byte follows.
inline constexpr std::size_t longest_quantity = 4;
inline constexpr std::uint8_t more_bytes_bit = 0x80;

// The chunks: their type and length, then the header's format, track count
// and division.
inline constexpr char header_type[] = "MThd";
inline constexpr char track_type[] = "MTrk";
inline constexpr std::size_t chunk_head_size = 8;
inline constexpr std::uint32_t header_length = 6;
// Format 0 holds one track, format 1 tracks that play together, format 2
// tracks that each play alone.
inline constexpr std::uint16_t single_track_format = 0;
inline constexpr std::uint16_t format_with_tracks = 1;
inline constexpr std::uint16_t independent_tracks_format = 2;
// A division with bit 15 set counts SMPTE frames, not ticks per quarter note.
inline constexpr std::uint16_t smpte_division_bit = 0x8000;

// Where an event falls among the events of its tick.
enum class Rank : std::uint8_t {
    lead,      // the track's name and texts at its start, the tempo
    note_off,  // before anything else at its tick, so a note can end where the next begins
    event,     // every other event
};

// One event at its absolute tick: its status byte and data, or for a meta
// event 0xFF, its type, its length and its data.
struct TimedEvent {
    std::uint32_t tick = 0;
    Rank rank = Rank::event;
    std::uint32_t order = 0;  // among equal tick and rank: the smaller first
    Bytes bytes;
};

// Channels count from 0 here; people count them from 1.
TimedEvent channel_event(std::uint32_t tick, Rank rank, std::uint32_t order, std::uint8_t status,
                         std::uint8_t channel, std::uint8_t data1);
TimedEvent channel_event(std::uint32_t tick, Rank rank, std::uint32_t order, std::uint8_t status,
                         std::uint8_t channel, std::uint8_t data1, std::uint8_t data2);
TimedEvent meta_event(std::uint32_t tick, Rank rank, std::uint32_t order, std::uint8_t type,
                      std::string_view data);

// Status bytes of the channel messages, channel 0.
inline constexpr std::uint8_t note_off_status = 0x80;
inline constexpr std::uint8_t note_on_status = 0x90;
inline constexpr std::uint8_t poly_pressure_status = 0xA0;
inline constexpr std::uint8_t control_change_status = 0xB0;
inline constexpr std::uint8_t program_change_status = 0xC0;
inline constexpr std::uint8_t channel_pressure_status = 0xD0;
inline constexpr std::uint8_t pitch_bend_status = 0xE0;

// Bank Select: the controllers of a bank's high seven bits and its low seven.
inline constexpr std::uint8_t bank_high_controller = 0;
inline constexpr std::uint8_t bank_low_controller = 32;

// The status bytes of what is no channel message: SysEx, its continuation,
// and the meta events.
inline constexpr std::uint8_t sysex_status = 0xF0;
inline constexpr std::uint8_t sysex_continuation_status = 0xF7;
inline constexpr std::uint8_t meta_status = 0xFF;
inline constexpr std::uint8_t status_bit = 0x80;
inline constexpr std::uint8_t status_kind_bits = 0xF0;
inline constexpr std::uint8_t channel_bits = 0x0F;

// Types of the meta events.
inline constexpr std::uint8_t text_type = 0x01;
inline constexpr std::uint8_t track_name_type = 0x03;
inline constexpr std::uint8_t marker_type = 0x06;
inline constexpr std::uint8_t end_of_track_type = 0x2F;
inline constexpr std::uint8_t tempo_type = 0x51;
inline constexpr std::uint8_t time_signature_type = 0x58;

void append_quantity(Bytes& out, std::uint32_t value);

// The track chunk of events in the order of tick, rank and order, and an
// end-of-track event at end_tick, or at the last event when that is later.
Bytes track_chunk(std::vector<TimedEvent> events, std::uint32_t end_tick);

// A file of format 1 at the division above, holding the given track chunks.
Bytes file_bytes(const std::vector<Bytes>& tracks);

}  // namespace sty::smf
