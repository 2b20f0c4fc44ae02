// The program's compiled resources (the .res image of clipsetup.rc), linked in by the
// clip_resources library.
#pragma once

#include <cstddef>

extern const unsigned char clipsetup_res[];
extern const std::size_t clipsetup_res_size;
