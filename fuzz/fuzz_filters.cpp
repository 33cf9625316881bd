// Each stream filter on its own: the first byte picks the filter and its parameters
// (predictor, colours, bits, columns, early change), the rest is the stream data.
#include "engine/pdf/VellocStructure.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) {
        return -1;
    }
    static constexpr const char* Filters[] = {"FlateDecode", "ASCII85Decode", "ASCIIHexDecode",
                                              "LZWDecode"};
    static constexpr int Predictors[] = {1, 2, 10, 11, 12, 13, 14, 15};
    static constexpr int Bits[] = {1, 2, 4, 8, 16, 3, 0, 32};
    const uint8_t choice = data[0];
    const uint8_t shape = data[1];
    const uint8_t columns = data[2];
    const std::string filter = Filters[choice & 3];
    std::string parameters = "<< /Predictor " + std::to_string(Predictors[(choice >> 2) & 7]) +
                             " /Colors " + std::to_string(shape & 7) + " /BitsPerComponent " +
                             std::to_string(Bits[(shape >> 3) & 7]) + " /Columns " +
                             std::to_string(columns) + " /EarlyChange " +
                             std::to_string((choice >> 5) & 1) + " >>";
    // A second filter behind the first, now and then.
    std::string filters = "/" + filter;
    if ((choice & 0x80) != 0) {
        filters = "[ /ASCIIHexDecode /" + filter + " ]";
        parameters = "[ null " + parameters + " ]";
    }

    velloc::TPDFStructure structure;
    velloc::TPDFStream* stream = structure.NewStream(
        std::string_view(reinterpret_cast<const char*>(data) + 3, size - 3), false);
    stream->Dictionary()->Put("Filter", structure.Parse(filters));
    stream->Dictionary()->Put("DecodeParms", structure.Parse(parameters));
    (void)stream->DecodedData(size_t{64} << 20);
    return 0;
}
