#ifndef VELLOC_FILE_READER_H
#define VELLOC_FILE_READER_H

#include "engine/pdf/VellocStructure.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velloc {

// Reads back a file of the kind the engine writes: a header, indirect objects, one classic
// cross-reference table and its trailer. Objects are parsed on first use into the reader's own
// structure; references between them resolve through the table. Files with cross-reference
// streams, object streams or incremental updates are refused, since the writer makes none.
class TPDFFileReader
{
  public:
    TPDFFileReader();
    ~TPDFFileReader();
    TPDFFileReader(const TPDFFileReader&) = delete;
    TPDFFileReader& operator=(const TPDFFileReader&) = delete;

    // Takes the whole file; false when its table or trailer cannot be read (FailureReason says
    // why).
    bool Open(std::string fileBytes);
    // As Open, over bytes the caller keeps unchanged for the reader's life (a mapped file).
    bool OpenView(std::string_view fileBytes);
    const std::string& FailureReason() const { return m_FailureReason; }

    TPDFDictionary* Trailer() const { return m_Trailer; }
    // The object with that number, read on first use; nullptr when the table has no such
    // object or its text cannot be read.
    TPDFObject* Object(int32_t objectNumber);
    // Resolves a reference through the table; other objects are answered as they are.
    TPDFObject* Resolve(TPDFObject* obj);
    // The page dictionaries in page order, from the catalog's page tree.
    std::vector<TPDFDictionary*> Pages();

    TPDFStructure& Structure() { return *m_Structure; }
    // The cross-reference table: the offset of every object in use, by number.
    const std::unordered_map<int32_t, int64_t>& ObjectOffsets() const { return m_Offsets; }

  private:
    bool readXrefTable(size_t position);
    TPDFObject* readObject(int32_t objectNumber, int64_t offset);
    bool attachStreamData(TPDFDictionary* dictionary, size_t position, TPDFObject*& result);
    void collectPages(TPDFObject* node, std::vector<TPDFDictionary*>& pages,
                      std::unordered_set<const TPDFDictionary*>& visited, int depth);

    std::string m_OwnedBytes;
    std::string_view m_Bytes;
    std::unique_ptr<TPDFStructure> m_Structure;
    TPDFDictionary* m_Trailer = nullptr;
    // Offset of every object in use, by number.
    std::unordered_map<int32_t, int64_t> m_Offsets;
    std::unordered_map<int32_t, TPDFObject*> m_Loaded;
    // Numbers being read, so that a /Length that refers back to its own object ends.
    std::vector<int32_t> m_Reading;
    std::string m_FailureReason;
};

} // namespace velloc

#endif
