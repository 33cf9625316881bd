#ifndef VELLOC_MPO_H
#define VELLOC_MPO_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velloc {

class TVellocStream;

// Where one JPEG picture of a multi-picture file lies, in bytes from the file's start.
struct TMPOPicture
{
    uint64_t Offset = 0;
    uint64_t Size = 0;
};

// The pictures the MP index of a JPEG file lists (an APP2 "MPF" segment before the first
// picture's scan, as 3D and some phone cameras write it), in the index's order, the first at
// offset 0. Empty when the file has no index, or one that lists fewer than two pictures or whose
// first picture does not lie in the file: such a file is one picture, as before. A later picture
// may lie past the file's end; loading it names the damage. The stream is left at its start.
std::vector<TMPOPicture> ReadMPOIndex(TVellocStream& stream);

// The pictures of a JPEG file: those of its MP index, at least one.
uint32_t CountJPEGPictures(TVellocStream& stream);

// Narrows a whole JPEG file to picture `frame` (from 0) of its MP index; a file without an index
// has picture 0 only. Empty when it is there, else why not.
std::string SelectJPEGPicture(std::string& file, uint32_t frame);

// Where picture `frame` lies in the file; the whole file for picture 0 of a file without an
// index (Size 0 then means "to its end"). False when the file has no such picture.
bool FindJPEGPicture(TVellocStream& stream, uint32_t frame, TMPOPicture& picture);

} // namespace velloc

#endif
