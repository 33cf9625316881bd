// The object parser, and the stream decoders behind a parsed dictionary: the text up to the
// first NUL byte is parsed; a dictionary among the results gets the bytes after the NUL as
// stream data and is decoded.
#include "engine/pdf/VellocStructure.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const size_t split = bytes.find('\0');
    const std::string_view text = bytes.substr(0, split);
    const std::string_view streamData =
        split == std::string_view::npos ? std::string_view() : bytes.substr(split + 1);

    velloc::TPDFStructure structure;
    size_t consumed = 0;
    velloc::TPDFObject* parsed = structure.ParseCounted(text, consumed);
    if (consumed > text.size()) {
        __builtin_trap();
    }
    // What was parsed prints and parses again.
    const std::string printed = parsed->Text();
    (void)structure.Parse(printed);
    if (auto* dictionary = velloc::ObjectAs<velloc::TPDFDictionary>(parsed)) {
        velloc::TPDFStream* stream = structure.NewStream(streamData, false);
        for (const velloc::TPDFDictionaryEntry& entry : dictionary->Entries()) {
            stream->Dictionary()->PutEntry(entry.Key, entry.Value);
        }
        (void)stream->DecodedData(size_t{64} << 20);
    }
    return 0;
}
