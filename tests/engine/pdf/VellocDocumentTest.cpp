/*
 * Tests for the PDF document model, each run against a fixed clock and fixed sources from
 * TFixedSourcesTest. They check the five-object skeleton that SetUpNewDocument builds and the
 * trailer whose identifier comes from the clock. They also cover how Info entries are stored and
 * mirrored into an XMP metadata stream that is made on demand, how indirect objects are numbered
 * and looked up, and how Reset and the image list behave. Archival levels add an output intent and
 * identity to the catalog and packet. The last tests check the sRGB profile header and the
 * archival page-size limits. Several tests depend on the skeleton numbering: pages 1, page 2,
 * catalog 3, info 4 and content 5, so the next registration gets number 6.
 */
#include "engine/pdf/VellocDocument.h"

#include "../VellocDocumentFixture.h"
#include "engine/images/VellocImage.h"
#include "engine/pdf/VellocPageTree.h"
#include "engine/support/VellocMD5.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace velloc;
using namespace velloc::testing;
using namespace std::string_literals;

namespace {

// Gives each test a document that starts empty, plus helpers that read objects back as their
// serialized text so tests can compare whole dictionaries.
class TDocumentTest : public TFixedSourcesTest
{
  protected:
    // Looks the object up by its number and records a non-fatal failure when it is absent. It
    // returns an empty string in that case so the caller's comparison fails instead of
    // dereferencing null.
    std::string ObjectText(int32_t objectNumber)
    {
        const TPDFIndObj* record = m_Document.FindIndirect(objectNumber);
        EXPECT_NE(record, nullptr) << "object " << objectNumber;
        return record != nullptr ? record->Object()->Text() : std::string();
    }

    // Fetches an entry of the Info dictionary, passing true to Get, and casts it with ObjectAs;
    // callers assert the result is not null before use.
    const TPDFString* InfoString(std::string_view name)
    {
        return ObjectAs<TPDFString>(m_Document.GetInfo()->Get(name, true));
    }

    // The entry names of a dictionary in order, each followed by a blank.
    static std::string KeyOrder(const TPDFDictionary& dictionary)
    {
        // For a dictionary holding Type then Pages this builds "Type Pages ", so an expected
        // string must end in a blank.
        std::string keys;
        for (const TPDFDictionaryEntry& entry : dictionary.Entries()) {
            keys += entry.Key->Value() + " ";
        }
        return keys;
    }

    TPDFDocument m_Document;
};

TEST_F(TDocumentTest, NewDocumentHasTheFiveSkeletonObjectsAndTheTrailer)
{
    ASSERT_TRUE(m_Document.SetUpNewDocument());
    EXPECT_EQ(m_Document.Version(), "1.4");
    ASSERT_EQ(m_Document.IndirectObjects().size(), 5u);
    // Each record's object number is its vector index plus one, which the later lookups by number
    // rely on.
    for (int32_t i = 0; i < 5; ++i) {
        const TPDFIndObj& record = *m_Document.IndirectObjects()[static_cast<size_t>(i)];
        EXPECT_EQ(record.ObjectNumber(), i + 1);
        EXPECT_EQ(record.Generation(), 0);
        EXPECT_TRUE(record.Loaded());
        EXPECT_TRUE(record.Processed());
        EXPECT_EQ(&record.Document(), &m_Document);
        EXPECT_TRUE(record.Object()->IsIndirect());
        EXPECT_EQ(record.Object()->ObjectNumber(), i + 1);
    }

    // The page tree (1) lists its one kid, page 2; the page points back to 1 and to content stream
    // 5, with a 612 by 792 point media box.
    EXPECT_EQ(ObjectText(1), "<<\n/Type /Pages\n/Count 1\n/Kids [ 2 0 R ]\n>>\n");
    EXPECT_EQ(ObjectText(2), "<<\n/Type /Page\n/Parent 1 0 R\n/MediaBox [ 0 0 612 792 ]\n"
                             "/CropBox [ 0 0 612 792 ]\n/Resources <<\n"
                             "/ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ]\n>>\n"
                             "/Contents [ 5 0 R ]\n>>\n");
    EXPECT_EQ(ObjectText(3), "<<\n/Type /Catalog\n/Pages 1 0 R\n>>\n");
    // The Info dictionary starts with no entries.
    EXPECT_EQ(ObjectText(4), "<<\n>>\n");
    const auto* content = ObjectAs<TPDFStream>(m_Document.FindIndirect(5)->Object());
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->Data().empty());

    // The identifier is the MD5 digest of the time as days since 30 December 1899, one string
    // object held twice.
    const TMD5Digest digest = MD5Digest(DaysText(FixedTime()));
    // Upper-cases the hex digest: only the letters a to f are at or above 'a', so 'f' becomes 'F'
    // and digits pass through unchanged.
    const std::string hex = [&] {
        std::string text = MD5Hex(digest);
        for (char& c : text) {
            c = static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
        }
        return text;
    }();
    // Size is one past the highest object number, so five objects give 6.
    EXPECT_EQ(m_Document.Trailer().Text(),
              "<<\n/Size 6\n/Root 3 0 R\n/Info 4 0 R\n/ID [ <" + hex + "> <" + hex + "> ]\n>>\n");
    const auto* identifier = ObjectAs<TPDFArray>(m_Document.Trailer().Get("ID"));
    ASSERT_NE(identifier, nullptr);
    // Both identifier items are the same object pointer, not equal copies.
    EXPECT_EQ(identifier->ItemAt(0), identifier->ItemAt(1));
    // 16 bytes is the length of an MD5 digest.
    EXPECT_EQ(ObjectAs<TPDFString>(identifier->ItemAt(0))->Value().size(), 16u);

    EXPECT_EQ(m_Document.PageCount(), 1);
    EXPECT_EQ(m_Document.PageTree().CurrentPage(), 1);
    EXPECT_EQ(m_Document.GetCatalog(), m_Document.FindIndirect(3)->Object());
    EXPECT_EQ(m_Document.GetInfo(), m_Document.FindIndirect(4)->Object());
}

// The first entry with an XMP property registers the metadata stream as object 6, raising Size to
// 7 and linking it from the catalog. A second such entry rewrites that stream instead of adding
// another.
TEST_F(TDocumentTest, FirstXmpEntryMakesTheMetadataStreamAndLaterOnesReuseIt)
{
    ASSERT_TRUE(m_Document.SetUpNewDocument());
    m_Document.SetInfoEntry("Producer", EngineText);
    ASSERT_EQ(m_Document.IndirectObjects().size(), 6u);
    EXPECT_EQ(m_Document.Trailer().GetInteger("Size", 0), 7);
    EXPECT_EQ(ObjectText(3), "<<\n/Type /Catalog\n/Pages 1 0 R\n/Metadata 6 0 R\n>>\n");

    m_Document.SetInfoEntry("Creator", EngineText);
    EXPECT_EQ(m_Document.IndirectObjects().size(), 6u);
    EXPECT_EQ(m_Document.Trailer().GetInteger("Size", 0), 7);

    const auto* metadata = ObjectAs<TPDFStream>(m_Document.FindIndirect(6)->Object());
    ASSERT_NE(metadata, nullptr);
    // The stream dictionary has Length first, then Type and Subtype.
    EXPECT_EQ(KeyOrder(*metadata->Dictionary()), "Length Type Subtype ");
    // Length must track the byte count of the rewritten packet.
    EXPECT_EQ(metadata->Dictionary()->GetInteger("Length", -1),
              static_cast<int32_t>(metadata->Data().size()));
    const std::string packet = m_Document.GetMetadata();
    EXPECT_EQ(packet, metadata->Data());
    // Producer maps to pdf:Producer and Creator to xmp:CreatorTool in the packet.
    EXPECT_NE(packet.find("<pdf:Producer>" + Bytes(EngineText) + "</pdf:Producer>"),
              std::string::npos);
    EXPECT_NE(packet.find("<xmp:CreatorTool>" + Bytes(EngineText) + "</xmp:CreatorTool>"),
              std::string::npos);
}

TEST_F(TDocumentTest, InformationEntriesAreStoredAsPdfTextStrings)
{
    struct TCase
    {
        const char* Name;
        std::u16string Value;
        std::string Stored;
        std::string Written;
    };
    // Stored is the string's raw bytes, Written its serialized literal. A character in
    // PDFDocEncoding becomes one byte (U+00EB gives 0xEB). Otherwise the text becomes UTF-16BE
    // after an FE FF marker, two bytes per unit, so a space becomes 00 20.
    const TCase cases[] = {
        {"plain", u"Pagewell", "Pagewell", "(Pagewell)"},
        {"PDFDocEncoding", u"Zo\u00EB", "Zo\xEB", "(Zo\xEB)"},
        {"UTF-16BE", u"\u0418\u0432\u0430\u043D X",
         "\xFE\xFF\x04\x18\x04\x32\x04\x30\x04\x3D\x00 \x00X"s,
         "(\xFE\xFF\x04\x18\x04\x32\x04\x30\x04\x3D\x00 \x00X)"s},
        {"empty", u"", "", "()"},
        {"parentheses", u"a(b)\\", "a(b)\\", "(a\\(b\\)\\\\)"},
    };
    ASSERT_TRUE(m_Document.SetUpNewDocument());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        m_Document.SetInfoEntry("Author", c.Value);
        const TPDFString* stored = InfoString("Author");
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->Value(), c.Stored);
        // The literal form is kept even for the binary UTF-16BE bytes; only the written text
        // escapes parentheses and backslashes.
        EXPECT_EQ(stored->HexForm(), TPDFString::LiteralForm);
        EXPECT_EQ(stored->Text(), c.Written);
        // Reading back decodes either encoding to the original UTF-16 text.
        EXPECT_EQ(m_Document.GetInfoEntry("Author"), c.Value);
    }
    // An entry never set reads as an empty string.
    EXPECT_EQ(m_Document.GetInfoEntry("Title"), u"");
}

TEST_F(TDocumentTest, InformationEntriesKeepTheOrderTheyWereFirstSetIn)
{
    ASSERT_TRUE(m_Document.SetUpNewDocument());
    m_Document.SetInfoEntry("Title", u"First");
    m_Document.SetInfoEntry("Author", u"Someone");
    const TPDFString* title = InfoString("Title");
    // Setting Title again changes its existing string object, so the key keeps its first position
    // and the earlier pointer stays valid.
    m_Document.SetInfoEntry("Title", u"Second");
    m_Document.SetInfoEntry("Company", u"Corvanta");

    EXPECT_EQ(KeyOrder(*m_Document.GetInfo()), "Title Author Company ");
    // The string is changed in place, not replaced.
    EXPECT_EQ(InfoString("Title"), title);
    EXPECT_EQ(m_Document.GetInfoEntry("Title"), u"Second");
    const std::string packet = m_Document.GetMetadata();
    EXPECT_NE(packet.find("Second"), std::string::npos);
    EXPECT_EQ(packet.find("First"), std::string::npos);
    // Entries without an XMP property leave the packet alone.
    EXPECT_EQ(packet.find("Corvanta"), std::string::npos);
}

// Trapped has no XMP property, so no stream is made, the catalog gets no Metadata key and the
// packet reads empty.
TEST_F(TDocumentTest, EntryOutsideTheXmpSetDoesNotMakeAMetadataStream)
{
    ASSERT_TRUE(m_Document.SetUpNewDocument());
    m_Document.SetInfoEntry("Trapped", u"False");
    EXPECT_EQ(m_Document.IndirectObjects().size(), 5u);
    EXPECT_EQ(m_Document.GetCatalog()->Get("Metadata"), nullptr);
    EXPECT_EQ(m_Document.GetMetadata(), "");
}

// An Info entry may be a reference to a stream; it is read from the stream's data.
TEST_F(TDocumentTest, InformationEntryHeldAsStreamIsReadAndThenReplaced)
{
    ASSERT_TRUE(m_Document.SetUpNewDocument());
    TPDFStream* stream = m_Document.Structure().NewStream("Kept in a stream", true);
    m_Document.GetInfo()->Put("Subject", m_Document.ReferenceTo(stream));
    EXPECT_EQ(m_Document.GetInfoEntry("Subject"), u"Kept in a stream");

    // Replacing it with a string empties the old stream, setting its data and Length to 0, rather
    // than unregistering it.
    m_Document.SetInfoEntry("Subject", u"Now a string");
    EXPECT_TRUE(stream->Data().empty());
    EXPECT_EQ(stream->Dictionary()->GetInteger("Length", -1), 0);
    ASSERT_NE(InfoString("Subject"), nullptr);
    EXPECT_EQ(m_Document.GetInfoEntry("Subject"), u"Now a string");

    // An entry that is neither a string nor a stream reads as empty.
    m_Document.GetInfo()->Put("Keywords", m_Document.Structure().NewNumber(3));
    EXPECT_EQ(m_Document.GetInfoEntry("Keywords"), u"");
}

TEST_F(TDocumentTest, MetadataIsReadOnlyFromAnXmlMetadataStream)
{
    ASSERT_TRUE(m_Document.SetUpNewDocument());
    m_Document.SetMetadata("<packet/>");
    auto* stream = ObjectAs<TPDFStream>(m_Document.GetCatalog()->Get("Metadata", true));
    ASSERT_NE(stream, nullptr);
    // SetMetadata stores the packet unfiltered.
    EXPECT_EQ(stream->Dictionary()->Get("Filter"), nullptr);
    EXPECT_EQ(m_Document.GetMetadata(), "<packet/>");

    TPDFDictionary& dictionary = *stream->Dictionary();
    TPDFStructure& s = m_Document.Structure();
    // The subtype is also accepted under the key SubType. A subtype other than XML, or a Type
    // other than the one SetMetadata writes, makes GetMetadata return empty.
    dictionary.Remove("Subtype");
    dictionary.Put("SubType", s.NewName("XML"));
    EXPECT_EQ(m_Document.GetMetadata(), "<packet/>");
    dictionary.Put("SubType", s.NewName("JSON"));
    EXPECT_EQ(m_Document.GetMetadata(), "");
    dictionary.Put("SubType", s.NewName("XML"));
    dictionary.Put("Type", s.NewName("XObject"));
    EXPECT_EQ(m_Document.GetMetadata(), "");

    // Storing again repairs the dictionary and keeps the same stream object.
    m_Document.SetMetadata("<again/>");
    EXPECT_EQ(m_Document.GetMetadata(), "<again/>");
    EXPECT_EQ(m_Document.GetCatalog()->Get("Metadata", true), stream);
    // No new indirect object is made when the stream is repaired.
    EXPECT_EQ(m_Document.IndirectObjects().size(), 6u);
}

TEST_F(TDocumentTest, PageModeIsReplacedAndComesLast)
{
    ASSERT_TRUE(m_Document.SetUpNewDocument());
    EXPECT_TRUE(m_Document.SetPageMode(2));
    m_Document.SetInfoEntry("Title", u"Adds /Metadata to the catalog");
    // Setting the mode again removes and re-adds the key, so PageMode moves after the Metadata key
    // added in between.
    EXPECT_TRUE(m_Document.SetPageMode(2));
    EXPECT_EQ(ObjectText(3),
              "<<\n/Type /Catalog\n/Pages 1 0 R\n/Metadata 6 0 R\n/PageMode /UseThumbs\n>>\n");

    const char* names[] = {"UseNone",    "UseOutlines", "UseThumbs",
                           "FullScreen", "UseOC",       "UseAttachments"};
    // Modes 0 to 5 index the names array; 6 and -1 are rejected, and the key order stays
    // unchanged.
    for (int32_t mode = 0; mode < 6; ++mode) {
        EXPECT_TRUE(m_Document.SetPageMode(mode));
        const auto* name = ObjectAs<TPDFName>(m_Document.GetCatalog()->Get("PageMode"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->Value(), names[mode]);
    }
    EXPECT_FALSE(m_Document.SetPageMode(6));
    EXPECT_FALSE(m_Document.SetPageMode(-1));
    EXPECT_EQ(KeyOrder(*m_Document.GetCatalog()), "Type Pages Metadata PageMode ");
}

// The identifier depends only on the clock: two documents set up at the fixed time match, one set
// up 1 millisecond later differs.
TEST_F(TDocumentTest, IdentifierFollowsTheClock)
{
    TPDFDocument second;
    TPDFDocument third;
    ASSERT_TRUE(m_Document.SetUpNewDocument());
    ASSERT_TRUE(second.SetUpNewDocument());
    TLocalTime later = FixedTime();
    later.Millisecond += 1;
    // The clock must change before the third setup, since the identifier is taken at
    // SetUpNewDocument.
    SetClock(later);
    ASSERT_TRUE(third.SetUpNewDocument());

    const auto identifier = [](TPDFDocument& document) {
        return document.Trailer().Get("ID")->Text();
    };
    EXPECT_EQ(identifier(m_Document), identifier(second));
    EXPECT_NE(identifier(m_Document), identifier(third));
}

TEST_F(TDocumentTest, RegistrationNumbersFindsAndResolves)
{
    ASSERT_TRUE(m_Document.SetUpNewDocument());
    TPDFStructure& s = m_Document.Structure();

    // Through the structure's hook, as the page tree and the image import register objects.
    TPDFDictionary* viaHook = s.NewDictionary();
    // The hook is called with a null first argument and still numbers the object after the five
    // skeleton objects.
    const TPDFIndirectIdentity identity = s.RegisterIndirect(nullptr, viaHook);
    EXPECT_EQ(identity.ObjectNumber, 6);
    EXPECT_EQ(identity.Generation, 0);

    TPDFNumeric* number = s.NewNumber(42);
    // ReferenceTo registers the number as object 7 and returns a reference that resolves back to
    // it.
    TPDFIndRef* reference = m_Document.ReferenceTo(number);
    EXPECT_EQ(reference->Text(), "7 0 R");
    EXPECT_EQ(reference->Resolve(), number);
    EXPECT_EQ(s.NewReference(7, 3)->Resolve(), number) << "the generation is not compared";
    // Resolution matches by object number alone, so 7 with generation 3 finds the number, and the
    // unregistered 8 gives null.
    EXPECT_EQ(s.NewReference(8, 0)->Resolve(), nullptr);

    // The same object registered twice becomes two indirect objects.
    EXPECT_EQ(m_Document.RegisterIndirect(number).ObjectNumber(), 8);
    // Registering again renumbers the object itself to 8, so its own number follows the latest
    // registration; Size becomes 9.
    EXPECT_EQ(number->ObjectNumber(), 8);
    EXPECT_EQ(m_Document.Trailer().GetInteger("Size", 0), 9);
    EXPECT_EQ(m_Document.HighestObjectNumber(), 8);

    // Lookups below 1 or above the highest number return null rather than indexing out of range.
    for (int32_t missing : {0, -1, 9, 1 << 30}) {
        EXPECT_EQ(m_Document.FindIndirect(missing), nullptr) << missing;
    }
}

TEST_F(TDocumentTest, ManyRegistrationsStayFindable)
{
    ASSERT_TRUE(m_Document.SetUpNewDocument());
    TPDFStructure& s = m_Document.Structure();
    // 20000 numbers on top of the skeleton take objects 6 to 20005, so Size is 20006 and every
    // number n still maps to index n - 1.
    constexpr int32_t Count = 20000;
    for (int32_t i = 0; i < Count; ++i) {
        m_Document.RegisterIndirect(s.NewNumber(i));
    }
    EXPECT_EQ(m_Document.Trailer().GetInteger("Size", 0), Count + 6);
    for (int32_t n = 1; n <= Count + 5; ++n) {
        const TPDFIndObj* record = m_Document.FindIndirect(n);
        ASSERT_NE(record, nullptr) << n;
        ASSERT_EQ(record->ObjectNumber(), n);
        ASSERT_EQ(record, m_Document.IndirectObjects()[static_cast<size_t>(n - 1)].get());
    }
}

// A Size that is not a number is replaced by the correct count on the next registration: 5 + 1
// objects gives 7. It stays the first trailer key.
TEST_F(TDocumentTest, TrailerSizeThatIsNotANumberIsPutBack)
{
    ASSERT_TRUE(m_Document.SetUpNewDocument());
    m_Document.Trailer().Put("Size", m_Document.Structure().NewName("six"));
    m_Document.RegisterIndirect(m_Document.Structure().NewNull());
    EXPECT_EQ(m_Document.Trailer().GetInteger("Size", 0), 7);
    EXPECT_EQ(m_Document.Trailer().IndexOf("Size"), 0);
}

// A document never set up has no version, no objects, no pages, a units factor of 1 and zeros for
// origin corner and image compression.
TEST_F(TDocumentTest, EmptyDocumentRepairsCatalogAndInformation)
{
    EXPECT_EQ(m_Document.Version(), "");
    EXPECT_EQ(m_Document.IndirectObjects().size(), 0u);
    EXPECT_EQ(m_Document.PageCount(), 0);
    EXPECT_EQ(m_Document.UnitsFactor(), 1.0);
    EXPECT_EQ(m_Document.OriginCorner(), 0);
    EXPECT_EQ(m_Document.ImageCompression(), 0);

    // Asking for the catalog creates it as object 1; the second call returns the same dictionary
    // rather than a new one.
    TPDFDictionary* catalog = m_Document.GetCatalog();
    EXPECT_EQ(m_Document.GetCatalog(), catalog);
    // The Info dictionary then becomes object 2, and the trailer points at both with Size 3.
    TPDFDictionary* info = m_Document.GetInfo();
    EXPECT_EQ(m_Document.Trailer().Text(), "<<\n/Size 3\n/Root 1 0 R\n/Info 2 0 R\n>>\n");
    EXPECT_EQ(m_Document.FindIndirect(2)->Object(), info);
}

TEST_F(TDocumentTest, ResetEmptiesEverything)
{
    ASSERT_TRUE(m_Document.SetUpNewDocument());
    m_Document.SetInfoEntry("Title", u"Gone after reset");
    m_Document.AdoptImage(std::make_unique<TPDFImage>(m_Document.Structure(), "VellocIm00000000"));

    // Reset drops objects, trailer entries, images and pages; the structure keeps only one object,
    // the new trailer.
    m_Document.Reset();
    EXPECT_EQ(m_Document.IndirectObjects().size(), 0u);
    EXPECT_EQ(m_Document.FindIndirect(1), nullptr);
    EXPECT_EQ(m_Document.Trailer().Count(), 0);
    EXPECT_EQ(m_Document.ImageCount(), 0);
    EXPECT_EQ(m_Document.PageCount(), 0);
    EXPECT_EQ(m_Document.Structure().ObjectCount(), 1u) << "only the new trailer";

    // Numbering starts over.
    ASSERT_TRUE(m_Document.SetUpNewDocument());
    EXPECT_EQ(m_Document.IndirectObjects().size(), 5u);
    EXPECT_EQ(m_Document.Trailer().GetInteger("Size", 0), 6);
}

TEST_F(TDocumentTest, ImagesAreKeptInLoadOrder)
{
    ASSERT_TRUE(m_Document.SetUpNewDocument());
    // AdoptImage takes ownership and returns a reference that stays valid for lookups by index.
    TPDFImage& first =
        m_Document.AdoptImage(std::make_unique<TPDFImage>(m_Document.Structure(), "VellocIm0a"));
    TPDFImage& second =
        m_Document.AdoptImage(std::make_unique<TPDFImage>(m_Document.Structure(), "VellocIm0b"));
    EXPECT_EQ(m_Document.ImageCount(), 2);
    EXPECT_EQ(m_Document.ImageAt(0), &first);
    EXPECT_EQ(m_Document.ImageAt(1), &second);
    // Indexes outside 0 to ImageCount minus 1 give null.
    EXPECT_EQ(m_Document.ImageAt(2), nullptr);
    EXPECT_EQ(m_Document.ImageAt(-1), nullptr);
}

} // namespace

// An archival level gives the catalog its one sRGB output intent and the packet its identity,
// the author as an ordered list; going back to none takes both away, and a level set again
// reuses the one profile stream.
TEST_F(TDocumentTest, ArchivalLevelsSetTheOutputIntentAndTheIdentity)
{
    ASSERT_TRUE(m_Document.SetUpNewDocument());
    m_Document.SetInfoEntry("Author", u"A. Clerk");
    // Levels 0 to 2 are accepted; 3 and -1 are rejected and leave the level at 0.
    EXPECT_FALSE(m_Document.SetArchivalLevel(3));
    EXPECT_FALSE(m_Document.SetArchivalLevel(-1));
    EXPECT_EQ(m_Document.ArchivalLevel(), 0);

    ASSERT_TRUE(m_Document.SetArchivalLevel(1));
    // The profile stream is registered last, and numbers are dense from 1, so its object number
    // equals the object count.
    const size_t objects = m_Document.IndirectObjects().size();
    const auto* intents = ObjectAs<TPDFArray>(m_Document.GetCatalog()->Get("OutputIntents", true));
    ASSERT_NE(intents, nullptr);
    EXPECT_EQ(intents->Text(), "[ <<\n/Type /OutputIntent\n/S /GTS_PDFA1\n"
                               "/OutputConditionIdentifier (sRGB IEC61966-2.1)\n"
                               "/Info (sRGB IEC61966-2.1)\n/DestOutputProfile " +
                                   std::to_string(objects) + " 0 R\n>>\n\n]");
    const auto* profile =
        ObjectAs<TPDFStream>(m_Document.FindIndirect(static_cast<int32_t>(objects))->Object());
    ASSERT_NE(profile, nullptr);
    // N is 3, the component count of an RGB profile, matching ProfileHeaderComponents below.
    EXPECT_EQ(profile->Dictionary()->GetInteger("N", 0), 3);
    EXPECT_EQ(profile->DecodedData(), StandardRGBProfile());
    std::string packet = m_Document.GetMetadata();
    // Level 1 writes part 2 with conformance B, and the author becomes an ordered rdf:Seq instead
    // of an rdf:Bag.
    EXPECT_NE(packet.find("<pdfaid:part>2</pdfaid:part>"), std::string::npos) << packet;
    EXPECT_NE(packet.find("<pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);
    EXPECT_NE(packet.find("<rdf:Seq>"), std::string::npos) << packet;
    EXPECT_EQ(packet.find("<rdf:Bag>"), std::string::npos) << packet;
    EXPECT_TRUE(packet.starts_with("<?xpacket begin=\"\xEF\xBB\xBF\" id=")) << packet.substr(0, 60);

    // A later author keeps the ordered shape.
    m_Document.SetInfoEntry("Author", u"B. Keeper");
    packet = m_Document.GetMetadata();
    EXPECT_NE(packet.find("<rdf:Seq>\n"), std::string::npos) << packet;
    EXPECT_NE(packet.find(">B. Keeper</rdf:li>"), std::string::npos) << packet;

    // Level 2 changes only the conformance letter to U and adds no object.
    ASSERT_TRUE(m_Document.SetArchivalLevel(2));
    EXPECT_NE(m_Document.GetMetadata().find("<pdfaid:conformance>U</pdfaid:conformance>"),
              std::string::npos);
    EXPECT_EQ(m_Document.IndirectObjects().size(), objects) << "the profile stream is reused";

    // Level 0 removes the OutputIntents key and the pdfaid identity, and the author goes back to
    // an rdf:Bag.
    ASSERT_TRUE(m_Document.SetArchivalLevel(0));
    EXPECT_EQ(m_Document.GetCatalog()->Get("OutputIntents", true), nullptr);
    packet = m_Document.GetMetadata();
    EXPECT_EQ(packet.find("pdfaid:part>"), std::string::npos) << packet;
    EXPECT_NE(packet.find("<rdf:Bag>"), std::string::npos) << packet;
}

// The profile is an ICC version 4 display profile for RGB data, whole as its header says.
TEST(StandardRGBProfileTest, IsAVersionFourRGBDisplayProfile)
{
    const std::string& profile = StandardRGBProfile();
    // 128 bytes is the ICC header length, so every offset read below lies inside it.
    ASSERT_GE(profile.size(), 128u);
    // The first four bytes are the profile size, big-endian: bytes 00 00 01 00 would give 256,
    // which must equal the whole string's length.
    EXPECT_EQ(uint32_t{static_cast<uint8_t>(profile[0])} << 24 |
                  uint32_t{static_cast<uint8_t>(profile[1])} << 16 |
                  uint32_t{static_cast<uint8_t>(profile[2])} << 8 |
                  static_cast<uint8_t>(profile[3]),
              profile.size());
    // Byte 8 is the major version, 12 the device class, 16 the colour space and 36 the fixed ICC
    // signature.
    EXPECT_EQ(profile[8], 4);
    EXPECT_EQ(profile.substr(12, 4), "mntr");
    EXPECT_EQ(profile.substr(16, 4), "RGB ");
    EXPECT_EQ(profile.substr(36, 4), "acsp");
    EXPECT_EQ(ProfileHeaderComponents(profile), 3u);
}

// Sizes an archival page can and cannot have, in points: user units bring large pages in.
TEST(ArchivalPageSizeProblemTest, TellsPagesOutsideTheBoxLimits)
{
    // Each side must be at least 3 points; 3 by 3 and 612 by 792 pass with an empty result.
    EXPECT_EQ(ArchivalPageSizeProblem(3, 3), "");
    EXPECT_EQ(ArchivalPageSizeProblem(612, 792), "");
    EXPECT_EQ(ArchivalPageSizeProblem(14400, 20), "");
    // Sides far beyond the usual range pass because a user unit scales them down, as long as the
    // scaled short side stays at least 3.
    EXPECT_EQ(ArchivalPageSizeProblem(30000, 200), "");
    EXPECT_EQ(ArchivalPageSizeProblem(1, 1),
              "the page would be 1 by 1 points, smaller than 3 points a side an archival (PDF/A) "
              "file allows");
    // A short side of 2.5 points fails even without scaling.
    EXPECT_NE(ArchivalPageSizeProblem(100, 2.5), "");
    // Halved into user units of 2, the short side would be below 3.
    EXPECT_NE(ArchivalPageSizeProblem(20000, 5), "");
}
