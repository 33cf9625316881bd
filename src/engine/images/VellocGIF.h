#ifndef VELLOC_GIF_H
#define VELLOC_GIF_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velloc {

class TVellocBitmap;
struct TGIFScreen;

// Draws a GIF file onto an RGB canvas of its logical screen's size, which starts in the
// screen's background colour. Each block takes its colours from its own colour table when it
// has one and from the global table otherwise. Data that breaks off inside a block keeps the
// rows decoded before, and a block larger than the logical screen ends the reading; both are
// named in Warnings (or, before any block was drawn, in FailureReason).
class TPDFGIFDecoder
{
  public:
    // Every image block in file order at its position, so the frames of an animation lie over
    // each other; transparency is not applied, a transparent index is drawn in its table
    // colour. False when no image block could be drawn; FailureReason then says why.
    bool Decode(std::string_view file, TVellocBitmap& canvas);
    // The picture a viewer shows at one frame (from 0): the blocks up to it drawn in order on
    // a screen that starts transparent, transparent pixels leaving what lies below, and before
    // each block the previous one disposed of as its graphic control asks (left in place, its
    // area cleared to transparent, or the screen restored to what it was before it), as
    // browsers draw it. coverage is 255 where the screen is drawn and 0 where it is still
    // transparent (colour black there), and left empty when no pixel is transparent. False
    // when the frame could not be drawn at all; damage in an earlier frame is a warning.
    bool DecodeFrame(std::string_view file, uint32_t frame, TVellocBitmap& canvas,
                     TVellocBitmap& coverage);
    // The image blocks whose descriptors can be read, without decoding their pixels; 0 for a
    // file that is no GIF or has no block.
    static uint32_t CountFrames(std::string_view file);

    const std::string& FailureReason() const { return m_FailureReason; }
    const std::vector<std::string>& Warnings() const { return m_Warnings; }

  private:
    struct TWalk;
    bool draw(std::string_view file, const TWalk& walk, TGIFScreen& screen);
    bool fail(std::string reason);

    std::string m_FailureReason;
    std::vector<std::string> m_Warnings;
};

} // namespace velloc

#endif
