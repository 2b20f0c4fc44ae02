// The module table: the program module with its resources, and the libraries that
// export routines by ordinal. Calls through logged exports appear in the transcript as
// "call" events. Tests install fake libraries the same way the toolkit installs its own.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/host/transcript.h"
#include "platform/win16/types.h"

namespace platform::resources {
struct Resource;
}

namespace platform::modules {

struct Export {
    WORD ordinal;
    FARPROC proc;
};

// Registers (or replaces) a library under its module name; returns its handle.
HINSTANCE register_library(const std::string& name, const std::vector<Export>& exports);
void remove_library(const std::string& name);

// Registers the program's module: its name, the DOS path GetModuleFileName reports, and
// its compiled resources (a Win32 .res image, which must outlive the module).
HINSTANCE register_program(const std::string& name, const std::string& dos_file,
                           const unsigned char* res, size_t res_size);
// Replaces a module's resources (tests load variants of the string table).
void set_resources(HINSTANCE module, const unsigned char* res, size_t res_size);

void reset();

// The resource of a type named (or numbered) so in a module's resources, or null.
const resources::Resource* find_resource(HINSTANCE module, LPCSTR name, LPCSTR type);
// A number standing for a module's present resources, 0 when there is no such module: it
// changes whenever they are loaded again or go with their module, so that a handle taken
// from them (an icon of USER's) can tell that it is stale.
unsigned long resources_serial(HINSTANCE module);

namespace detail {
inline std::string arg_json(const char* s) {
    return s ? transcript::quote(s) : "null";
}
inline std::string arg_json(char* s) {
    return arg_json(static_cast<const char*>(s));
}
template <typename T>
requires std::is_integral_v<T> std::string arg_json(T v) {
    return std::to_string(static_cast<long long>(v));
}
// A record that a routine is handed (a type for which argument-dependent lookup finds a
// transcript_json) shows as that JSON, as it is when the call begins; any other pointer
// as null.
template <typename T>
std::string arg_json(T* p) {
    if constexpr (requires(const T& record) { transcript_json(record); }) {
        return p ? transcript_json(*p) : "null";
    } else {
        return "null";
    }
}
void log_call(const char* lib, WORD ordinal, const std::string& args, const std::string& result);

template <auto Fn>
struct Thunk;
template <typename R, typename... A, R (*Fn)(A...)>
struct Thunk<Fn> {
    static inline const char* lib = "";
    static inline WORD ordinal = 0;
    static R call(A... a) {
        // Arguments are taken before the call: output buffers change during it.
        std::string args = "[";
        bool first = true;
        ((args += (first ? "" : ","), args += arg_json(a), first = false), ...);
        args += "]";
        if constexpr (std::is_void_v<R>) {
            Fn(a...);
            log_call(lib, ordinal, args, "null");
        } else {
            R r = Fn(a...);
            log_call(lib, ordinal, args, arg_json(r));
            return r;
        }
    }
};
}  // namespace detail

// An export whose every call is recorded as a "call" event with its arguments and result.
template <auto Fn>
Export logged(const char* lib, WORD ordinal) {
    detail::Thunk<Fn>::lib = lib;
    detail::Thunk<Fn>::ordinal = ordinal;
    return {ordinal, reinterpret_cast<FARPROC>(&detail::Thunk<Fn>::call)};
}

}  // namespace platform::modules
