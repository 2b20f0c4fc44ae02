// One resource's data on its own, as LoadIcon and the dialog manager read it: a classic
// dialog template and an icon group directory. The data is fuzzed without an image around
// it, so that the readers' own bounds are what stops them.
#include <vector>

#include "fuzz/fixture.h"
#include "platform/kernel/resources.h"

using namespace platform::resources;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DialogTemplate dialog;
    if (parse_dialog(data, size, dialog)) {
        // The fixed header and each item's fixed part take 18 bytes at least.
        size_t bytes = 18 + dialog.items.size() * 18;
        for (const DialogItem& item : dialog.items) {
            bytes += item.creation_data.size();
            FUZZ_CHECK(item.class_atom == 0 || (item.class_atom >= 0x80 && item.class_atom <= 0x85),
                       item.class_name);
        }
        FUZZ_CHECK(bytes <= size, "a dialog larger than its data");
        FUZZ_CHECK(dialog.has_font == ((dialog.style & kDialogSetFont) != 0), "font flag");
    } else {
        FUZZ_CHECK(dialog.items.empty() && dialog.caption.empty(), "a refused template left data");
    }
    std::vector<IconEntry> icons;
    if (parse_icon_group(data, size, icons)) {
        FUZZ_CHECK(6 + icons.size() * 14 <= size, "more icons than bytes");
    } else {
        FUZZ_CHECK(icons.empty(), "a refused group left entries");
    }
    return 0;
}
