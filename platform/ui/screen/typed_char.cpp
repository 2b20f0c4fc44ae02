#include "platform/ui/screen/typed_char.h"

#include <string>

#include "platform/host/text.h"

namespace platform::ui::screen {

bool typed_cp1252(std::string_view utf8, char& out) {
    // The code page's conversion decodes; the way back tells a character the code page
    // holds from one it put a '?' in for.
    const std::string c = text::utf8_to_cp1252(utf8);
    const auto b = c.size() == 1 ? static_cast<unsigned char>(c[0]) : 0;
    if (b < 0x20 || b == 0x7F || text::cp1252_to_utf8(c) != utf8) {
        return false;
    }
    out = c[0];
    return true;
}

}  // namespace platform::ui::screen
