// Transcript lines as tests read them: objects, arrays, strings, numbers, true, false and
// null, parsed by a JSON library (nlohmann/json) rather than by code of our own, so that a
// fault of the transcript's writer cannot hide behind a matching fault of its reader.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

struct Json {
    enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Json> array;
    std::map<std::string, Json> object;

    bool is_null() const { return kind == Kind::null; }
    const Json& operator[](const std::string& key) const;  // null Json when absent
    const Json& operator[](size_t index) const;
    bool has(const std::string& key) const { return object.count(key) != 0; }
    int64_t integer() const { return static_cast<int64_t>(number); }
    std::string dump() const;
};

// Throws std::runtime_error on malformed input (text that is not UTF-8 included).
Json parse_json(const std::string& text);

}  // namespace test_support
