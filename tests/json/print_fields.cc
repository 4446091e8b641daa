// Prints the table of the document's fields (json/fields.h) as JSON, for
// the test that holds the schema to it: each object's fields with their
// ranges and "_text" words, its other keys, and the arrays of numbers with
// the ranges of their items; and the table of report codes (model/report.h)
// with their kinds and whether the document's problems use them, which the
// schema's list of codes and the manual page's lists are held to.
#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "json/fields.h"
#include "model/report.h"

namespace {

using sty::Key;

const char* separator = "\n  ";

void begin_item() {
    std::printf("%s", separator);
    separator = ",\n  ";
}

const char* name(Key key) { return sty::key_name(key).data(); }

// One object: its fields, from its table or its event type's, and its
// other keys (those of object_keys and more).
template <typename Fields>
void object(std::string_view object_name, const Fields& fields, std::string_view type = {},
            std::initializer_list<Key> more = {}) {
    begin_item();
    std::printf("{\"object\": \"%.*s\"", static_cast<int>(object_name.size()), object_name.data());
    if (!type.empty()) std::printf(", \"type\": \"%.*s\"", static_cast<int>(type.size()), type.data());
    std::printf(", \"fields\": [");
    const char* comma = "";
    for (const auto& f : fields) {
        std::printf("%s{\"key\": \"%s\", \"low\": %lld, \"high\": %lld, \"boolean\": %s, \"read\": %s", comma,
                    name(f.key), static_cast<long long>(f.low), static_cast<long long>(f.high),
                    f.boolean ? "true" : "false", f.read_back ? "true" : "false");
        if (f.text != nullptr) std::printf(", \"text\": \"%s\"", name(f.text_key));
        std::printf("}");
        comma = ", ";
    }
    std::printf("], \"others\": [");
    comma = "";
    for (const sty::ObjectKeys& keys : sty::object_keys) {
        if (keys.object != object_name) continue;
        for (const Key key : keys.keys) {
            if (key == Key::unknown) break;
            std::printf("%s\"%s\"", comma, name(key));
            comma = ", ";
        }
    }
    for (const Key key : more) {
        std::printf("%s\"%s\"", comma, name(key));
        comma = ", ";
    }
    std::printf("]}");
}

constexpr std::array<sty::Field<int>, 0> no_fields{};

void items(const char* object_name, Key key, const sty::Items& items) {
    begin_item();
    std::printf("{\"items\": \"%s\", \"key\": \"%s\", \"low\": %lld, \"high\": %lld}", object_name, name(key),
                static_cast<long long>(items.low), static_cast<long long>(items.high));
}

}  // namespace

int main() {
    std::printf("[");
    object("document", no_fields);
    object("partial", no_fields);
    object("left_out", no_fields);
    object("header", sty::header_fields);
    object("name", no_fields);
    object("entry", sty::entry_fields);
    object("style", sty::parameter_fields);
    object("block", no_fields);
    object("note_retrigger", sty::note_retrigger_fields);
    object("tension", sty::tension_fields);
    object("wrap_around", sty::wrap_around_fields);
    object("sound", sty::sound_fields);
    object("chord_variation", sty::chord_variation_fields);
    object("element_table", no_fields);
    object("pattern_setting", sty::pattern_setting_fields);
    object("run", no_fields);
    for (const sty::EventType& type : sty::event_types) {
        if (type.kind == sty::EventKind::other) {
            object("event", type, type.word, {Key::hex});
        } else if (type.spare_high >= 0) {
            object("event", type, type.word, {Key::spare});
            // The spare bits: written only where they are not 0.
            begin_item();
            std::printf("{\"spare\": \"%s\", \"low\": 1, \"high\": %lld}", type.word.data(),
                        static_cast<long long>(type.spare_high));
        } else {
            object("event", type, type.word);
        }
    }
    object("gap", no_fields);
    object("problem", no_fields);
    items("entry", Key::ramadr, sty::ramadr_items);
    items("style", Key::ramadr, sty::ramadr_items);
    items("element_table", Key::values, sty::element_value_items);
    items("style", Key::offsets, sty::offset_items);
    constexpr const char* kinds[] = {"structure", "value", "request", "repair", "midi", "import"};
    for (const sty::ReportCodeInfo& code : sty::report_codes) {
        begin_item();
        std::printf("{\"code\": \"%s\", \"kind\": \"%s\", \"in_document\": %s}", code.text,
                    kinds[static_cast<std::size_t>(code.kind)], code.in_document ? "true" : "false");
    }
    std::printf("\n]\n");
    return 0;
}
