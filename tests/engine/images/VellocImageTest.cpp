/*
 * Tests TPDFImage, the record of one image XObject inside a TPDFStructure: its empty start, how
 * MaskKind classifies the XObject dictionary it is given (directly or through indirect references
 * resolved by a fake registry), how mask entries are written into that dictionary, and that
 * destroying the record leaves the objects it points at in the structure. Each test creates its
 * PDF objects through the structure and hands the image pointers to them.
 */
#include "engine/images/VellocImage.h"

#include "../FakeIndirectRegistry.h"
#include "engine/pdf/VellocStructure.h"

#include <gtest/gtest.h>

#include <memory>

using namespace velloc;
using velloc::testing::TFakeIndirectRegistry;

namespace {

// The parsed object is created in s, so the returned dictionary lives as long as that structure.
TPDFDictionary* ParseDictionary(TPDFStructure& s, std::string_view text)
{
    return ObjectAs<TPDFDictionary>(s.Parse(text));
}

} // namespace

TEST(VellocImage, StartsEmptyWithItsName)
{
    TPDFStructure s;
    const TPDFImage image(s, "VellocIm0123abcd");
    EXPECT_EQ(&image.Owner(), &s);
    EXPECT_EQ(image.Name(), "VellocIm0123abcd");
    EXPECT_EQ(image.XObjectRef(), nullptr);
    EXPECT_EQ(image.XObjectDict(), nullptr);
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.SourceKind(), ImageSourceNone);
    EXPECT_FALSE(image.NeedsPDF15());
    EXPECT_TRUE(image.Fonts().empty());
    EXPECT_TRUE(image.NestedImages().empty());
    EXPECT_TRUE(image.GraphicsStates().empty());
    EXPECT_TRUE(image.Patterns().empty());
    EXPECT_EQ(image.MaskKind(), ImageMaskNone);
}

// Read across the rows: an image is a grey mask with a DeviceGray colour space, no Mask or SMask,
// and ImageMask not the boolean true; the string (true) and false do not count as set. It is a
// stencil with ImageMask true, BitsPerComponent absent or 1, a Decode of [0 1] or [1 0], no Mask
// or SMask, and a colour space that is absent or an array, not a name.
TEST(VellocImage, MaskKindFollowsTheXObjectDictionary)
{
    const struct
    {
        const char* Dictionary;
        int32_t Kind;
    } rows[] = {
        {"<< /ColorSpace /DeviceGray /BitsPerComponent 8 >>", ImageMaskGray},
        {"<< /ColorSpace /DeviceRGB /BitsPerComponent 8 >>", ImageMaskNone},
        {"<< /ColorSpace /DeviceGray /SMask 7 0 R >>", ImageMaskNone},
        {"<< /ColorSpace /DeviceGray /Mask [ 0 0 ] >>", ImageMaskNone},
        {"<< /ColorSpace /DeviceGray /ImageMask false >>", ImageMaskGray},
        {"<< /ColorSpace [ /Indexed /DeviceRGB 1 <000000FFFFFF> ] >>", ImageMaskNone},
        {"<< /ImageMask true /BitsPerComponent 1 /Decode [ 1 0 ] >>", ImageMaskStencil},
        {"<< /ImageMask true /BitsPerComponent 1 /Decode [ 1 0 ] /Mask 7 0 R >>", ImageMaskNone},
        {"<< /ImageMask true /BitsPerComponent 1 /Decode [ 1 0 ] /SMask 7 0 R >>", ImageMaskNone},
        {"<< /ImageMask true >>", ImageMaskStencil},
        {"<< /ImageMask true /Decode [ 0 1 ] >>", ImageMaskStencil},
        // Compared as written: 0.00001 is written 0.
        {"<< /ImageMask true /Decode [ 0.00001 1.0 ] >>", ImageMaskStencil},
        {"<< /ImageMask true /Decode [ 0 2 ] >>", ImageMaskNone},
        {"<< /ImageMask true /Decode [ 0 1 0 ] >>", ImageMaskNone},
        {"<< /ImageMask true /Decode /Default >>", ImageMaskNone},
        {"<< /ImageMask true /BitsPerComponent 8 >>", ImageMaskNone},
        {"<< /ImageMask true /ColorSpace /DeviceGray >>", ImageMaskNone},
        {"<< /ImageMask true /ColorSpace [ /CalGray << >> ] >>", ImageMaskStencil},
        {"<< /ImageMask (true) /ColorSpace /DeviceGray >>", ImageMaskGray},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Dictionary);
        // A fresh structure per row, so objects parsed for one row cannot affect the next.
        TPDFStructure s;
        TPDFImage image(s, "Im");
        image.SetXObjectDict(ParseDictionary(s, row.Dictionary));
        ASSERT_NE(image.XObjectDict(), nullptr);
        EXPECT_EQ(image.MaskKind(), row.Kind);
    }
}

TEST(VellocImage, MaskKindFollowsReferences)
{
    TPDFStructure s;
    TFakeIndirectRegistry registry(s);
    // Registered in this order, the objects get numbers 1 to 5, which the rows below refer to as
    // "N 0 R".
    registry.RegisterParsed("true");            // 1
    registry.RegisterParsed("1");               // 2
    registry.RegisterParsed("[ 1 0 ]");         // 3
    registry.RegisterParsed("/DeviceGray");     // 4
    registry.RegisterParsed("[ /DeviceGray ]"); // 5

    const struct
    {
        const char* Dictionary;
        int32_t Kind;
    } rows[] = {
        {"<< /ImageMask 1 0 R /BitsPerComponent 2 0 R /Decode 3 0 R >>", ImageMaskStencil},
        {"<< /ColorSpace 4 0 R >>", ImageMaskGray},
        // A colour space that is a name through a reference is still a name.
        {"<< /ImageMask true /ColorSpace 4 0 R >>", ImageMaskNone},
        {"<< /ImageMask true /ColorSpace 5 0 R >>", ImageMaskStencil},
        // An entry whose reference leads nowhere is present but not 1.
        {"<< /ImageMask true /BitsPerComponent 99 0 R >>", ImageMaskNone},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Dictionary);
        // All rows share one structure here, because the registry is bound to it.
        TPDFImage image(s, "Im");
        image.SetXObjectDict(ParseDictionary(s, row.Dictionary));
        EXPECT_EQ(image.MaskKind(), row.Kind);
    }
}

TEST(VellocImage, SetsMaskEntries)
{
    TPDFStructure s;
    TPDFImage image(s, "Im");
    TPDFIndRef* other = s.NewReference(9, 0);
    // Without a dictionary, SetMaskReference reports failure and SetColorKeyMask does nothing;
    // neither creates a dictionary.
    EXPECT_FALSE(image.SetMaskReference(MaskEntrySMask, other)) << "no XObject yet";
    image.SetColorKeyMask({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(image.XObjectDict(), nullptr);

    image.SetXObjectDict(s.NewDictionary());
    // Values are written as given, with no range check: -1 and 65535 both appear in the array.
    image.SetColorKeyMask({0, 0, 250, 255, -1, 65535});
    EXPECT_EQ(image.XObjectDict()->Text(), "<<\n/Mask [ 0 0 250 255 -1 65535 ]\n>>\n");

    EXPECT_TRUE(image.SetMaskReference(MaskEntryMask, other));
    EXPECT_TRUE(image.SetMaskReference(MaskEntrySMask, other));
    // The Mask reference replaced the colour-key array under the same key, so the dictionary holds
    // one /Mask entry, not two.
    EXPECT_EQ(image.XObjectDict()->Text(), "<<\n/Mask 9 0 R\n/SMask 9 0 R\n>>\n");

    // Kinds other than MaskEntryMask and MaskEntrySMask, and a null reference, are refused; the
    // count of 2 shows that none of them wrote an entry.
    for (const int32_t kind : {0, 3, -1}) {
        SCOPED_TRACE(kind);
        EXPECT_FALSE(image.SetMaskReference(kind, other));
    }
    EXPECT_FALSE(image.SetMaskReference(MaskEntryMask, nullptr));
    EXPECT_EQ(image.XObjectDict()->Count(), 2);
}

TEST(VellocImage, FreeingTheRecordLeavesItsObjectsToTheStructure)
{
    TPDFStructure s;
    auto image = std::make_unique<TPDFImage>(s, "Im");
    TPDFStream* xobject = s.NewStream("pixels", false);
    image->SetXObjectDict(xobject->Dictionary());
    image->SetXObjectRef(s.NewReference(4, 0));
    image->AddFont("F1", s.NewReference(5, 0));
    const size_t objects = s.ObjectCount();

    // Only the record is destroyed: the object count is unchanged, and the stream keeps its data
    // and its /Length of 6, the size of "pixels".
    image.reset();
    EXPECT_EQ(s.ObjectCount(), objects);
    EXPECT_EQ(xobject->Data(), "pixels");
    EXPECT_EQ(xobject->Dictionary()->Text(), "<<\n/Length 6\n>>\n");
}
