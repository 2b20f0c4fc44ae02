// A compiled resource image, as the module table reads it: the entry list, then every
// string, icon group and dialog template in it. Every entry must lie inside the image,
// and nothing may be read outside the entry it belongs to.
#include <string>
#include <vector>

#include "fuzz/fixture.h"
#include "platform/kernel/resources.h"

using namespace platform::resources;

namespace {

constexpr WORD kDialog = 5;
constexpr WORD kString = 6;
constexpr WORD kIconGroup = 14;
constexpr WORD kStringBlocks = 0x10000 / 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<Resource> resources;
    if (!parse(data, size, resources)) {
        FUZZ_CHECK(resources.empty(), "a refused image left entries");
        return 0;
    }
    for (const Resource& r : resources) {
        FUZZ_CHECK(r.data >= data && r.size <= size && r.data + r.size <= data + size,
                   "an entry outside the image");
        // Each reader runs on every entry: a type field is as much outside input as the
        // data, and a reader must refuse what is not its kind rather than misread it.
        std::vector<IconEntry> icons;
        bool is_group = parse_icon_group(r.data, r.size, icons);
        FUZZ_CHECK(!is_group || icons.size() * 14 + 6 <= r.size, "more icons than bytes");
        DialogTemplate dialog;
        if (parse_dialog(r.data, r.size, dialog)) {
            size_t bytes = 18 + dialog.items.size() * 18;
            for (const DialogItem& item : dialog.items) {
                bytes += item.creation_data.size();
            }
            FUZZ_CHECK(bytes <= r.size, "a dialog larger than its entry");
        }
        // String ids are 16 bits wide, so blocks 1 to 4096 are all an id can reach: the
        // ids of a block numbered higher wrap round to a lower block, which is then the one
        // a lookup rightly reads.
        if (r.type.is_ordinal && r.type.ordinal == kString && r.name.is_ordinal &&
            r.name.ordinal > 0 && r.name.ordinal <= kStringBlocks) {
            // The first block of a number is the one that counts.
            const Resource* block =
                find(resources, MAKEINTRESOURCE(kString), MAKEINTRESOURCE(r.name.ordinal));
            for (UINT i = 0; i < 16; ++i) {
                std::u16string s;
                UINT id = (r.name.ordinal - 1u) * 16u + i;
                if (find_string(resources, id, s)) {
                    FUZZ_CHECK(s.size() * 2 + 2 <= block->size, "a string longer than its block");
                }
            }
        }
    }
    // The lookups the program makes by name and by ordinal.
    find(resources, MAKEINTRESOURCE(kDialog), "ASKPATH");
    find(resources, MAKEINTRESOURCE(kIconGroup), "#1");
    find(resources, "CUSTOM", "_QTV_STF");
    return 0;
}
