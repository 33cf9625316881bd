// The XMP loader: a packet is loaded, a property is set, and the packet is written again.
#include "engine/pdf/VellocXMP.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velloc::TVellocXMP xmp;
    xmp.LoadPacket(std::string(reinterpret_cast<const char*>(data), size));
    xmp.SetTitle(u"Title");
    xmp.SetModDate(u"D:20260101120000+01'00'");
    const std::string packet = xmp.PacketText();
    // What was written loads again.
    velloc::TVellocXMP again;
    again.LoadPacket(packet);
    return 0;
}
