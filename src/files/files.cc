/*
 * Recognises files by their leading magic and builds default headers, songs and patterns in
 * memory. The has_korg_header functions differ just in how many bytes they demand, and share
 * has_magic_header. init_song_area fills a whole area by running init_new_song and
 * init_pattern_param over consecutive records. The init functions write straight into the caller's
 * bytes, which must be large enough for the layout in question.
 */
#include <sty/files/files.h>

#include <cstring>

#include <sty/record/record.h>

#include "files/magic.h"

namespace sty {

namespace {

constexpr std::uint8_t short_header_version = 0x39;
constexpr std::uint8_t short_header_kind = 0x01;

// Defaults of a new song record.
constexpr std::uint8_t slot_flags_default = 0x03;  // bits 0 and 1 set, bit 2 clear
constexpr std::uint8_t slot_values_default = 13;
constexpr auto tact_default = static_cast<std::uint8_t>(time_signature_code({4, 4}));
constexpr std::uint8_t tempo_default = 90;
constexpr std::uint8_t marker_default = 0xFF;
// Blank-padded text; the extra element holds the terminator, which is not copied into the record.
constexpr char song_name_default[SongRecord::name_size + 1] = "New Song  ";
constexpr std::uint8_t settings_default[SongRecord::settings_size] = {
    0x01, 0x13, 0x64, 0x64, 0x64, 0x64, 0x44, 0x44, 0x3F, 0x12, 0x00, 0x1F, 0x3C, 0x3E, 0x00,
    0xFF, 0xFD, 0x00, 0x00, 0x63, 0x0A, 0x03, 0x00, 0x04, 0x04, 0x00, 0x00, 0x00, 0x64};
constexpr std::uint8_t trailer_default[3] = {99, 1, 2};

// A slot's defaults; the slot's own number (1 to 16) goes to bytes 0 and 11.
constexpr std::uint8_t slot_default[SongSlot::size] = {0,    0x7F, 0, 0,    0x0F, 0x22,
                                                       0x7F, 0,    0x7F, 1, 0x8F, 0};

constexpr std::uint8_t pattern_tact_default = tact_default;
constexpr std::uint8_t pattern_length_default = 1;

}  // namespace

int has_magic_header(std::FILE* stream, std::uint8_t* buffer, std::size_t size) {
    if (stream == nullptr) return 0;
    std::fseek(stream, 0, SEEK_SET);
    // A short read fails even if the magic is there, and leaves the bytes it got in buffer.
    if (std::fread(buffer, 1, size, stream) < size) return 0;
    // size must be at least file_magic_length, or the comparison would reach bytes that were not
    // read.
    return std::strncmp(reinterpret_cast<const char*>(buffer), file_magic, file_magic_length) == 0 ? 1 : 0;
}

// A file of 87 bytes gives 0 here, yet can still pass the 32-byte and 16-byte tests.
int has_korg_header_88(std::FILE* stream, std::uint8_t* buffer) {
    return has_magic_header(stream, buffer, 88);
}

int has_korg_header_32(std::FILE* stream, std::uint8_t* buffer) {
    return has_magic_header(stream, buffer, 32);
}

int has_korg_header_16a(std::FILE* stream, std::uint8_t* buffer) {
    return has_magic_header(stream, buffer, 16);
}

int has_korg_header_16b(std::FILE* stream, std::uint8_t* buffer) {
    return has_magic_header(stream, buffer, 16);
}

void init_short_header(std::uint8_t* header) {
    std::memcpy(header + ShortFileHeader::magic, file_magic, file_magic_length);
    // Clears all that follows the magic, so version and kind have to be stored afterwards.
    std::memset(header + file_magic_length, 0, ShortFileHeader::size - file_magic_length);
    header[ShortFileHeader::version] = short_header_version;
    header[ShortFileHeader::kind] = short_header_kind;
}

void init_new_song(std::uint8_t* record) {
    // Clearing comes first: bytes that no later step sets are then 0, whatever the memory held
    // before.
    std::memset(record, 0, SongRecord::size);
    for (std::size_t k = 0; k < SongRecord::slot_count; ++k) {
        // Numbers count from 0 here but from 1 in the slot records below: for k = 4 this byte is
        // 4, while bytes 0 and 11 of the slot become 5.
        record[SongRecord::slot_numbers + k] = static_cast<std::uint8_t>(k);
        record[SongRecord::slot_flags + k] = slot_flags_default;
        record[SongRecord::slot_values + k] = slot_values_default;
    }
    record[SongRecord::tact] = tact_default;
    record[SongRecord::tempo] = tempo_default;
    record[SongRecord::marker] = marker_default;
    std::memcpy(record + SongRecord::name, song_name_default, SongRecord::name_size);
    std::memcpy(record + SongRecord::settings, settings_default, SongRecord::settings_size);
    for (std::size_t k = 0; k < SongRecord::slot_count; ++k) {
        std::uint8_t* slot = record + SongRecord::slots + SongSlot::size * k;
        // Copies the whole template, including its zero placeholders, so the slot's number must be
        // written after it.
        std::memcpy(slot, slot_default, SongSlot::size);
        slot[0] = static_cast<std::uint8_t>(k + 1);
        slot[SongSlot::size - 1] = static_cast<std::uint8_t>(k + 1);
    }
    std::memcpy(record + SongRecord::trailer, trailer_default, sizeof trailer_default);
}

// Sets two fields and clears nothing, unlike init_new_song; other bytes of the record keep their
// content.
void init_pattern_param(std::uint8_t* param) {
    param[PatternParam::tact] = pattern_tact_default;
    param[PatternParam::length] = pattern_length_default;
}

void init_song_area(std::uint8_t* area) {
    for (std::size_t j = 0; j < SongArea::song_count; ++j) {
        init_new_song(area + SongArea::songs + SongRecord::size * j);
    }
    for (std::size_t j = 0; j < SongArea::pattern_count; ++j) {
        init_pattern_param(area + SongArea::pattern_params + PatternParam::size * j);
    }
    // Words are stored low byte first whatever the host's byte order: 0x1234 would become 0x34,
    // 0x12.
    for (std::size_t j = 0; j < SongArea::word_count; ++j) {
        std::uint8_t* word = area + SongArea::words + 2 * j;
        word[0] = static_cast<std::uint8_t>(SongArea::word_default & 0xFF);
        word[1] = static_cast<std::uint8_t>(SongArea::word_default >> 8);
    }
}

// Each byte gives two digits and a blank, also the last one, and no newline follows: 10 and 255
// print as "0A FF ". A count of 0 prints nothing.
void print_hex_bytes(const std::uint8_t* bytes, std::uint16_t count) {
    for (std::uint16_t i = 0; i < count; ++i) std::printf("%02X ", bytes[i]);
}

}  // namespace sty
