#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/host/machine.h"
#include "platform/host/system.h"
#include "platform/host/text.h"
#include "platform/host/transcript.h"
#include "platform/regdb/regdb.h"

namespace platform::registry {

namespace {

// Open keys are few and short-lived; a program that leaks them runs out here rather
// than growing the table without end.
constexpr size_t kMaxOpen = 64;
constexpr HKEY kFirstHandle = 0x100;

// The keys as a tree: each key is stored once, as its own name below its parent, so a
// deep key costs memory in proportion to its length rather than to the sum of its
// prefixes. Nodes are numbered; the root (HKEY_CLASSES_ROOT) is node 0.
using Node = uint32_t;
constexpr Node kRoot = 0;
std::map<std::pair<Node, std::string>, Node> g_children;  // (parent, folded name) -> child
std::vector<std::string> g_values{std::string()};         // by node; empty for none
std::map<HKEY, Node> g_open;                              // handle -> node
HKEY g_next = kFirstHandle;

std::string fold(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = text::fold(c);
    }
    return out;
}

// Walks the names of sub ("a\b\c") from base. Without create, false when sub has an
// empty name in it or names a key that does not exist; with it, missing keys are made.
bool walk(Node base, std::string_view sub, bool create, Node& out) {
    out = base;
    if (sub.empty()) {
        return true;
    }
    while (true) {
        size_t cut = sub.find('\\');
        std::string_view name = sub.substr(0, cut);
        if (name.empty()) {
            return false;
        }
        auto key = std::make_pair(out, fold(name));
        auto it = g_children.find(key);
        if (it != g_children.end()) {
            out = it->second;
        } else if (create) {
            Node made = static_cast<Node>(g_values.size());
            g_values.emplace_back();
            g_children.emplace(std::move(key), made);
            out = made;
        } else {
            return false;
        }
        if (cut == std::string_view::npos) {
            return true;
        }
        sub.remove_prefix(cut + 1);
    }
}

bool base_of(HKEY key, Node& base) {
    if (key == HKEY_CLASSES_ROOT) {
        base = kRoot;
        return true;
    }
    auto it = g_open.find(key);
    if (it == g_open.end()) {
        return false;
    }
    base = it->second;
    return true;
}

// The node of an existing key below hKey: ERROR_INVALID_PARAMETER for a handle that is
// not open, ERROR_BADKEY for a key that does not exist.
LONG existing_key(HKEY hKey, LPCSTR lpSubKey, Node& node) {
    Node base;
    if (!base_of(hKey, base)) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!walk(base, lpSubKey ? lpSubKey : "", false, node)) {
        return ERROR_BADKEY;
    }
    return ERROR_SUCCESS;
}

LONG open_key(HKEY hKey, LPCSTR lpSubKey, HKEY* phkResult) {
    if (!phkResult) {
        return ERROR_INVALID_PARAMETER;
    }
    *phkResult = 0;
    Node node;
    if (LONG result = existing_key(hKey, lpSubKey, node); result != ERROR_SUCCESS) {
        return result;
    }
    if (g_open.size() >= kMaxOpen) {
        return ERROR_OUTOFMEMORY;
    }
    HKEY h = g_next++;
    g_open[h] = node;
    *phkResult = h;
    return ERROR_SUCCESS;
}

LONG query_value(HKEY hKey, LPCSTR lpSubKey, LPSTR lpValue, LONG* lpcb) {
    // Without room for the terminator nothing could be stored that the caller can read.
    if (!lpValue || !lpcb || *lpcb < 1) {
        return ERROR_INVALID_PARAMETER;
    }
    Node node;
    if (LONG result = existing_key(hKey, lpSubKey, node); result != ERROR_SUCCESS) {
        return result;
    }
    const std::string& value = g_values[node];
    size_t n = std::min(value.size(), static_cast<size_t>(*lpcb - 1));
    std::memcpy(lpValue, value.data(), n);
    lpValue[n] = 0;
    *lpcb = static_cast<LONG>(n + 1);
    return ERROR_SUCCESS;
}

LONG close_key(HKEY hKey) {
    if (hKey == HKEY_CLASSES_ROOT) {
        return ERROR_SUCCESS;
    }
    return g_open.erase(hKey) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

}  // namespace

void reset() {
    g_children.clear();
    g_values.assign(1, std::string());
    g_open.clear();
    g_next = kFirstHandle;
    for (const machine::RegEntry& e : machine::current().registry) {
        Node node;
        const std::string& k = e.key;
        bool named = !k.empty() && k.front() != '\\' && k.back() != '\\' &&
                     k.find("\\\\") == std::string::npos;
        if (!named || !walk(kRoot, k, true, node)) {
            continue;  // machine.ini's reader lets no such key through
        }
        g_values[node] = e.value;  // a later line wins, as a second import would
    }
}

}  // namespace platform::registry

using platform::transcript::Event;

LONG RegOpenKey(HKEY hKey, LPCSTR lpSubKey, HKEY* phkResult) {
    LONG r = platform::registry::open_key(hKey, lpSubKey, phkResult);
    platform::transcript::emit(
        Event("reg").str("op", "open").str_or_null("key", lpSubKey).num("result", r));
    return r;
}

LONG RegQueryValue(HKEY hKey, LPCSTR lpSubKey, LPSTR lpValue, LONG* lpcb) {
    LONG r = platform::registry::query_value(hKey, lpSubKey, lpValue, lpcb);
    platform::transcript::emit(
        Event("reg").str("op", "query").str_or_null("subkey", lpSubKey).num("result", r));
    return r;
}

LONG RegCloseKey(HKEY hKey) {
    LONG r = platform::registry::close_key(hKey);
    platform::transcript::emit(Event("reg").str("op", "close").num("result", r));
    return r;
}
