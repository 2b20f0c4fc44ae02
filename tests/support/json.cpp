/*
 * Parsed text is copied from the library's tree into plain Json values, and dump() copies the
 * other way to print them. Both conversions recurse through arrays and objects. Lookups return
 * references and never fail: whatever is absent leads to one shared null value, so a test can
 * chain several lookups and check only the last.
 */
#include "tests/support/json.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace test_support {

namespace {

// Lookups return references to this object, so it has to outlive them and stay unchanged.
const Json kNull;

Json from_library(const nlohmann::json& j) {
    Json v;
    switch (j.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            break;
        case nlohmann::json::value_t::boolean:
            v.kind = Json::Kind::boolean;
            v.boolean = j.get<bool>();
            break;
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            v.kind = Json::Kind::number;
            // Integers become doubles too, so they are exact only up to 2^53: 9007199254740993 is
            // read as 9007199254740992.
            v.number = j.get<double>();
            break;
        case nlohmann::json::value_t::string:
            v.kind = Json::Kind::string;
            v.string = j.get<std::string>();
            break;
        case nlohmann::json::value_t::array:
            v.kind = Json::Kind::array;
            for (const auto& item : j) {
                v.array.push_back(from_library(item));
            }
            break;
        case nlohmann::json::value_t::object:
            v.kind = Json::Kind::object;
            for (const auto& [key, item] : j.items()) {
                v.object[key] = from_library(item);
            }
            break;
        case nlohmann::json::value_t::binary:
            throw std::runtime_error("json: binary values do not occur in JSON text");
    }
    return v;
}

nlohmann::json to_library(const Json& v) {
    switch (v.kind) {
        case Json::Kind::null:
            return nullptr;
        case Json::Kind::boolean:
            return v.boolean;
        case Json::Kind::number:
            // Whole numbers print as integers, as the transcript writes them.
            if (std::trunc(v.number) == v.number && std::fabs(v.number) < 9.2e18) {
                // 3.0 prints as 3, while 2.5 falls through and stays a fraction. The limit lies
                // just below 2^63, past which the cast would be undefined; infinities fail it and
                // NaN fails the comparison with its own truncation.
                return static_cast<int64_t>(v.number);
            }
            return v.number;
        case Json::Kind::string:
            return v.string;
        case Json::Kind::array: {
            // Starting from an explicit array makes an empty one print as [] and not as null; the
            // object case does the same for {}.
            nlohmann::json out = nlohmann::json::array();
            for (const Json& item : v.array) {
                out.push_back(to_library(item));
            }
            return out;
        }
        case Json::Kind::object: {
            nlohmann::json out = nlohmann::json::object();
            for (const auto& [key, item] : v.object) {
                out[key] = to_library(item);
            }
            return out;
        }
    }
    return nullptr;
}

}  // namespace

// find() is used because the map's own operator[] would insert the key. A value that is not an
// object has an empty map and so gives null for every key. An explicit null looks the same as a
// missing key here; has() tells them apart.
const Json& Json::operator[](const std::string& key) const {
    auto it = object.find(key);
    return it == object.end() ? kNull : it->second;
}

const Json& Json::operator[](size_t index) const {
    return index < array.size() ? array[index] : kNull;
}

// The -1 keeps the output on one line, and false leaves non-ASCII characters as UTF-8 instead of
// escaping them.
std::string Json::dump() const {
    // Text that is not UTF-8 cannot have come from a parse; it is shown, not refused.
    return to_library(*this).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Json parse_json(const std::string& text) {
    try {
        return from_library(nlohmann::json::parse(text));
    } catch (const nlohmann::json::exception& e) {
        // The library's own exception type is turned into the promised one, with the whole text
        // added so that a failed test shows the line it could not read.
        throw std::runtime_error(std::string("json: ") + e.what() + " in " + text);
    }
}

}  // namespace test_support
