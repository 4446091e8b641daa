// The text dump of some styles only: the title and the two directories as
// the full dump prints them, then the sections of the chosen styles alone.
// The walk still runs over every style, with every read and seek, so that
// whatever one style's walk does to the stream shows in the next section
// just as in the full dump: each chosen section is the full dump's, byte for
// byte.
#pragma once

#include <cstdint>
#include <vector>

#include "text/text.h"

namespace sty {

class SelectedTextSink final : public Sink {
public:
    // style_index is the walk's own record of the style it stands in;
    // chosen has one flag per style index, and an index past it is not
    // chosen.
    SelectedTextSink(TextSink& text, const std::int16_t& style_index, const std::vector<bool>& chosen)
        : text_(text), style_index_(style_index), chosen_(chosen) {}

    void not_a_style_file(const char* file_name) override { text_.not_a_style_file(file_name); }
    void title(const char* file_name) override { text_.title(file_name); }
    void name_list(std::int16_t count) override { text_.name_list(count); }
    void style_name(std::int16_t index, const char* name) override { text_.style_name(index, name); }
    void name_list_end() override { text_.name_list_end(); }
    void style_table(std::int16_t count) override { text_.style_table(count); }
    void table_entry(std::int16_t index, const std::uint8_t* entry) override { text_.table_entry(index, entry); }
    void style_table_end() override { text_.style_table_end(); }

    void style_block(std::int16_t index, const std::uint8_t* block) override {
        if (shown()) text_.style_block(index, block);
    }
    void offset_table(const std::uint8_t* offsets, const OrderMarks& marks) override {
        if (shown()) text_.offset_table(offsets, marks);
    }
    void run_start(RunKind kind, int run_index, std::int16_t style_index, std::uint32_t position) override {
        if (shown()) text_.run_start(kind, run_index, style_index, position);
    }
    void event(std::uint32_t position, const std::uint8_t* bytes) override {
        if (shown()) text_.event(position, bytes);
    }
    void events(std::uint32_t position, const std::uint8_t* records, std::size_t count) {
        if (shown()) text_.events(position, records, count);
    }
    void run_end(RunEnd end) override {
        if (shown()) text_.run_end(end);
    }
    void hex_row(std::uint32_t position, const std::uint8_t* bytes, int count) override {
        if (shown()) text_.hex_row(position, bytes, count);
    }
    void correction(std::int32_t bytes) override {
        if (shown()) text_.correction(bytes);
    }

private:
    bool shown() const {
        return style_index_ >= 0 && static_cast<std::size_t>(style_index_) < chosen_.size() &&
               chosen_[static_cast<std::size_t>(style_index_)];
    }

    TextSink& text_;
    const std::int16_t& style_index_;
    const std::vector<bool>& chosen_;
};

}  // namespace sty
