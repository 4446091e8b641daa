// The model holds the file as decoded values: blocks once per byte range,
// names and entries, events handed out from the runs' bytes, tail bytes, and
// for each damaged run one reason.
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "fixture.h"
#include "model/model.h"
#include "model/selection.h"

namespace sty {
namespace {

namespace fx = fixture;

// A laid out file with the bytes it was laid out from.
struct Model {
    explicit Model(fx::Bytes file_bytes) : file(std::move(file_bytes)) {
        valid = lay_out(FileBytes(std::span<const std::uint8_t>(file)), layout);
    }
    fx::Bytes file;
    FileLayout layout;
    bool valid = false;
};

std::vector<RunEvent> events_of(const FileLayout& layout, const RunLayout& run) {
    std::vector<RunEvent> events;
    for_each_event(layout, run, [&events](const RunEvent& event) { events.push_back(event); });
    return events;
}

TEST(FileModel, HoldsBlocksNamesEventsAndTailsAsDecodedValues) {
    fx::Bytes block = fx::empty_block();
    fx::put_u8(block, StyleBlock::tempo, 90);
    fx::set_track_sound(block, 2, 0x0045, 100, 15);
    fx::Bytes run = fx::events({fx::note_event(3, 60, 50, 12), fx::end_track_event(0)});
    run.push_back(0xAB);
    run.push_back(0xCD);
    const Model model(fx::style_file({{"Pop", {1, 2, 3}, 4, fx::style_data(block, {run})},
                                      {"Ballad", {0, 0, 0}, 0, fx::style_data(fx::empty_block(), {})}}));
    ASSERT_TRUE(model.valid);
    const FileLayout& layout = model.layout;
    ASSERT_EQ(layout.styles.size(), 2u);
    const StyleLayout& style = layout.styles[0];
    const StyleBlockValue block_value = style_block(layout, style);
    EXPECT_EQ(shown_tempo(block_value.parameters.tempo), 120);
    EXPECT_EQ(block_value.parameters.sounds[2], (TrackSoundValue{0x0045, 100, 15}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(layout.names[1].value.bytes.data())), "Ballad");

    const std::vector<RunLayout> runs = style_runs(layout, style);
    ASSERT_EQ(runs.size(), 1u);
    const RunLayout& only = runs[0];
    EXPECT_EQ(only.span.length, 10);
    const std::vector<RunEvent> events = events_of(layout, only);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].offset, only.span.offset);
    EXPECT_EQ(events[1].offset, only.span.offset + 4);
    EXPECT_EQ(events[0].value.kind, EventKind::note);
    EXPECT_EQ(events[0].value.tick, 3);
    EXPECT_EQ(events[0].value.note, 60);
    EXPECT_EQ(events[1].value.kind, EventKind::end_track);
    // The stored bytes come with each event, and encode to the same.
    std::uint8_t encoded[SeqEvent::size];
    encode_event(events[0].value, encoded);
    EXPECT_TRUE(std::equal(encoded, encoded + SeqEvent::size, events[0].bytes.begin()));
    EXPECT_EQ(only.tail_length, 2);
    EXPECT_EQ(only.tail[0], 0xAB);
    EXPECT_EQ(only.tail[1], 0xCD);
    EXPECT_EQ(run_damage(layout, style, only), RunDamage::none);
}

// A run of more events than one piece of the visit holds comes whole.
TEST(FileModel, HandsOutTheEventsOfALongRunInPieces) {
    std::vector<fx::Bytes> notes;
    for (int i = 0; i < 1000; ++i) notes.push_back(fx::note_event(static_cast<std::uint16_t>(i % 384), 60, 50, 12));
    const Model model(fx::style_file({{"Long", {0, 0, 0}, 0, fx::style_data(fx::empty_block(), {fx::events(notes)})}}));
    ASSERT_TRUE(model.valid);
    const RunLayout run = style_runs(model.layout, model.layout.styles[0])[0];
    const std::vector<RunEvent> events = events_of(model.layout, run);
    ASSERT_EQ(events.size(), 1000u);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].offset, run.span.offset + static_cast<std::int64_t>(4 * i));
        EXPECT_EQ(events[i].value.tick, i % 384);
    }
}

// Styles of len 0 one behind the other read one block and share its runs.
TEST(FileModel, StylesReadingOneBlockShareItsValues) {
    const fx::Bytes run = fx::events({fx::note_event(0, 60, 50, 12), fx::end_track_event(0)});
    std::vector<fx::StyleSpec> styles(3, {"Zero", {0, 0, 0}, 0, {}, 0});
    styles[0].data = fx::style_data(fx::empty_block(), {run});
    const Model model(fx::style_file(styles));
    ASSERT_TRUE(model.valid);
    const std::vector<StyleLayout>& laid_out = model.layout.styles;
    ASSERT_EQ(laid_out.size(), 3u);
    ASSERT_TRUE(laid_out[0].has_offsets);
    EXPECT_EQ(style_block(model.layout, laid_out[1]), style_block(model.layout, laid_out[0]));
    EXPECT_EQ(style_block(model.layout, laid_out[2]), style_block(model.layout, laid_out[0]));
    for (const StyleLayout& style : laid_out) {
        EXPECT_EQ(style.shares_runs_of, 0) << style.index;
        const std::vector<RunLayout>& runs = style_runs(model.layout, style);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(run_damage(model.layout, style, runs[0]), RunDamage::past_style) << style.index;
        EXPECT_EQ(events_of(model.layout, runs[0]).size(), 2u);
    }
}

// The first of the layout's rules that damages a run is its reason.
TEST(FileModel, EachDamagedRunHasOneReason) {
    const fx::Bytes run = fx::events({fx::note_event(0, 60, 50, 12), fx::end_track_event(0)});
    const std::int64_t run_at = static_cast<std::int64_t>(fx::first_style_start(1) + StyleBlock::size);
    fx::Bytes in_block = fx::empty_block();
    fx::set_offset(in_block, 0, 0x0100);
    fx::Bytes held = fx::style_file({{"Held", {0, 0, 0}, 0, fx::style_data(fx::empty_block(), {run})}});
    // The name list moved onto the run's bytes, which it claims first.
    fx::put_i32(held, StyleFileHeader::name_list_offset, static_cast<std::int32_t>(run_at));
    const fx::Bytes whole = fx::style_file({{"Cut", {0, 0, 0}, 0, fx::style_data(fx::empty_block(), {run})}});
    const struct {
        const char* name;
        fx::Bytes file;
        RunDamage damage;
    } cases[] = {
        {"wrapped", fx::style_file({{"Wrap", {0, 0, 0}, 0, fx::wrapping_block()}}),
         RunDamage::wrapped},
        {"in block", fx::style_file({{"In", {0, 0, 0}, 0, in_block}}), RunDamage::in_block},
        {"past style",
         fx::style_file({{"Short", {0, 0, 0}, 0, fx::style_data(fx::empty_block(), {run}),
                          static_cast<int>(StyleBlock::size) + 4}}),
         RunDamage::past_style},
        {"past end", fx::truncated(whole, whole.size() - 2), RunDamage::past_end},
        {"held", held, RunDamage::held},
    };
    for (const auto& c : cases) {
        const Model model(c.file);
        ASSERT_TRUE(model.valid) << c.name;
        ASSERT_FALSE(model.layout.styles.empty()) << c.name;
        const StyleLayout& style = model.layout.styles[0];
        const std::vector<RunLayout> runs = style_runs(model.layout, style);
        ASSERT_FALSE(runs.empty()) << c.name;
        EXPECT_EQ(run_damage(model.layout, style, runs[0]), c.damage) << c.name;
    }
}

// A style's name is read once, and each output's form of it comes from
// that reading: the text a wish, a message and a document give, whether the
// MIDI export may name files by it, and the bytes the page shows.
TEST(FileModel, AStylesNameIsReadOnceForEveryOutput) {
    using namespace std::string_literals;
    const struct {
        std::string bytes;
        const char* text;
        bool plain;
        std::string page;  // name_bytes
        const char* shown;
    } cases[] = {
        {"Pop       ", "Pop", true, "Pop       ", "Pop"},
        {"Pop\0\0\0\0\0\0\0"s, "Pop", true, "Pop", "Pop"},
        {"  Jazz  \0\0"s, "  Jazz", true, "  Jazz  ", "  Jazz"},
        {"Pop\0X\0\0\0\0\0"s, "Pop", false, "Pop\0X\0\0\0\0\0"s, "Pop"},
        {"\x1b[2J\0\0\0\0\0\0"s, "\x1b[2J", false, "\x1b[2J\0\0\0\0\0\0"s, "?[2J"},
        {"Caf\xe9      ", "Caf\xe9", false, "Caf\xe9      ", "Caf?"},
    };
    std::vector<fx::StyleSpec> styles;
    for (const auto& c : cases) styles.push_back({c.bytes, {0, 0, 0}, 0, fx::empty_block()});
    const Model model(fx::style_file(styles));
    ASSERT_TRUE(model.valid);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const StyleName name = style_name_of(model.layout, static_cast<int>(i));
        EXPECT_TRUE(name.whole()) << i;
        EXPECT_EQ(name.text(), c.text) << i;
        EXPECT_EQ(name.plain(), c.plain) << i;
        EXPECT_EQ(name.name_bytes(), c.page) << i;
        EXPECT_EQ(style_name(model.layout, static_cast<int>(i)), c.text) << i;
        EXPECT_EQ(shown_style_name(model.layout, static_cast<int>(i)), c.shown) << i;
    }
    EXPECT_EQ(listed_styles(model.layout).substr(0, 24), "U1 Pop, U2 Pop, U3   Jaz");
    // A name the end of the file cuts: no text, but the page shows what
    // there is of it; a style past the name list has no name.
    const Model cut(fx::truncated(fx::style_file({{"Ballad", {0, 0, 0}, 0, {}}}), 32 + 4));
    const StyleName ballad = style_name_of(cut.layout, 0);
    EXPECT_EQ(ballad.holding, Holding::raw);
    EXPECT_FALSE(ballad.whole());
    EXPECT_EQ(ballad.text(), "");
    EXPECT_EQ(ballad.name_bytes(), "Ball");
    EXPECT_EQ(style_name_of(cut.layout, 1).holding, Holding::missing);
    EXPECT_EQ(style_name_of(cut.layout, -1).bytes, "");
}

}  // namespace
}  // namespace sty
