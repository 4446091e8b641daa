// The input of the document reader: the document a block at a time, and
// the places (line and column) of its characters, kept as offsets until a
// message asks for them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <cstdio>

#include "stybuild/build.h"

namespace sty::document_reading {

// Where a character stood in the document: line and column from 1, the
// column counting bytes.
using Place = DocPlace;

// A place known by its offset in the input, whose line and column are
// counted only when a message asks for them, or pinned when the block that
// holds it is about to go: most places are never asked for.
struct Mark {
    std::int64_t at = -1;  // of the character; -1 when none or pinned
    Place place;           // once pinned (line 0: not pinned); read only while at is -1
    bool known() const { return at >= 0 || place.line > 0; }
};

// The input, a block at a time, and the line and column of any character of
// the block in hand: the parser's string views point into the block, and its
// line breaks are counted up to each place asked for, which only moves on.
class Input {
public:
    explicit Input(std::FILE* stream) : stream_(stream) { newlines_.reserve(sizeof block_ / 16); }

    // The next block; false at the end of the input or on a read error.
    bool refill() {
        const std::size_t lines = newlines_.size();
        if (lines > 0) line_start_ = offset_ + static_cast<std::int64_t>(newlines_.back()) + 1;
        line_ += static_cast<long>(lines);
        offset_ += static_cast<std::int64_t>(filled_);
        filled_ = std::fread(block_, 1, sizeof block_, stream_);
        key_room_ = std::min(filled_, sizeof block_ - 16);
        // The block's line breaks, found once.
        newlines_.clear();
        next_ = 0;
        for (const char* p = block_; (p = static_cast<const char*>(std::memchr(p, '\n', filled_ - static_cast<std::size_t>(p - block_)))) != nullptr; ++p) {
            newlines_.push_back(static_cast<std::uint32_t>(p - block_));
        }
        return filled_ > 0;
    }
    bool read_error() const { return std::ferror(stream_) != 0; }
    const char* data() const { return block_; }
    // The end of the block's room: bytes before it may be read, those past
    // size() being left from an earlier block or zero.
    const char* room_end() const { return block_ + sizeof block_; }
    std::size_t size() const { return filled_; }

    // Whether p points into the block in hand, not at a copy of the parser's.
    bool holds(const char* p) const { return p >= block_ && p <= block_ + filled_; }
    // Whether the block's room holds n bytes from p, read or not.
    bool holds_room(const char* p, std::size_t n) const {
        return p >= block_ && n <= sizeof block_ && p <= block_ + (sizeof block_ - n);
    }

    // The place of the character at index at of the block in hand; the
    // places asked for only move on.
    Place place_at(std::size_t at) {
        while (next_ < newlines_.size() && newlines_[next_] < at) ++next_;
        const std::int64_t line_start =
            next_ > 0 ? offset_ + static_cast<std::int64_t>(newlines_[next_ - 1]) + 1 : line_start_;
        return {line_ + static_cast<long>(next_), static_cast<long>(offset_ + static_cast<std::int64_t>(at) - line_start + 1)};
    }
    Place place_of(const char* p) { return place_at(static_cast<std::size_t>(p - block_)); }

    // The mark of the character back characters before p; none when p
    // points into a copy of the parser's.
    // A string's quote, just before its first piece, is on the same line
    // even when it ended the block before.
    Mark mark(const char* p, long back) const {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(block_);
        if (at > filled_) return {};
        return {offset_ + static_cast<std::int64_t>(at) - back, {}};
    }
    // The mark of a key's opening quote, one character before its first
    // at p, when p points into the block in hand and 16 bytes from it lie
    // in the block's room (for find_key_in_place); false otherwise.
    bool key_mark(const char* p, Mark& mark) const {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(block_);
        if (at > key_room_) return false;
        mark.at = offset_ + static_cast<std::int64_t>(at) - 1;
        return true;
    }
    // The mark of the character at p, when p points into the block in hand;
    // false otherwise.
    bool value_mark(const char* p, Mark& mark) const {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(block_);
        if (at > filled_) return false;
        mark.at = offset_ + static_cast<std::int64_t>(at);
        return true;
    }
    // The place of a mark of the block in hand, or pinned.
    Place place(const Mark& mark) const {
        if (mark.at < 0) return mark.place;
        std::size_t before = 0;
        if (mark.at >= offset_) {
            const auto at = static_cast<std::uint32_t>(mark.at - offset_);
            before = static_cast<std::size_t>(std::lower_bound(newlines_.begin(), newlines_.end(), at) - newlines_.begin());
        }
        const std::int64_t line_start =
            before > 0 ? offset_ + static_cast<std::int64_t>(newlines_[before - 1]) + 1 : line_start_;
        return Place{line_ + static_cast<long>(before), static_cast<long>(mark.at - line_start + 1)};
    }
    void pin(Mark& mark) const {
        if (mark.at < 0) return;
        mark.place = place(mark);
        mark.at = -1;
    }

private:
    std::FILE* stream_;
    char block_[1 << 16]{};  // zero at first, so that a key may be read past its end
    std::size_t filled_ = 0;
    // The last index at which a key's first character may stand for
    // key_mark: in the block's bytes, with 16 bytes of room from it.
    std::size_t key_room_ = 0;
    std::vector<std::uint32_t> newlines_;  // of the block in hand
    std::size_t next_ = 0;                 // the first of them not before the last place asked for
    std::int64_t offset_ = 0;              // of the block's first byte in the input
    long line_ = 1;                        // of the block's first byte
    std::int64_t line_start_ = 0;          // offset of the first byte of that line
};

}  // namespace sty::document_reading
