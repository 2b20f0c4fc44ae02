#include "platform/kernel/resources.h"

#include <cstdlib>
#include <cstring>

#include "platform/host/text.h"
#include "platform/win16/little_endian.h"

namespace platform::resources {

namespace {

constexpr WORD kStringType = 6;
constexpr WORD kOrdinalMark = 0xFFFF;

// A cursor over a byte range that refuses, rather than performs, any read past its end.
// Once a read fails the reader stays failed, so a parser can check once at the end of a
// group of reads.
class Reader {
  public:
    Reader(const unsigned char* data, size_t size) : data_(data), size_(size) {}

    size_t pos() const { return pos_; }
    size_t left() const { return ok_ ? size_ - pos_ : 0; }
    bool ok() const { return ok_; }
    const unsigned char* here() const { return data_ + pos_; }

    bool skip(size_t n) {
        if (!ok_ || n > size_ - pos_) {
            ok_ = false;
            return false;
        }
        pos_ += n;
        return true;
    }
    // Aligns to a multiple of four from the start of the range; the padding must exist.
    bool align4() { return skip((4 - pos_ % 4) % 4); }
    WORD word() {
        if (!skip(2)) {
            return 0;
        }
        return le::get16(data_ + pos_ - 2);
    }
    DWORD dword() {
        if (!skip(4)) {
            return 0;
        }
        return le::get32(data_ + pos_ - 4);
    }
    INT16 int16() { return static_cast<INT16>(word()); }
    BYTE byte() {
        if (!skip(1)) {
            return 0;
        }
        return data_[pos_ - 1];
    }
    // A zero-terminated UTF-16 string; fails when the terminator is missing.
    bool sz(std::u16string& out) {
        out.clear();
        for (;;) {
            WORD c = word();
            if (!ok_) {
                return false;
            }
            if (c == 0) {
                return true;
            }
            out += static_cast<char16_t>(c);
        }
    }
    // The "ordinal or name" field of resource headers and dialog templates: 0xFFFF and an
    // ordinal, or a zero-terminated UTF-16 string (empty for "none").
    bool sz_or_ordinal(ResId& out) {
        if (left() >= 2 && le::get16(data_ + pos_) == kOrdinalMark) {
            skip(2);
            out = ResId::of(word());
            return ok_;
        }
        std::u16string s;
        if (!sz(s)) {
            return false;
        }
        out = ResId::of(text::utf16_to_cp1252(s));
        return true;
    }

  private:
    const unsigned char* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

struct StandardClass {
    WORD atom;
    const char* name;
};
constexpr StandardClass kStandardClasses[] = {{0x80, "Button"},    {0x81, "Edit"},
                                              {0x82, "Static"},    {0x83, "ListBox"},
                                              {0x84, "ScrollBar"}, {0x85, "ComboBox"}};

void set_class(const ResId& id, WORD& atom, std::string& name) {
    for (const auto& c : kStandardClasses) {
        if (id.is_ordinal ? id.ordinal == c.atom : text::equal_nocase(id.name, c.name)) {
            atom = c.atom;
            name = c.name;
            return;
        }
    }
    atom = 0;
    // An unknown atom has no name of its own; keep it recognisable rather than empty.
    name = id.is_ordinal ? "#" + std::to_string(id.ordinal) : id.name;
}

}  // namespace

bool ResId::matches(LPCSTR key) const {
    if (IS_INTRESOURCE(key)) {
        return is_ordinal && ordinal == static_cast<WORD>(reinterpret_cast<uintptr_t>(key));
    }
    if (key[0] == '#') {
        char* end = nullptr;
        unsigned long n = std::strtoul(key + 1, &end, 10);
        if (end != key + 1 && *end == 0 && n <= 0xFFFF) {
            return is_ordinal && ordinal == n;
        }
    }
    return !is_ordinal && text::equal_nocase(name, key);
}

bool parse(const unsigned char* image, size_t size, std::vector<Resource>& out) {
    out.clear();
    std::vector<Resource> entries;
    Reader r(image, size);
    bool first = true;
    while (r.left() > 0) {
        size_t start = r.pos();
        DWORD data_size = r.dword();
        DWORD header_size = r.dword();
        if (!r.ok() || header_size < 8 || header_size - 8 > r.left()) {
            return false;
        }
        // The header's own fields are read inside its declared size only.
        Reader h(image + start, header_size);
        h.skip(8);
        Resource res;
        if (!h.sz_or_ordinal(res.type) || !h.sz_or_ordinal(res.name) || !h.align4()) {
            return false;
        }
        res.data_version = h.dword();
        res.memory_flags = h.word();
        res.language = h.word();
        res.version = h.dword();
        res.characteristics = h.dword();
        if (!h.ok()) {
            return false;
        }
        r.skip(header_size - 8);
        res.data = r.here();
        res.size = data_size;
        if (!r.skip(data_size)) {
            return false;
        }
        // Padding after the last entry may be missing from a file cut to its data.
        if (r.left() > 0 && !r.align4()) {
            return false;
        }
        // A Win32 .res file opens with an empty entry of type 0; its absence means the
        // image is something else (such as a 16-bit resource file).
        bool empty = res.type.is_ordinal && res.type.ordinal == 0;
        if (first) {
            if (!empty || data_size != 0) {
                return false;
            }
            first = false;
            continue;
        }
        if (!empty) {
            entries.push_back(std::move(res));
        }
    }
    if (first) {
        return false;
    }
    out = std::move(entries);
    return true;
}

const Resource* find(const std::vector<Resource>& resources, LPCSTR type, LPCSTR name) {
    if (!type || !name) {
        return nullptr;
    }
    for (const auto& res : resources) {
        if (res.type.matches(type) && res.name.matches(name)) {
            return &res;
        }
    }
    return nullptr;
}

bool find_string(const std::vector<Resource>& resources, UINT id, std::u16string& out) {
    out.clear();
    WORD block = static_cast<WORD>(id / 16 + 1);
    const Resource* res = find(resources, MAKEINTRESOURCE(kStringType), MAKEINTRESOURCE(block));
    if (!res) {
        return false;
    }
    Reader r(res->data, res->size);
    for (UINT i = 0; i <= id % 16; ++i) {
        WORD count = r.word();
        if (!r.ok()) {
            return false;
        }
        if (i == id % 16) {
            if (count > r.left() / 2) {
                return false;
            }
            for (WORD k = 0; k < count; ++k) {
                out += static_cast<char16_t>(r.word());
            }
            return true;
        }
        if (!r.skip(size_t{count} * 2)) {
            return false;
        }
    }
    return false;
}

std::vector<unsigned char> encode_string_block(const std::u16string (&strings)[16]) {
    std::vector<unsigned char> out;
    auto put = [&out](WORD w) {
        out.resize(out.size() + 2);
        le::put16(&out[out.size() - 2], w);
    };
    for (const auto& s : strings) {
        // A block string holds at most 65535 units; anything longer is cut.
        WORD n = static_cast<WORD>(s.size() > 0xFFFF ? 0xFFFF : s.size());
        put(n);
        for (WORD i = 0; i < n; ++i) {
            put(s[i]);
        }
    }
    return out;
}

bool parse_icon_group(const unsigned char* data, size_t size, std::vector<IconEntry>& out) {
    out.clear();
    Reader r(data, size);
    WORD reserved = r.word();
    WORD type = r.word();
    WORD count = r.word();
    if (!r.ok() || reserved != 0 || type != 1) {
        return false;
    }
    std::vector<IconEntry> entries;
    for (WORD i = 0; i < count; ++i) {
        IconEntry e;
        e.width = r.byte();
        e.height = r.byte();
        e.colour_count = r.byte();
        r.byte();
        e.planes = r.word();
        e.bit_count = r.word();
        e.bytes = r.dword();
        e.id = r.word();
        if (!r.ok()) {
            return false;
        }
        entries.push_back(e);
    }
    out = std::move(entries);
    return true;
}

bool parse_dialog(const unsigned char* data, size_t size, DialogTemplate& out) {
    out = DialogTemplate{};
    Reader r(data, size);
    DialogTemplate t;
    t.style = r.dword();
    t.ex_style = r.dword();
    WORD count = r.word();
    t.x = r.int16();
    t.y = r.int16();
    t.cx = r.int16();
    t.cy = r.int16();
    if (!r.ok()) {
        return false;
    }
    // The extended form begins with version 1 and the mark 0xFFFF where the classic
    // form has its style.
    if ((t.style & 0xFFFF) == 1 && (t.style >> 16) == 0xFFFF) {
        return false;
    }
    ResId cls;
    std::u16string caption;
    if (!r.sz_or_ordinal(t.menu) || !r.sz_or_ordinal(cls) || !r.sz(caption)) {
        return false;
    }
    if (!t.menu.is_ordinal && t.menu.name.empty()) {
        t.menu = ResId::of(WORD{0});
    }
    if (cls.is_ordinal && cls.ordinal != 0) {
        t.class_name = "#" + std::to_string(cls.ordinal);
    } else if (!cls.is_ordinal) {
        t.class_name = cls.name;
    }
    t.caption = text::utf16_to_cp1252(caption);
    if (t.style & kDialogSetFont) {
        t.has_font = true;
        t.font_points = r.word();
        std::u16string face;
        if (!r.sz(face)) {
            return false;
        }
        t.font_name = text::utf16_to_cp1252(face);
    }
    for (WORD i = 0; i < count; ++i) {
        DialogItem item;
        r.align4();
        item.style = r.dword();
        item.ex_style = r.dword();
        item.x = r.int16();
        item.y = r.int16();
        item.cx = r.int16();
        item.cy = r.int16();
        item.id = r.int16();
        ResId cls_id, text_id;
        if (!r.sz_or_ordinal(cls_id) || !r.sz_or_ordinal(text_id)) {
            return false;
        }
        set_class(cls_id, item.class_atom, item.class_name);
        if (text_id.is_ordinal) {
            item.text_is_ordinal = true;
            item.text_ordinal = text_id.ordinal;
        } else {
            item.text = std::move(text_id.name);
        }
        // The count word gives the number of bytes of creation data that follow it.
        WORD extra = r.word();
        if (!r.ok() || extra > r.left()) {
            return false;
        }
        item.creation_data.assign(r.here(), r.here() + extra);
        r.skip(extra);
        t.items.push_back(std::move(item));
    }
    if (!r.ok()) {
        return false;
    }
    out = std::move(t);
    return true;
}

}  // namespace platform::resources
