#ifndef PAGEWELL_TIFF_PAGE_CHECK_H
#define PAGEWELL_TIFF_PAGE_CHECK_H

// --verify's proof of a TIFF page whose image is not the file's own strips: its samples are
// compared with decodes that did not make the page, FreeImage's at full depth, or else
// libtiff's RGBA interface within one level of 8 bits.

#include "core/OutputVerifier.h"

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velloc {
class TPDFFileReader;
class TPDFStream;
} // namespace velloc

namespace pagewell {

// Whether the TIFF codec reads a Predictor tag; libtiff complains when others are asked.
bool TiffCodecHasPredictor(uint16_t compression);

// The stored bytes of a strip (from 0) of the current page, as they lie in the file: libtiff
// hands out no old-style JPEG strip raw.
std::string RawTiffStrip(TIFF* tiff, uint32_t strip);

struct TTiffPageProof
{
    TPageVerdict Verdict = TPageVerdict::NotChecked;
    std::string Detail;
};

// The page's images (strips stacked from the top, the first one's soft mask) against the
// source file's page (from 0).
TTiffPageProof ProveTiffPage(velloc::TPDFFileReader& reader,
                             const std::vector<velloc::TPDFStream*>& images,
                             const std::string& utf8FileName, uint32_t frame);

} // namespace pagewell

#endif
