// The tree of the JSON document (json/tree.h) against what the writer
// writes: every object's keys are members of its node, in the node's order
// (an event's in its type's), every nested object and array is of the
// member's node, and every array of a fixed count holds it; over the seed
// files, whose views, raw and missing structures, gaps and problems reach
// every node the writer writes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "corpus.h"
#include "documents.h"
#include "json/tree.h"

namespace {

using nlohmann::ordered_json;
using sty::Key;
using sty::Node;

// The faults of one value against its node, each with its path.
void check_value(const ordered_json& value, Node node, const std::string& path, std::vector<std::string>& faults);

// An event's keys after its offset and type: its type's fields, each with
// its word, then its spare bits, or the hex of an event of no kind.
std::vector<std::string> event_order(const std::string& word) {
    std::vector<std::string> keys = {"offset", "type"};
    for (const sty::EventType& type : sty::event_types) {
        if (type.word != word) continue;
        if (type.kind == sty::EventKind::other) keys.push_back("hex");
        for (const auto& field : type) {
            keys.emplace_back(sty::key_name(field.key));
            if (field.has_text()) keys.emplace_back(sty::key_name(field.text_key));
        }
        if (type.spare_high >= 0) keys.emplace_back("spare");
    }
    return keys;
}

void check_object(const ordered_json& object, Node node, const std::string& path, std::vector<std::string>& faults) {
    const sty::NodeInfo& info = sty::node_info(node);
    std::vector<std::string> order;
    if (node == Node::event) {
        order = event_order(object.value("type", ""));
    } else {
        for (const sty::Member& member : info) order.emplace_back(sty::key_name(member.key));
    }
    std::size_t next = 0;
    for (const auto& [key, value] : object.items()) {
        std::size_t at = next;
        while (at < order.size() && order[at] != key) ++at;
        if (at == order.size()) {
            faults.push_back(path + "." + key + ": no member of " + std::string(info.name) + " after the keys before it");
            continue;
        }
        next = at + 1;
        const sty::Member* member = sty::member_of(node, sty::find_key(key));
        if (member == nullptr) {
            faults.push_back(path + "." + key + ": not in the node " + std::string(info.name));
            continue;
        }
        const bool nested = value.is_object() || value.is_array();
        const sty::Shape shape = value.is_object() ? sty::Shape::object
                                 : value.is_array() ? sty::Shape::array
                                                    : sty::Shape::scalar;
        if (member->shape != shape) {
            faults.push_back(path + "." + key + ": not of the member's shape");
        } else if (nested) {
            check_value(value, member->node, path + "." + key, faults);
        }
    }
}

void check_value(const ordered_json& value, Node node, const std::string& path, std::vector<std::string>& faults) {
    const sty::NodeInfo& info = sty::node_info(node);
    if (value.is_object()) {
        check_object(value, node, path, faults);
        return;
    }
    if (info.count >= 0 && static_cast<int>(value.size()) != info.count) {
        faults.push_back(path + ": " + std::to_string(value.size()) + " items, not " + std::to_string(info.count));
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
        const ordered_json& item = value[i];
        const std::string at = path + "[" + std::to_string(i) + "]";
        if (item.is_object() != (info.item != Node::ignored)) {
            faults.push_back(at + ": not an item of " + std::string(info.name));
        } else if (item.is_object()) {
            check_object(item, info.item, at, faults);
        }
    }
}

TEST(DocumentTree, TheWriterWritesEveryObjectAsItsNodeDescribesIt) {
    std::size_t documents = 0;
    for (const auto& [name, file] : sty::fixture::seed_files()) {
        const std::string text = sty::fixture::document_of(file);
        if (text.empty()) continue;
        ++documents;
        std::vector<std::string> faults;
        check_value(ordered_json::parse(text), Node::root, "", faults);
        EXPECT_TRUE(faults.empty()) << name << ": " << faults.front();
    }
    EXPECT_GT(documents, 1u);
}

}  // namespace
