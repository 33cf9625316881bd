#ifndef PAGEWELL_DECODER_TIFF_LAB_COLOURS_H
#define PAGEWELL_DECODER_TIFF_LAB_COLOURS_H

#include <cstdint>
#include <string>
#include <vector>

namespace pagewell::decoder {

// A CIELab TIFF page's samples (L*, a*, b* a pixel, as the file stores them at `depth` bits:
// L* from 0 to the full range for 0..100, a* and b* two's complement) turned into sRGB at the
// same depth, in place.
bool TiffLabToSRGB(std::vector<uint16_t>& samples, uint32_t depth, std::string& reason);

} // namespace pagewell::decoder

#endif
