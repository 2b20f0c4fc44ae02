/*
 * A resource file is held in two parts: whole resources as raw bytes, and strings one by one under
 * their ids. The constructor splits an existing image into these parts, the setters edit them, and
 * build() writes them out again, packing the strings into blocks of sixteen. The byte helpers
 * append to a growing vector and keep each entry aligned to four bytes, which the format requires.
 */
#include "tests/support/res_builder.h"

#include <gtest/gtest.h>

#include "platform/host/text.h"

namespace test_support {

namespace {

constexpr WORD kStringType = 6;

// Code page 1252 has no character above U+FFFF, so each one becomes a single UTF-16 unit and no
// surrogate pairs are needed.
std::u16string to_utf16(std::string_view cp1252) {
    // Through UTF-8, whose decoding is short, rather than a second code-page table.
    std::string utf8 = platform::text::cp1252_to_utf8(cp1252);
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        // The mask keeps the payload bits of the lead byte. For the euro sign, E2 82 AC, extra is
        // 2 and the mask 0x0F, leaving 2; the next two bytes make it 0x82 and then 0x20AC.
        char32_t u = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k) {
            u = (u << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += extra + 1;
        out += static_cast<char16_t>(u);
    }
    return out;
}

// Low byte first, as the format wants: 0x0409 is written as 09 04.
void put16(std::vector<unsigned char>& out, WORD v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(std::vector<unsigned char>& out, DWORD v) {
    put16(out, static_cast<WORD>(v));
    put16(out, static_cast<WORD>(v >> 16));
}

void put_id(std::vector<unsigned char>& out, const platform::resources::ResId& id) {
    if (id.is_ordinal) {
        // 0xFFFF tells a reader that a number follows and not a name, so type 6 becomes FF FF 06
        // 00. A name is written as UTF-16 text with a closing zero.
        put16(out, 0xFFFF);
        put16(out, id.ordinal);
        return;
    }
    for (char16_t c : to_utf16(id.name)) {
        put16(out, c);
    }
    put16(out, 0);
}

// Padding counts from the start of the vector. That also works for a header built on its own,
// since entries start at a multiple of four and the two size fields before the header take eight
// bytes.
void pad4(std::vector<unsigned char>& out) {
    while (out.size() % 4) {
        out.push_back(0);
    }
}

void put_entry(std::vector<unsigned char>& out, const platform::resources::ResId& type,
               const platform::resources::ResId& name, WORD language,
               const std::vector<unsigned char>& data) {
    // The header is built separately because its length has to be written ahead of it.
    std::vector<unsigned char> header;
    put_id(header, type);
    put_id(header, name);
    pad4(header);
    put32(header, 0);       // data version
    put16(header, 0x1030);  // memory flags: moveable, pure, discardable
    put16(header, language);
    put32(header, 0);  // version
    put32(header, 0);  // characteristics
    put32(out, static_cast<DWORD>(data.size()));
    // The header size includes the two size fields themselves. With two numeric ids it is 8 + 16 +
    // 8 = 32. The data size above leaves out the padding.
    put32(out, static_cast<DWORD>(header.size() + 8));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), data.begin(), data.end());
    pad4(out);
}

}  // namespace

ResBuilder::ResBuilder(const unsigned char* image, size_t size) {
    std::vector<platform::resources::Resource> entries;
    if (!platform::resources::parse(image, size, entries)) {
        ADD_FAILURE() << "ResBuilder: the image to start from is not a resource file";
        // The test is marked as failed but goes on, with an empty builder.
        return;
    }
    for (const auto& res : entries) {
        if (res.type.is_ordinal && res.type.ordinal == kStringType && res.name.is_ordinal &&
            res.name.ordinal > 0) {
            for (UINT i = 0; i < 16; ++i) {
                // Block n holds the ids from (n - 1) * 16, so block 7 covers 96 to 111. Block 0 is
                // kept out by the condition above, as the subtraction would wrap around.
                UINT id = (res.name.ordinal - 1u) * 16 + i;
                std::u16string s;
                if (platform::resources::find_string(entries, id, s) && !s.empty()) {
                    strings_[id] = s;
                }
            }
            continue;
        }
        // The bytes are copied, so the builder's raw entries do not depend on the image
        // afterwards.
        raw_.push_back({res.type, res.name, res.language,
                        std::vector<unsigned char>(res.data, res.data + res.size)});
    }
}

ResBuilder& ResBuilder::string(UINT id, std::string_view cp1252_text) {
    // An empty text still occupies its id, so its block is written even if nothing else is in it;
    // remove_string() lets a block vanish with its last string.
    strings_[id] = to_utf16(cp1252_text);
    return *this;
}

ResBuilder& ResBuilder::remove_string(UINT id) {
    strings_.erase(id);
    return *this;
}

ResBuilder& ResBuilder::resource(const platform::resources::ResId& type,
                                 const platform::resources::ResId& name,
                                 std::vector<unsigned char> data, WORD language) {
    // Entries are appended without looking for an equal type and name, and a string table added
    // here stays raw instead of merging with the single strings.
    raw_.push_back({type, name, language, std::move(data)});
    return *this;
}

std::vector<unsigned char> ResBuilder::build() const {
    std::vector<unsigned char> out;
    // The empty entry that marks a Win32 resource file.
    put_entry(out, platform::resources::ResId::of(WORD{0}), platform::resources::ResId::of(WORD{0}),
              0, {});
    for (const auto& r : raw_) {
        put_entry(out, r.type, r.name, r.language, r.data);
    }
    // The map is sorted, so the ids of one block are neighbours and the inner loop can advance the
    // iterator past them all. Ids 5, 20 and 31 give two blocks: the first, named 1, fills slot 5,
    // and the second, named 2, fills slots 4 and 15.
    for (auto it = strings_.begin(); it != strings_.end();) {
        UINT block = it->first / 16;
        std::u16string strings[16];
        for (; it != strings_.end() && it->first / 16 == block; ++it) {
            strings[it->first % 16] = it->second;
        }
        put_entry(out, platform::resources::ResId::of(kStringType),
                  platform::resources::ResId::of(static_cast<WORD>(block + 1)), 0x0409,
                  platform::resources::encode_string_block(strings));
    }
    return out;
}

}  // namespace test_support
