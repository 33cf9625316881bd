#ifndef VELLOC_ERROR_H
#define VELLOC_ERROR_H

#include <cstdint>
#include <stdexcept>
#include <string>

namespace velloc {

// Every code the engine raises or keeps as the facade's last-error code, one name per meaning.
// Callers may hold on to the numbers LastErrorCode gives, so a code keeps its number for good.
enum class TVellocErrorCode : int32_t {
    None = 0,
    // The facade's own: an information key it cannot set, memory running out, and anything
    // else that should not have happened.
    InfoKey = 202,
    OutOfMemory = 203,
    // Invisible text that cannot be placed: no current page, or a word whose size or width is
    // not positive or whose position is not a number.
    TextPlacement = 204,
    // Something an archival (PDF/A) file cannot hold: a page too small or too large, an
    // information entry too long.
    Archival = 205,
    // An outline that cannot be added: an entry naming a page the document does not have,
    // entries nested too deeply, or a second outline.
    Outline = 206,
    Unexpected = 299,
    // A PDF object nested too deeply, or containing itself, to be written.
    ObjectNesting = 301,
    // A file stream could not be opened or created.
    FileCreation = 0x0201,
    // A string list refused a duplicate, or a change that would break its order.
    StringList = 0x0202,
    // The swap file could not be created, written or read.
    SwapFile = 0x0203,
    // Bytes read back, from the swap file or the source, differ from those checked before.
    ChangedBytes = 0x0204,
    // The output could not be written whole. Moved off 0x0202, which the string list had
    // first, so that a failed write and a refusing string list can be told apart.
    FileWrite = 0x0205,
    // A worker reading ahead was told to stop; it never reaches the facade. Moved off 0, which
    // says that nothing failed.
    Cancelled = 0x0206,
    // An image whose planes would not fit in memory.
    BitmapSize = 0x0501,
};

// The one exception type raised inside the engine. The facade catches it and keeps `Code()`
// as its last-error code; nothing of it leaves the facade.
class EVellocError : public std::runtime_error
{
  public:
    EVellocError(TVellocErrorCode code, const std::string& message)
        : std::runtime_error(message), m_Code(code)
    {
    }

    TVellocErrorCode Code() const { return m_Code; }

  private:
    TVellocErrorCode m_Code;
};

} // namespace velloc

#endif
