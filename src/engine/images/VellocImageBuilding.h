#ifndef VELLOC_IMAGE_BUILDING_H
#define VELLOC_IMAGE_BUILDING_H

// Shared by the image builders of the import: the clean-up of a build that did not finish and
// the registration of finished streams. Not part of the engine's interface.

#include "engine/images/VellocImage.h"
#include "engine/pdf/VellocStructure.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velloc {

class TVellocStream;

// Releases the objects of a build that did not finish, and with them the image data they hold.
// Objects already made indirect stay (the document holds them by number), and so do the key
// names the structure keeps for good.
class TUnfinishedObjects
{
  public:
    explicit TUnfinishedObjects(TPDFStructure& structure) : m_Structure(structure) {}
    ~TUnfinishedObjects()
    {
        for (TPDFObject* obj : m_Objects) {
            releaseTree(obj);
        }
    }
    TUnfinishedObjects(const TUnfinishedObjects&) = delete;
    TUnfinishedObjects& operator=(const TUnfinishedObjects&) = delete;

    // Made room for first, so that keeping an object never fails after it was built.
    void Reserve(size_t count) { m_Objects.reserve(count); }
    void Keep(TPDFObject* obj) { m_Objects.push_back(obj); }

  private:
    void releaseTree(TPDFObject* obj) noexcept
    {
        if (obj == nullptr || obj->IsIndirect()) {
            return;
        }
        try {
            std::vector<TPDFObject*> parts;
            if (auto* stream = obj->As<TPDFStream>()) {
                parts.push_back(stream->Dictionary());
            } else if (auto* dictionary = obj->As<TPDFDictionary>()) {
                for (const TPDFDictionaryEntry& entry : dictionary->Entries()) {
                    parts.push_back(entry.Value);
                }
            } else if (auto* array = obj->As<TPDFArray>()) {
                parts = array->Items();
            }
            // The object goes first, so that nothing holds its parts any more.
            if (m_Structure.ReleaseObject(obj)) {
                for (TPDFObject* part : parts) {
                    releaseTree(part);
                }
            }
        } catch (...) {
            // Only memory for bookkeeping can fail here; what stays is unreferenced.
        }
    }

    TPDFStructure& m_Structure;
    std::vector<TPDFObject*> m_Objects;
};

// Makes the finished object an indirect object of the document and answers a reference to it.
inline TPDFIndRef* RegisterAsIndirect(TPDFStructure& structure, TPDFObject* obj)
{
    const TPDFIndirectIdentity identity = structure.RegisterIndirect(nullptr, obj);
    return structure.NewReference(identity.ObjectNumber, identity.Generation);
}

// A finished stream and the reference to it.
struct TRegisteredStream
{
    TPDFIndRef* Reference = nullptr;
    TPDFStream* Stream = nullptr;
};

// Builds one stream with `build` and registers it; a failure on the way releases what was built.
template <class TBuild> TRegisteredStream BuildAndRegister(TPDFStructure& structure, TBuild&& build)
{
    TUnfinishedObjects unfinished(structure);
    unfinished.Reserve(1);
    TPDFStream* stream = build();
    unfinished.Keep(stream);
    return {RegisterAsIndirect(structure, stream), stream};
}

// An empty image XObject stream with the entries Length, Type, Subtype, Width and Height.
inline TPDFStream* NewImageXObject(TPDFStructure& structure, double width, double height)
{
    TPDFStream* stream = structure.NewStream({}, false);
    TPDFDictionary& dictionary = *stream->Dictionary();
    dictionary.Put("Type", structure.NewName("XObject"));
    dictionary.Put("Subtype", structure.NewName("Image"));
    dictionary.Put("Width", structure.NewNumber(width));
    dictionary.Put("Height", structure.NewNumber(height));
    return stream;
}

// Declares the stream's data Group 4 coded: /Filter /CCITTFaxDecode with its decode parameters.
void UseGroup4Filter(TPDFStructure& structure, TPDFStream& stream, uint32_t width, uint32_t height,
                     bool blackIs1);

// Replaces the stream's data by the Group 4 coding of the 1-bit rows it holds when that takes
// fewer bytes; false when it keeps its data.
bool UseGroup4IfSmaller(TPDFStructure& structure, TPDFStream& stream, std::string_view rows,
                        uint32_t width, uint32_t height);

constexpr std::string_view UnknownFormatReason =
    "not an image file of a supported format (PNG, JPEG, JPEG 2000, TIFF, GIF, BMP, WebP, "
    "HEIC/HEIF or AVIF)";

// Up to `count` bytes from the start of the stream, fewer when the stream is shorter.
std::string ReadStreamStart(TVellocStream& stream, int64_t count);

// Why the rest of an image file cannot be loaded or checked with this option; empty when it
// can. For the formats other than PNG; with archival, also why an archival file cannot hold it.
std::string CheckOtherImageStream(TImageFormat format, TVellocStream& stream, int32_t option,
                                  TImageFrame frame, bool archival = false);

// Why a file of one picture cannot give this frame; empty when it can.
std::string SinglePictureFrameProblem(TImageFrame frame);

} // namespace velloc

#endif
