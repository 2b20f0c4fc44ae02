// Reading compiled Win32 resource files (.res): the entry list, string-table blocks, icon
// group directories and classic dialog templates. Every length in the image is checked
// before it is used, so a damaged image is rejected instead of read out of bounds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/win16/types.h"

namespace platform::resources {

// A resource type or name: an ordinal, or a text (kept in code page 1252).
struct ResId {
    bool is_ordinal = true;
    WORD ordinal = 0;
    std::string name;

    static ResId of(WORD ordinal) { return {true, ordinal, {}}; }
    static ResId of(std::string name) { return {false, 0, std::move(name)}; }
    // MAKEINTRESOURCE(n) and "#n" select ordinal n; other texts compare without regard
    // to case.
    bool matches(LPCSTR key) const;
};

struct Resource {
    ResId type;
    ResId name;
    WORD language = 0;
    WORD memory_flags = 0;
    DWORD data_version = 0;
    DWORD version = 0;
    DWORD characteristics = 0;
    const unsigned char* data = nullptr;  // points into the image
    DWORD size = 0;
};

// Parses a whole .res image. The entries point into the image, which must outlive them.
// False, with no entries, when the image is not a well-formed Win32 resource file.
bool parse(const unsigned char* image, size_t size, std::vector<Resource>& out);

const Resource* find(const std::vector<Resource>& resources, LPCSTR type, LPCSTR name);

// String uID from its table block (block uID / 16 + 1). False when the block or the
// string is missing or the block is damaged; an empty string is found (and empty).
bool find_string(const std::vector<Resource>& resources, UINT id, std::u16string& out);

// Encodes one string-table block of 16 strings (index id % 16).
std::vector<unsigned char> encode_string_block(const std::u16string (&strings)[16]);

struct IconEntry {
    BYTE width = 0;
    BYTE height = 0;
    BYTE colour_count = 0;
    WORD planes = 0;
    WORD bit_count = 0;
    DWORD bytes = 0;
    WORD id = 0;  // the RT_ICON resource holding the image
};

bool parse_icon_group(const unsigned char* data, size_t size, std::vector<IconEntry>& out);

struct DialogItem {
    DWORD style = 0;
    DWORD ex_style = 0;
    INT16 x = 0, y = 0, cx = 0, cy = 0;
    INT16 id = 0;
    // The standard classes ("Button", "Edit", "Static", "ListBox", "ScrollBar",
    // "ComboBox") carry their atom (0x80 to 0x85) whether the template names them or
    // gives the atom; any other class has atom 0 and its name.
    WORD class_atom = 0;
    std::string class_name;
    bool text_is_ordinal = false;  // the text is a resource ordinal, such as an icon's
    WORD text_ordinal = 0;
    std::string text;  // code page 1252
    std::vector<unsigned char> creation_data;
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD ex_style = 0;
    INT16 x = 0, y = 0, cx = 0, cy = 0;
    ResId menu;              // ordinal 0: no menu
    std::string class_name;  // empty: the standard dialog class
    std::string caption;     // code page 1252
    bool has_font = false;   // only with kDialogSetFont
    WORD font_points = 0;
    std::string font_name;
    std::vector<DialogItem> items;
};

// The dialog style bit that announces a font entry in the template.
constexpr DWORD kDialogSetFont = 0x40;

// A classic DIALOG template (the extended form is not accepted).
bool parse_dialog(const unsigned char* data, size_t size, DialogTemplate& out);

// The dialog template named (or numbered) so in a module's resources; defined by the
// module table.
bool find_dialog(HINSTANCE module, LPCSTR name, DialogTemplate& out);

// The image an icon handle stands for: the RT_ICON data (a bitmap header, palette,
// colour bits and mask) that LoadIcon chose from its group (USER's icon_image gives it).
struct IconImage {
    WORD resource_id = 0;
    BYTE width = 0;
    BYTE height = 0;
    WORD bit_count = 0;
    const unsigned char* data = nullptr;
    DWORD size = 0;
};

}  // namespace platform::resources
