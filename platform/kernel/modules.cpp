#include "platform/kernel/modules.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/host/system.h"
#include "platform/host/text.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/resources.h"

namespace platform::modules {

namespace {

// Handle ranges are kept apart so that a handle of one kind passed where another is
// expected finds nothing instead of something unrelated.
struct HandleRange {
    HANDLE first;
    HANDLE last;
};
constexpr HandleRange kModules = {0x0020, 0x03FF};
constexpr HandleRange kResInfos = {0x0400, 0x1FFF};
constexpr HandleRange kResData = {0xC000, 0xFFFF};

struct Module {
    HINSTANCE handle = 0;
    std::string name;
    bool program = false;
    std::string dos_file;
    std::map<WORD, FARPROC> exports;
    std::vector<resources::Resource> resources;
    unsigned long resources_serial = 0;
    int usage = 0;
};

struct ResInfo {
    HINSTANCE module;
    size_t index;  // into the module's resources
};

struct ResData {
    HRSRC info;
    std::vector<unsigned char> bytes;  // a copy: the program may write into a locked block
    int usage;
};

struct State {
    std::map<HINSTANCE, Module> modules;
    HANDLE next_module = kModules.first;
    std::map<HRSRC, ResInfo> res_infos;
    HRSRC next_res_info = kResInfos.first;
    std::map<HGLOBAL, ResData> res_data;
    HGLOBAL next_res_data = kResData.first;
};

State& state() {
    static State s;
    return s;
}

Module* module_of(HINSTANCE h) {
    auto it = state().modules.find(h);
    return it == state().modules.end() ? nullptr : &it->second;
}

Module* program() {
    for (auto& [h, m] : state().modules) {
        if (m.program) {
            return &m;
        }
    }
    return nullptr;
}

// "C:\WINDOWS\MSSHLSTF.DLL" and "msshlstf" both name the module MSSHLSTF.
std::string module_name_of(std::string_view file) {
    size_t slash = file.find_last_of("\\/:");
    if (slash != std::string_view::npos) {
        file.remove_prefix(slash + 1);
    }
    size_t dot = file.find('.');
    if (dot != std::string_view::npos) {
        file = file.substr(0, dot);
    }
    return std::string(file);
}

Module* find_by_name(std::string_view name, bool libraries_only) {
    for (auto& [h, m] : state().modules) {
        if ((!libraries_only || !m.program) && text::equal_nocase(m.name, name)) {
            return &m;
        }
    }
    return nullptr;
}

// The next handle of a range that is not in use, going round the range so that a long run
// of loads and frees never reaches 0 or another range; 0 when every handle is taken.
template <typename Map>
HANDLE new_handle(HANDLE& next, HandleRange range, const Map& used) {
    for (DWORD tries = 0; tries <= DWORD{range.last} - range.first; ++tries) {
        HANDLE h = next;
        next = h == range.last ? range.first : static_cast<HANDLE>(h + 1);
        if (!used.contains(h)) {
            return h;
        }
    }
    return 0;
}

// Handles into a module's resources die with the resources they point into.
void forget_resources_of(HINSTANCE module) {
    State& s = state();
    for (auto it = s.res_infos.begin(); it != s.res_infos.end();) {
        if (it->second.module == module) {
            HRSRC info = it->first;
            std::erase_if(s.res_data, [&](const auto& kv) { return kv.second.info == info; });
            it = s.res_infos.erase(it);
        } else {
            ++it;
        }
    }
}

// Never reset, so that a serial taken before a reset of the table is stale after it.
unsigned long g_last_serial = 0;

void load_resources(Module& m, const unsigned char* res, size_t res_size) {
    forget_resources_of(m.handle);
    m.resources_serial = ++g_last_serial;
    m.resources.clear();
    if (res && !resources::parse(res, res_size, m.resources)) {
        m.resources.clear();
    }
}

// A new entry of the module table, or null when every module handle is taken.
Module* new_module() {
    HINSTANCE h = new_handle(state().next_module, kModules, state().modules);
    if (h == 0) {
        return nullptr;
    }
    Module* m = &state().modules[h];
    m->handle = h;
    m->resources_serial = ++g_last_serial;
    return m;
}

const resources::Resource* find_in(HINSTANCE module, LPCSTR name, LPCSTR type) {
    Module* m = module_of(module);
    return m ? resources::find(m->resources, type, name) : nullptr;
}

}  // namespace

const resources::Resource* find_resource(HINSTANCE module, LPCSTR name, LPCSTR type) {
    return find_in(module, name, type);
}

unsigned long resources_serial(HINSTANCE module) {
    Module* m = module_of(module);
    return m ? m->resources_serial : 0;
}

HINSTANCE register_library(const std::string& name, const std::vector<Export>& exports) {
    Module* m = find_by_name(name, true);
    if (!m) {
        if (!(m = new_module())) {
            return 0;
        }
        m->name = name;
    }
    m->exports.clear();
    for (const auto& e : exports) {
        m->exports[e.ordinal] = e.proc;
    }
    return m->handle;
}

void remove_library(const std::string& name) {
    Module* m = find_by_name(name, true);
    if (m) {
        HINSTANCE h = m->handle;
        forget_resources_of(h);
        state().modules.erase(h);
    }
}

HINSTANCE register_program(const std::string& name, const std::string& dos_file,
                           const unsigned char* res, size_t res_size) {
    Module* m = program();
    if (!m) {
        if (!(m = new_module())) {
            return 0;
        }
        m->program = true;
    }
    m->name = name;
    m->dos_file = dos_file;
    load_resources(*m, res, res_size);
    return m->handle;
}

void set_resources(HINSTANCE module, const unsigned char* res, size_t res_size) {
    if (Module* m = module_of(module)) {
        load_resources(*m, res, res_size);
    }
}

void reset() {
    state() = State{};
}

namespace detail {
void log_call(const char* lib, WORD ordinal, const std::string& args, const std::string& result) {
    transcript::emit(transcript::Event("call")
                         .str("lib", lib ? lib : "")
                         .num("ord", ordinal)
                         .raw("args", args)
                         .raw("result", result));
}
}  // namespace detail

}  // namespace platform::modules

namespace platform::resources {

bool find_dialog(HINSTANCE module, LPCSTR name, DialogTemplate& out) {
    const Resource* res = modules::find_in(module, name, RT_DIALOG);
    return res && parse_dialog(res->data, res->size, out);
}

}  // namespace platform::resources

using platform::modules::find_in;
using platform::modules::Module;
using platform::modules::module_of;
using platform::modules::state;

HINSTANCE LoadLibrary(LPCSTR lpLibFileName) {
    if (!lpLibFileName) {
        return 2;
    }
    Module* m =
        platform::modules::find_by_name(platform::modules::module_name_of(lpLibFileName), true);
    if (!m) {
        return 2;  // file not found
    }
    ++m->usage;
    return m->handle;
}

void FreeLibrary(HINSTANCE hLibModule) {
    // The libraries are part of the system image: releasing the last use leaves them
    // registered, ready for the next LoadLibrary.
    Module* m = module_of(hLibModule);
    if (m && !m->program && m->usage > 0) {
        --m->usage;
    }
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    Module* m = module_of(hModule);
    // Only ordinals resolve: the libraries export no names.
    if (!m || !IS_INTRESOURCE(lpProcName)) {
        return nullptr;
    }
    auto it = m->exports.find(static_cast<WORD>(reinterpret_cast<uintptr_t>(lpProcName)));
    return it == m->exports.end() ? nullptr : it->second;
}

HMODULE GetModuleHandle(LPCSTR lpModuleName) {
    if (!lpModuleName) {
        Module* p = platform::modules::program();
        return p ? p->handle : 0;
    }
    Module* m =
        platform::modules::find_by_name(platform::modules::module_name_of(lpModuleName), false);
    return m ? m->handle : 0;
}

INT16 GetModuleFileName(HINSTANCE hModule, LPSTR lpFilename, INT16 nSize) {
    if (!lpFilename || nSize <= 0) {
        return 0;
    }
    lpFilename[0] = 0;
    // Only the program has a file of its own on the emulated disks.
    Module* m = module_of(hModule);
    if (!m || !m->program) {
        return 0;
    }
    size_t n = std::min(m->dos_file.size(), static_cast<size_t>(nSize - 1));
    std::memcpy(lpFilename, m->dos_file.data(), n);
    lpFilename[n] = 0;
    return static_cast<INT16>(n);
}

HRSRC FindResource(HINSTANCE hInstance, LPCSTR lpName, LPCSTR lpType) {
    Module* m = module_of(hInstance);
    const platform::resources::Resource* res = find_in(hInstance, lpName, lpType);
    if (!res) {
        return 0;
    }
    size_t index = static_cast<size_t>(res - m->resources.data());
    auto& s = state();
    for (const auto& [h, info] : s.res_infos) {
        if (info.module == hInstance && info.index == index) {
            return h;
        }
    }
    HRSRC h =
        platform::modules::new_handle(s.next_res_info, platform::modules::kResInfos, s.res_infos);
    s.res_infos[h] = {hInstance, index};
    return h;
}

namespace {

const platform::resources::Resource* resource_of(HINSTANCE hInstance, HRSRC hResInfo) {
    auto& s = state();
    auto it = s.res_infos.find(hResInfo);
    if (it == s.res_infos.end() || it->second.module != hInstance) {
        return nullptr;
    }
    return &module_of(hInstance)->resources[it->second.index];
}

}  // namespace

HGLOBAL LoadResource(HINSTANCE hInstance, HRSRC hResInfo) {
    const platform::resources::Resource* res = resource_of(hInstance, hResInfo);
    if (!res) {
        return 0;
    }
    auto& s = state();
    // A resource already loaded is shared, as the system shares it between callers.
    for (auto& [h, d] : s.res_data) {
        if (d.info == hResInfo) {
            ++d.usage;
            return h;
        }
    }
    HGLOBAL h =
        platform::modules::new_handle(s.next_res_data, platform::modules::kResData, s.res_data);
    auto& d = s.res_data[h];
    d.info = hResInfo;
    d.bytes.assign(res->data, res->data + res->size);
    d.usage = 1;
    return h;
}

LPVOID LockResource(HGLOBAL hResData) {
    auto& s = state();
    auto it = s.res_data.find(hResData);
    if (it == s.res_data.end()) {
        return nullptr;
    }
    if (it->second.bytes.empty()) {
        it->second.bytes.reserve(1);  // an empty resource still locks to a valid address
    }
    return it->second.bytes.data();
}

// Zero on success, as the system reports it; non-zero for a handle it does not know.
BOOL FreeResource(HGLOBAL hResData) {
    auto& s = state();
    auto it = s.res_data.find(hResData);
    if (it == s.res_data.end()) {
        return TRUE;
    }
    if (--it->second.usage == 0) {
        s.res_data.erase(it);
    }
    return FALSE;
}

DWORD SizeofResource(HINSTANCE hInstance, HRSRC hResInfo) {
    const platform::resources::Resource* res = resource_of(hInstance, hResInfo);
    return res ? res->size : 0;
}

INT16 LoadString(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, INT16 nBufferMax) {
    if (!lpBuffer || nBufferMax <= 0) {
        return 0;
    }
    lpBuffer[0] = 0;
    Module* m = module_of(hInstance);
    std::u16string utf16;
    if (!m || !platform::resources::find_string(m->resources, uID, utf16) || utf16.empty()) {
        return 0;
    }
    std::string text = platform::text::utf16_to_cp1252(utf16);
    size_t n = std::min(text.size(), static_cast<size_t>(nBufferMax - 1));
    std::memcpy(lpBuffer, text.data(), n);
    lpBuffer[n] = 0;
    return static_cast<INT16>(n);
}
