#ifndef VELLOC_STREAM_FILTERS_H
#define VELLOC_STREAM_FILTERS_H

#include <cstddef>
#include <string>

namespace velloc {

// LZW as PDF and TIFF use it: codes of 9 to 12 bits, most significant bit first; 256 clears the
// table, 257 ends the data. With early change the code width grows one code before the table
// needs it. Data that ends without the end code keeps what it gave. False, with the data left
// as it was, on a code that cannot be there or when the output would pass `limit`.
bool DecodeLZW(std::string& data, bool earlyChange, size_t limit);

// Undoes PNG row predictors: each row of rowBytes bytes follows its filter type byte, and a
// pixel's neighbours lie pixelBytes to the left. False on an unknown filter type.
bool UndoPNGRowFilters(std::string& data, size_t rowBytes, size_t pixelBytes);

} // namespace velloc

#endif
