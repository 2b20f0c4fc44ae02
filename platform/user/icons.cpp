// LoadIcon, DestroyIcon and LoadCursor over the module table's resources.
#include "platform/user/icons.h"

#include <map>
#include <vector>

#include "platform/kernel/modules.h"
#include "platform/user/user.h"

namespace platform::user {

namespace {

// Icon handles keep clear of the module table's ranges, so that a handle of one kind
// passed where another is expected finds nothing instead of something unrelated.
constexpr HICON kFirstIcon = 0x2000;
constexpr HICON kLastIcon = 0x7EFF;
constexpr HCURSOR kArrowCursor = 0x7F00;
constexpr WORD kArrowId = 32512;

struct Icon {
    HINSTANCE module;
    unsigned long serial;  // the module's resources the icon was taken from
    resources::IconEntry entry;
};

std::map<HICON, Icon> g_icons;
HICON g_next_icon = kFirstIcon;

const resources::Resource* image_of(HINSTANCE module, WORD id) {
    return modules::find_resource(module, MAKEINTRESOURCE(id), RT_ICON);
}

// Icons of resources that have gone since, as Windows frees them with their module.
void forget_stale_icons() {
    std::erase_if(g_icons, [](const auto& kv) {
        return modules::resources_serial(kv.second.module) != kv.second.serial;
    });
}

// The next free icon handle, going round the range; 0 when every one is taken.
HICON new_icon_handle() {
    for (DWORD tries = 0; tries <= DWORD{kLastIcon} - kFirstIcon; ++tries) {
        HICON h = g_next_icon;
        g_next_icon = h == kLastIcon ? kFirstIcon : static_cast<HICON>(h + 1);
        if (!g_icons.contains(h)) {
            return h;
        }
    }
    return 0;
}

}  // namespace

bool icon_image(HICON icon, resources::IconImage& out) {
    forget_stale_icons();
    auto it = g_icons.find(icon);
    const resources::Resource* res =
        it == g_icons.end() ? nullptr : image_of(it->second.module, it->second.entry.id);
    if (res == nullptr) {
        return false;
    }
    out.resource_id = it->second.entry.id;
    out.width = it->second.entry.width;
    out.height = it->second.entry.height;
    out.bit_count = it->second.entry.bit_count;
    out.data = res->data;
    out.size = res->size;
    return true;
}

namespace detail {
void reset_icons() {
    g_icons.clear();
    g_next_icon = kFirstIcon;
}
}  // namespace detail

}  // namespace platform::user

using platform::user::g_icons;

HICON LoadIcon(HINSTANCE hInstance, LPCSTR lpIconName) {
    namespace resources = platform::resources;
    const resources::Resource* group =
        platform::modules::find_resource(hInstance, lpIconName, RT_GROUP_ICON);
    std::vector<resources::IconEntry> entries;
    if (!group || !resources::parse_icon_group(group->data, group->size, entries)) {
        return 0;
    }
    // The display draws 32x32 icons: take that size when the group has it, else the
    // first image that exists.
    const resources::IconEntry* chosen = nullptr;
    for (const auto& e : entries) {
        if (!platform::user::image_of(hInstance, e.id)) {
            continue;
        }
        bool preferred = e.width == 32 && e.height == 32;
        if (!chosen || (preferred && !(chosen->width == 32 && chosen->height == 32))) {
            chosen = &e;
        }
    }
    if (!chosen) {
        return 0;
    }
    platform::user::forget_stale_icons();
    unsigned long serial = platform::modules::resources_serial(hInstance);
    // Loading the same icon again gives the same handle, as the system shares it.
    for (const auto& [h, icon] : g_icons) {
        if (icon.module == hInstance && icon.serial == serial && icon.entry.id == chosen->id) {
            return h;
        }
    }
    HICON h = platform::user::new_icon_handle();
    if (h != 0) {
        g_icons[h] = {hInstance, serial, *chosen};
    }
    return h;
}

BOOL DestroyIcon(HICON hIcon) {
    return g_icons.erase(hIcon) ? TRUE : FALSE;
}

HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR lpCursorName) {
    // The program uses no cursors of its own; the system has its arrow.
    if (hInstance == 0 && IS_INTRESOURCE(lpCursorName) &&
        reinterpret_cast<uintptr_t>(lpCursorName) == platform::user::kArrowId) {
        return platform::user::kArrowCursor;
    }
    return 0;
}
