#ifndef PAGEWELL_CORE_VERIFY_BMP_H
#define PAGEWELL_CORE_VERIFY_BMP_H

// What a BMP page must hold beside its colours, read from the file apart from the image
// reader's decoder: the alpha it keeps as a soft mask and the profile it keeps.

#include "core/OutputVerifier.h"
#include "core/VerifyRaster.h"
#include "engine/images/VellocColorProfile.h"

#include <string_view>

namespace pagewell {

// The page's soft mask against the file's alpha as FreeImage decoded it (`source`), for a page
// whose colours are proven: none when every pixel is opaque or every alpha sample is zero,
// which browsers take for a fourth byte left unset. A mask that differs makes the page differ;
// the alpha of a 16-bit file, which FreeImage drops, leaves it not checked.
void CheckBmpAlpha(velloc::TPDFFileReader& reader, velloc::TPDFStream& image, std::string_view file,
                   const TSourcePicture& source, TPageCheck& check);

// The profile a version 5 header says is embedded in the file, checked for RGB samples; not
// usable when there is none.
velloc::TColorProfile BmpEmbeddedProfile(std::string_view file);

} // namespace pagewell

#endif
