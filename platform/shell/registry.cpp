#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/host/machine.h"
#include "platform/host/system.h"
#include "platform/host/text.h"
#include "platform/host/transcript.h"
#include "platform/shell/shell.h"

namespace platform::registry {

namespace {

// Open keys are few and short-lived; a program that leaks them runs out here rather
// than growing the table without end.
constexpr size_t kMaxOpen = 64;
constexpr HKEY kFirstHandle = 0x100;

std::map<std::string, std::string> g_values;  // folded path -> value
std::set<std::string> g_keys;                 // every folded path, intermediates too
std::map<HKEY, std::string> g_open;           // handle -> folded path
HKEY g_next = kFirstHandle;

std::string fold(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = text::fold(c);
    }
    return out;
}

// The folded path of sub below base; false when sub has an empty name in it.
bool join(const std::string& base, const char* sub, std::string& out) {
    out = base;
    if (!sub || !*sub) {
        return true;
    }
    std::string_view s = sub;
    while (true) {
        size_t cut = s.find('\\');
        std::string_view name = s.substr(0, cut);
        if (name.empty()) {
            return false;
        }
        out += (out.empty() ? "" : "\\") + fold(name);
        if (cut == std::string_view::npos) {
            return true;
        }
        s.remove_prefix(cut + 1);
    }
}

bool base_of(HKEY key, std::string& base) {
    if (key == HKEY_CLASSES_ROOT) {
        base.clear();
        return true;
    }
    auto it = g_open.find(key);
    if (it == g_open.end()) {
        return false;
    }
    base = it->second;
    return true;
}

// The full path of an existing key below hKey: ERROR_INVALID_PARAMETER for a handle that
// is not open, ERROR_BADKEY for a key that does not exist.
LONG existing_key(HKEY hKey, LPCSTR lpSubKey, std::string& path) {
    std::string base;
    if (!base_of(hKey, base)) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!join(base, lpSubKey, path) || (!path.empty() && !g_keys.count(path))) {
        return ERROR_BADKEY;
    }
    return ERROR_SUCCESS;
}

LONG open_key(HKEY hKey, LPCSTR lpSubKey, HKEY* phkResult) {
    if (!phkResult) {
        return ERROR_INVALID_PARAMETER;
    }
    *phkResult = 0;
    std::string path;
    if (LONG result = existing_key(hKey, lpSubKey, path); result != ERROR_SUCCESS) {
        return result;
    }
    if (g_open.size() >= kMaxOpen) {
        return ERROR_OUTOFMEMORY;
    }
    HKEY h = g_next++;
    g_open[h] = path;
    *phkResult = h;
    return ERROR_SUCCESS;
}

LONG query_value(HKEY hKey, LPCSTR lpSubKey, LPSTR lpValue, LONG* lpcb) {
    // Without room for the terminator nothing could be stored that the caller can read.
    if (!lpValue || !lpcb || *lpcb < 1) {
        return ERROR_INVALID_PARAMETER;
    }
    std::string path;
    if (LONG result = existing_key(hKey, lpSubKey, path); result != ERROR_SUCCESS) {
        return result;
    }
    auto it = g_values.find(path);
    std::string value = it == g_values.end() ? std::string() : it->second;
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
    g_values.clear();
    g_keys.clear();
    g_open.clear();
    g_next = kFirstHandle;
    for (const machine::RegEntry& e : machine::current().registry) {
        std::string path;
        if (!join("", e.key.c_str(), path) || path.empty()) {
            continue;  // machine.ini's reader lets no such key through
        }
        g_values[path] = e.value;  // a later line wins, as a second import would
        for (size_t cut = 0; (cut = path.find('\\', cut)) != std::string::npos; ++cut) {
            g_keys.insert(path.substr(0, cut));
        }
        g_keys.insert(path);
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
