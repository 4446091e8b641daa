#include "midi/smf.h"

#include <algorithm>
#include <string>
#include <tuple>

#include "format/inert_text.h"

namespace sty::smf {

namespace {


void append_u16be(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFFu));
}

void append_u32be(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFFu));
}

void append_chunk(Bytes& out, const char (&type)[sizeof "MThd"], const Bytes& body) {
    out.insert(out.end(), type, type + 4);
    append_u32be(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

// The meta events 0x01 to 0x0F hold text: text, copyright, track name,
// instrument, lyric, marker, cue point, and the types kept for more text.
constexpr std::uint8_t first_text_type = 0x01;
constexpr std::uint8_t last_text_type = 0x0F;

bool is_text_type(std::uint8_t type) {
    return type >= first_text_type && type <= last_text_type;
}

bool comes_before(const TimedEvent& a, const TimedEvent& b) {
    return std::tie(a.tick, a.rank, a.order) < std::tie(b.tick, b.rank, b.order);
}

}  // namespace

TimedEvent channel_event(std::uint32_t tick, Rank rank, std::uint32_t order, std::uint8_t status,
                         std::uint8_t channel, std::uint8_t data1) {
    return {tick, rank, order, {static_cast<std::uint8_t>(status | (channel & channel_bits)), data1}};
}

TimedEvent channel_event(std::uint32_t tick, Rank rank, std::uint32_t order, std::uint8_t status,
                         std::uint8_t channel, std::uint8_t data1, std::uint8_t data2) {
    TimedEvent event = channel_event(tick, rank, order, status, channel, data1);
    event.bytes.push_back(data2);
    return event;
}

TimedEvent meta_event(std::uint32_t tick, Rank rank, std::uint32_t order, std::uint8_t type,
                      std::string_view data) {
    TimedEvent event{tick, rank, order, {meta_status, type}};
    // A text event (a name, a marker) may quote the input's name, and a
    // player or a tool shows it to a person: it is written inert.
    const std::string inert = is_text_type(type) ? inert_text(data) : std::string();
    if (is_text_type(type)) data = inert;
    append_quantity(event.bytes, static_cast<std::uint32_t>(data.size()));
    event.bytes.insert(event.bytes.end(), data.begin(), data.end());
    return event;
}

void append_quantity(Bytes& out, std::uint32_t value) {
    // Seven bits a byte, the most significant first; every byte but the last
    // has bit 7 set. Four bytes hold 28 bits, far more ticks than any run
    // lasts (at most 1024 measures of 864 ticks).
    value = std::min(value, largest_quantity);
    int shift = 21;
    while (shift > 0 && (value >> shift) == 0) shift -= 7;
    for (; shift > 0; shift -= 7) out.push_back(static_cast<std::uint8_t>(0x80u | ((value >> shift) & 0x7Fu)));
    out.push_back(static_cast<std::uint8_t>(value & 0x7Fu));
}

Bytes track_chunk(std::vector<TimedEvent> events, std::uint32_t end_tick) {
    std::stable_sort(events.begin(), events.end(), comes_before);
    Bytes body;
    std::uint32_t now = 0;
    for (const TimedEvent& event : events) {
        append_quantity(body, event.tick - now);
        now = event.tick;
        body.insert(body.end(), event.bytes.begin(), event.bytes.end());
    }
    append_quantity(body, std::max(end_tick, now) - now);
    body.insert(body.end(), {meta_status, end_of_track_type, 0});
    Bytes chunk;
    append_chunk(chunk, track_type, body);
    return chunk;
}

Bytes file_bytes(const std::vector<Bytes>& tracks) {
    Bytes header;
    append_u16be(header, format_with_tracks);
    append_u16be(header, static_cast<std::uint16_t>(tracks.size()));
    append_u16be(header, division);
    Bytes file;
    append_chunk(file, header_type, header);
    for (const Bytes& track : tracks) file.insert(file.end(), track.begin(), track.end());
    return file;
}

}  // namespace sty::smf
