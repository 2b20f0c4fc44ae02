#include "tests/support/json.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace test_support {

namespace {

const Json kNull;

struct Parser {
    const std::string& s;
    size_t i = 0;

    [[noreturn]] void fail(const char* what) {
        throw std::runtime_error(std::string("json: ") + what + " at " + std::to_string(i) +
                                 " in " + s);
    }
    void ws() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) {
            ++i;
        }
    }
    bool take(const char* lit) {
        size_t n = std::char_traits<char>::length(lit);
        if (s.compare(i, n, lit) == 0) {
            i += n;
            return true;
        }
        return false;
    }
    void utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    std::string str() {
        if (i >= s.size() || s[i] != '"') {
            fail("string expected");
        }
        ++i;
        std::string out;
        while (i < s.size() && s[i] != '"') {
            char c = s[i++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i >= s.size()) {
                fail("bad escape");
            }
            char e = s[i++];
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u': {
                    if (i + 4 > s.size()) {
                        fail("bad \\u");
                    }
                    utf8(out, static_cast<unsigned>(std::stoul(s.substr(i, 4), nullptr, 16)));
                    i += 4;
                    break;
                }
                default:
                    out += e;
            }
        }
        if (i >= s.size()) {
            fail("unterminated string");
        }
        ++i;
        return out;
    }
    Json value() {
        ws();
        Json v;
        if (i >= s.size()) {
            fail("value expected");
        }
        char c = s[i];
        if (c == '{') {
            ++i;
            v.kind = Json::Kind::object;
            ws();
            if (i < s.size() && s[i] == '}') {
                ++i;
                return v;
            }
            for (;;) {
                ws();
                std::string k = str();
                ws();
                if (i >= s.size() || s[i] != ':') {
                    fail("':' expected");
                }
                ++i;
                v.object[k] = value();
                ws();
                if (i < s.size() && s[i] == ',') {
                    ++i;
                    continue;
                }
                if (i < s.size() && s[i] == '}') {
                    ++i;
                    return v;
                }
                fail("',' or '}' expected");
            }
        }
        if (c == '[') {
            ++i;
            v.kind = Json::Kind::array;
            ws();
            if (i < s.size() && s[i] == ']') {
                ++i;
                return v;
            }
            for (;;) {
                v.array.push_back(value());
                ws();
                if (i < s.size() && s[i] == ',') {
                    ++i;
                    continue;
                }
                if (i < s.size() && s[i] == ']') {
                    ++i;
                    return v;
                }
                fail("',' or ']' expected");
            }
        }
        if (c == '"') {
            v.kind = Json::Kind::string;
            v.string = str();
            return v;
        }
        if (take("true")) {
            v.kind = Json::Kind::boolean;
            v.boolean = true;
            return v;
        }
        if (take("false")) {
            v.kind = Json::Kind::boolean;
            return v;
        }
        if (take("null")) {
            return v;
        }
        size_t end = i;
        while (end < s.size() &&
               (std::isdigit(static_cast<unsigned char>(s[end])) || s[end] == '-' ||
                s[end] == '+' || s[end] == '.' || s[end] == 'e' || s[end] == 'E')) {
            ++end;
        }
        if (end == i) {
            fail("unexpected character");
        }
        v.kind = Json::Kind::number;
        v.number = std::stod(s.substr(i, end - i));
        i = end;
        return v;
    }
};

}  // namespace

const Json& Json::operator[](const std::string& key) const {
    auto it = object.find(key);
    return it == object.end() ? kNull : it->second;
}

const Json& Json::operator[](size_t index) const {
    return index < array.size() ? array[index] : kNull;
}

std::string Json::dump() const {
    switch (kind) {
        case Kind::null:
            return "null";
        case Kind::boolean:
            return boolean ? "true" : "false";
        case Kind::number: {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.15g", number);
            return buf;
        }
        case Kind::string:
            return "\"" + string + "\"";
        case Kind::array: {
            std::string out = "[";
            for (size_t k = 0; k < array.size(); ++k) {
                out += (k ? "," : "") + array[k].dump();
            }
            return out + "]";
        }
        case Kind::object: {
            std::string out = "{";
            bool first = true;
            for (const auto& [k, v] : object) {
                out += (first ? "\"" : ",\"") + k + "\":" + v.dump();
                first = false;
            }
            return out + "}";
        }
    }
    return "";
}

Json parse_json(const std::string& text) {
    Parser p{text};
    Json v = p.value();
    p.ws();
    if (p.i != text.size()) {
        p.fail("trailing characters");
    }
    return v;
}

}  // namespace test_support
