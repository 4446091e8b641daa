// The parts of the document around the styles: its format and version, the
// file's header, the name list, the style table, a partial document's list
// of the styles it leaves out, and the gaps.
#include "stybuild/document_reader.h"

#include <cstdio>

namespace sty::document_reading {

// Packs one byte per character into name from the front. The reset leaves zeros after a shorter
// name, so stale bytes of the name before can't show through. When it returns false, name may
// already hold the characters read so far, so the value counts only on true.
bool style_name_bytes(const std::string& text, StyleNameEntryValue& name) {
    name = {};
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        unsigned code = lead;
        if (lead >= 0x80) {
            // Two bytes of UTF-8 carry U+0080 to U+07FF; only up to U+00FF is a byte.
            if ((lead & 0xE0) != 0xC0 || i + 1 == text.size()) return false;
            // The prefix increment takes the second byte here, so the loop's own step lands on the
            // next character. For the bytes C3 A9 this gives 3 << 6 | 0x29 = 0xE9; C4 80 gives
            // 0x100, which the next line refuses.
            code = (lead & 0x1Fu) << 6 | (static_cast<unsigned char>(text[++i]) & 0x3Fu);
            if (code > 0xFF) return false;
        }
        // Tested before the write: the tenth character still fits, and an eleventh is refused
        // before it could be stored past the array.
        if (length == StyleNameEntry::size) return false;
        name.bytes[length++] = static_cast<std::uint8_t>(code);
    }
    return true;
}

// A zero is refused because padding is zeros too: a name ending in one would give the same bytes
// as the name without it. The length is the full entry even for a short text, since the padding
// belongs to the name.
bool DocumentReader::name_from_code_points(const std::string& text) {
    if (text.find('\0') == std::string::npos && style_name_bytes(text, name_.value)) {
        name_.length = StyleNameEntry::size;
        return true;
    }
    return fail("a name of more than 10 characters, or with a character past U+00FF or a zero; use hex");
}

// Three answers: true when the value is stored, false when an error is set, and nothing when the
// field is none of these, which lets on_number ask the style and the run next.
std::optional<bool> DocumentReader::number_in_directory(Level& level, std::int64_t value) {
    const Key k = level.id;
    switch (level.frame) {
        case Frame::root:
            if (k == Key::version) {
                if (value < 1 || value > json_version) {
                    return fail("version " + std::to_string(value) + ", not 1, 2 or 3");
                }
                document_.version = static_cast<int>(value);
                version_known_ = true;
                // An error put off until the version was known counts from version 2 on. It is
                // copied straight into error_, not passed to fail(), which would put the place and
                // path of the version before it.
                if (value >= 2 && !deferred_error_.empty()) {
                    error_ = deferred_error_;
                    return false;
                }
                return true;
            }
            if (k == Key::size) {
                document_.size_place = where();
                if (!store(document_.size, value)) return false;
                // Set only once the size is stored, since limiting_file() then quotes
                // document_.size as the bound of the lists.
                size_known_ = true;
                return true;
            }
            break;
        case Frame::header:
            // The places are noted before store_field, because its answer leaves the function.
            if (k == Key::name_list_offset) document_.name_list_offset_place = where();
            if (k == Key::style_table_offset) document_.style_table_offset_place = where();
            if (const std::optional<bool> stored = store_field(header_fields, document_.header, k, value)) return *stored;
            break;
        case Frame::name: if (k == Key::index) return store(name_.index, value); break;
        case Frame::entry:
            // The index is no member of entry_fields, so it is taken before the table is searched;
            // range_of makes the same exception.
            if (k == Key::index) return store(entry_.index, value);
            if (const std::optional<bool> stored = store_field(entry_fields, entry_.value, k, value)) return *stored;
            break;
        case Frame::ramadr:
            // The count already includes this byte, so the first has count 1 and goes to slot 0. A
            // fourth is refused before it is stored; too few are found when the list closes.
            if (level.count > 3) return fail("more than 3 address bytes");
            // A style and a table entry both have such a list; the level below the top tells whose
            // it is. The style's address is optional and comes into being with its first byte.
            if (stack_[stack_.size() - 2].frame == Frame::style) {
                if (!style_.ramadr) {
                    style_.ramadr_place = where();
                    style_.ramadr.emplace();
                }
                return store_item((*style_.ramadr)[static_cast<std::size_t>(level.count - 1)], value, ramadr_items);
            }
            return store_item(entry_.value.ramadr[static_cast<std::size_t>(level.count - 1)], value, ramadr_items);
        case Frame::partial:
            if (k == Key::crc32) return store(document_.crc32, value);
            break;
        case Frame::left_out_style:
            if (k == Key::index) {
                // The range is checked first, so that no index outside it is narrowed to int and
                // listed.
                if (!in_field_range(value)) return false;
                document_.left_out.push_back(static_cast<int>(value));
                return true;
            }
            break;
        case Frame::gap: if (k == Key::offset) return store(gap_.offset, value); break;
        default: break;
    }
    return std::nullopt;
}

// Answers as number_in_directory does: no value means that the string belongs to another part of
// the document, not that it is wrong.
std::optional<bool> DocumentReader::string_in_directory(const Level& level, const std::string& value) {
    const Key k = level.id;
    switch (level.frame) {
        case Frame::root:
            if (k == Key::format) return value == json_format || fail("a document of the format \"" + shown(value) + "\"");
            if (k == Key::file) {
                document_.file = value;
                return true;
            }
            if (k == Key::notation) {
                // The names of notes and keys in the document's words.
                if (value != "german" && value != "english") return fail("the notation \"" + shown(value) + "\"");
                notation_seen_ = true;
                english_ = value == "english";
                notation_place_ = where_mark();
                return true;
            }
            break;
        case Frame::header:
            if (k == Key::magic) {
                if (value != file_magic) return fail("the magic must be " + std::string(file_magic));
                std::copy_n(file_magic, file_magic_length, document_.header.magic.begin());
                return true;
            }
            if (k == Key::reserved) return fixed_hex(value, document_.header.reserved);
            break;
        case Frame::name:
            if (k == Key::name) {
                // Its hex, where it has one, builds the name.
                name_seen_ |= name_text;
                // With the hex already read, the text changes nothing. In the other order the hex
                // branch below overwrites what the text built, so the hex decides either way.
                if ((name_seen_ & name_hex) != 0) return true;
                return name_from_code_points(value);
            }
            if (k == Key::hex) {
                std::vector<std::uint8_t> bytes;
                if (!decode_hex(value, bytes)) return false;
                if (bytes.empty() || bytes.size() > StyleNameEntry::size) return fail("a name of 1 to 10 bytes");
                // Cleared first, so that a hex of fewer than ten bytes is followed by zeros and
                // not by the rest of a name read from the text.
                name_.value = {};
                std::copy(bytes.begin(), bytes.end(), name_.value.bytes.begin());
                name_.length = static_cast<std::uint8_t>(bytes.size());
                // All ten bytes are a name of its own, whatever they are;
                // fewer are a name cut by the end of the file, shown raw.
                if (name_.length < StyleNameEntry::size) name_.holding = Holding::raw;
                name_seen_ |= name_hex;
                return true;
            }
            break;
        case Frame::left_out_style:
            if (k == Key::name) return true;  // a reader's aid
            break;
        default: break;
    }
    return std::nullopt;
}

namespace {

// The digits are a least width, not a cut: 0x1F shows as 0x1F with 2 and as 0x001F with 4. The
// buffer holds the prefix, its closing zero and the 16 digits of the largest value.
std::string hex_text(std::uint64_t value, int digits) {
    char text[sizeof "0x" + 16];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

// Lays the gap's bytes over an image of the file, with a flag for each byte given. Gaps may touch,
// overlap or repeat as long as they agree, and may come in any order; runs_of_gaps() cuts the
// image into runs at the end.
bool DocumentReader::add_gap() {
    const std::size_t length = gap_.bytes.size();
    // Added in 64 bits, as an offset near the top of its 32-bit range plus a length would overflow
    // an int.
    const std::int64_t end = gap_.offset + static_cast<std::int64_t>(length);
    if (end > largest_built_file) {
        return fail("it would reach to byte " + std::to_string(end) + "; stybuild builds no file longer than " +
                    std::to_string(largest_built_file) + " bytes");
    }
    const auto first = static_cast<std::size_t>(gap_.offset);
    if (static_cast<std::size_t>(end) > gap_image_.size()) {
        // Grown as a vector grows, but never past the longest file built.
        if (static_cast<std::size_t>(end) > gap_image_.capacity()) {
            // With room for 100 bytes, an end of 110 asks for 200 and an end of 300 for 300.
            // Reserving by hand keeps resize from choosing a capacity past the limit.
            const std::size_t room = std::max(static_cast<std::size_t>(end),
                                              std::min(2 * gap_image_.capacity(), std::size_t{largest_built_file}));
            gap_image_.reserve(room);
            gap_given_.reserve(room);
        }
        // Bytes between gaps become zero but stay flagged as not given, so they join no run and
        // conflict with nothing.
        gap_image_.resize(static_cast<std::size_t>(end), 0);
        gap_given_.resize(static_cast<std::size_t>(end), false);
    }
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t at = first + i;
        const std::uint8_t byte = gap_.bytes[i];
        if (gap_given_[at] && gap_image_[at] != byte) {
            return fail("it gives " + hex_text(byte, 2) + " at " + hex_text(at, 4) + ", where an earlier gap gives " +
                        hex_text(gap_image_[at], 2) + ": a gap must agree with what it lies over");
        }
        gap_image_[at] = byte;
        gap_given_[at] = true;
    }
    // Past this number a gap still gives its bytes but is not remembered by name. The level below
    // the top is the list of gaps, whose count includes this one, hence the minus 1 for its index.
    if (gap_names_.size() < named_gaps) {
        gap_names_.push_back({gap_.offset, length, stack_[stack_.size() - 2].count - 1, gap_.place});
    }
    gap_.bytes.clear();
    return true;
}

// Merges the gaps into runs without a break: one of 3 bytes at 4 and one of 2 bytes at 7 become a
// single run of 5 bytes at 4. Called once the root has passed its checks, as it gives up the
// image.
void DocumentReader::runs_of_gaps() {
    // The gap that gives a run's first byte begins there, as the byte
    // before it is given by none: the first of them in the list names it.
    std::stable_sort(gap_names_.begin(), gap_names_.end(),
                     [](const GapName& a, const GapName& b) { return a.offset < b.offset; });
    std::size_t at = 0;
    const std::size_t size = gap_given_.size();
    while (at < size) {
        if (!gap_given_[at]) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < size && gap_given_[end]) ++end;
        DocGap run;
        run.offset = static_cast<std::int64_t>(at);
        run.bytes.assign(gap_image_.begin() + static_cast<std::ptrdiff_t>(at),
                         gap_image_.begin() + static_cast<std::ptrdiff_t>(end));
        // The place of the whole list stands in until a gap that begins the run is found.
        run.place = document_.gaps_place;
        const auto name = std::lower_bound(gap_names_.begin(), gap_names_.end(), run.offset,
                                           [](const GapName& a, std::int64_t offset) { return a.offset < offset; });
        // The search gives the first name at or after the run's offset, which may be a later gap
        // when the one that begins the run was not remembered, so the offsets must be equal.
        if (name != gap_names_.end() && name->offset == run.offset) {
            run.index = name->index;
            run.place = name->place;
        }
        document_.gaps.push_back(std::move(run));
        at = end;
    }
    // Swapping with an empty vector gives the memory back at once, where clear() would keep the
    // capacity.
    std::vector<std::uint8_t>().swap(gap_image_);
    std::vector<bool>().swap(gap_given_);
    std::vector<GapName>().swap(gap_names_);
}

}  // namespace sty::document_reading
