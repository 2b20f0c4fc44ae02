// CD images that come as a description and the sectors it describes: a cue sheet and its
// .bin, a cdrdao table of contents and its data file, a Nero .nrg. The first data track
// becomes an image source: a track of 2048-byte sectors is read straight from its file
// (and copied from it without a read), raw sectors through libcdio's image drivers.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/dos/images/image_source.h"

namespace platform::dos::images {

enum class CdImageKind { cue, toc, nrg };

// The source of the image's first data track, which must be the disc's first track;
// nothing, with the reason, for a description that cannot be read or names files that
// are missing or cut short before the track's first sectors. A file cut short later opens:
// what lies past the cut reads as damaged.
std::shared_ptr<ImageSource> open_cd_image(const std::filesystem::path& path, CdImageKind kind,
                                           std::string& reason);

}  // namespace platform::dos::images
