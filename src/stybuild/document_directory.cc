// The parts of the document around the styles: its format and version, the
// file's header, the name list, the style table, a partial document's list
// of the styles it leaves out, and the gaps.
#include "stybuild/document_reader.h"

namespace sty::document_reading {

bool style_name_bytes(const std::string& text, StyleNameEntryValue& name) {
    name = {};
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        unsigned code = lead;
        if (lead >= 0x80) {
            // Two bytes of UTF-8 carry U+0080 to U+07FF; only up to U+00FF is a byte.
            if ((lead & 0xE0) != 0xC0 || i + 1 == text.size()) return false;
            code = (lead & 0x1Fu) << 6 | (static_cast<unsigned char>(text[++i]) & 0x3Fu);
            if (code > 0xFF) return false;
        }
        if (length == StyleNameEntry::size) return false;
        name.bytes[length++] = static_cast<std::uint8_t>(code);
    }
    return true;
}

bool DocumentReader::name_from_code_points(const std::string& text) {
    if (text.find('\0') == std::string::npos && style_name_bytes(text, name_.value)) {
        name_.length = StyleNameEntry::size;
        return true;
    }
    return fail("a name of more than 10 characters, or with a character past U+00FF or a zero; use hex");
}

std::optional<bool> DocumentReader::number_in_directory(Level& level, std::int64_t value) {
    const Key k = level.id;
    switch (level.frame) {
        case Frame::root:
            if (k == Key::version) {
                if (value != 1 && value != 2) return fail("version " + std::to_string(value) + ", not 1 or 2");
                document_.version = static_cast<int>(value);
                version_known_ = true;
                if (value == 2 && !deferred_error_.empty()) {
                    error_ = deferred_error_;
                    return false;
                }
                return true;
            }
            if (k == Key::size) {
                document_.size_place = where();
                if (!store(document_.size, value)) return false;
                size_known_ = true;
                return true;
            }
            break;
        case Frame::header:
            if (k == Key::name_list_offset) document_.name_list_offset_place = where();
            if (k == Key::style_table_offset) document_.style_table_offset_place = where();
            if (const std::optional<bool> stored = store_field(header_fields, document_.header, k, value)) return *stored;
            break;
        case Frame::name: if (k == Key::index) return store(name_.index, value); break;
        case Frame::entry:
            if (k == Key::index) return store(entry_.index, value);
            if (const std::optional<bool> stored = store_field(entry_fields, entry_.value, k, value)) return *stored;
            break;
        case Frame::ramadr:
            if (level.count > 3) return fail("more than 3 address bytes");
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

std::optional<bool> DocumentReader::string_in_directory(const Level& level, const std::string& value) {
    const Key k = level.id;
    switch (level.frame) {
        case Frame::root:
            if (k == Key::format) return value == json_format || fail("a document of the format \"" + shown(value) + "\"");
            if (k == Key::file) {
                document_.file = value;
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
                if ((name_seen_ & name_hex) != 0) return true;
                return name_from_code_points(value);
            }
            if (k == Key::hex) {
                std::vector<std::uint8_t> bytes;
                if (!decode_hex(value, bytes)) return false;
                if (bytes.empty() || bytes.size() > StyleNameEntry::size) return fail("a name of 1 to 10 bytes");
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

}  // namespace sty::document_reading
