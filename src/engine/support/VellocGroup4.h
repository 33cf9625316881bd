#ifndef VELLOC_GROUP4_H
#define VELLOC_GROUP4_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velloc {

// Two-dimensional fax coding (CCITT T.6, "Group 4") of 1-bit rows, through libtiff's codec.
// Rows are packed from the most significant bit, each starting on a byte boundary, as an image
// XObject of one bit per component holds them.

// The coded data of a picture and the sense of its bits: the fax code knows white and black
// runs only, so the more common sample value is coded as white, which the code favours.
struct TGroup4Data
{
    std::string Bytes;
    // The decoded samples are 1 for black runs (the /BlackIs1 decode parameter).
    bool BlackIs1 = false;
};

// Rows above this many bytes are not coded: the coding holds them and a copy in memory.
constexpr uint64_t MaxGroup4RowsSize = uint64_t{256} << 20;

// Codes the rows so that a reader decodes exactly the same samples (the bits past the width in
// each row's last byte aside). Nothing when the rows are too few for the size, above
// MaxGroup4RowsSize, or when the code would take `limit` bytes or more.
std::optional<TGroup4Data> EncodeGroup4(std::string_view rows, uint32_t width, uint32_t height,
                                        uint64_t limit);

// Decodes coded data as a PDF reader's CCITTFaxDecode filter with /K -1 does, into packed rows.
// The data is taken as untrusted: nothing when it is damaged, ends too early or the size is
// empty or above MaxGroup4RowsSize; reason then says why.
std::optional<std::string> DecodeGroup4(std::string_view data, uint32_t width, uint32_t height,
                                        bool blackIs1, std::string& reason);

// The decode parameters of coded data: "<< /K -1 /Columns 2480 /Rows 3508 /BlackIs1 true >>".
std::string Group4DecodeParmsText(uint32_t width, uint32_t height, bool blackIs1);

} // namespace velloc

#endif
