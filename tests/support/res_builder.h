// Builds Win32 .res images in memory, so that tests can give the program a string table
// of their choosing (a different variant number, an overlong title, a missing string)
// while keeping the rest of its real resources: start from clipsetup_res
// (src/resources/embedded.h) and install the result with
// platform::modules::set_resources.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/resources.h"
#include "platform/win16/types.h"

namespace test_support {

class ResBuilder {
  public:
    ResBuilder() = default;
    // Starts from a compiled image: its strings become entries of this builder, to be
    // changed or removed; its other resources pass through unchanged.
    ResBuilder(const unsigned char* image, size_t size);

    // Sets string id (an empty text makes it count as missing, as in a real table).
    ResBuilder& string(UINT id, std::string_view cp1252_text);
    ResBuilder& remove_string(UINT id);
    ResBuilder& resource(const platform::resources::ResId& type,
                         const platform::resources::ResId& name, std::vector<unsigned char> data,
                         WORD language = 0x0409);

    std::vector<unsigned char> build() const;

  private:
    struct Raw {
        platform::resources::ResId type;
        platform::resources::ResId name;
        WORD language;
        std::vector<unsigned char> data;
    };
    std::vector<Raw> raw_;
    std::map<UINT, std::u16string> strings_;
};

}  // namespace test_support
