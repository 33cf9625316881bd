#ifndef VELLOC_GIF_H
#define VELLOC_GIF_H

#include <string>
#include <string_view>
#include <vector>

namespace velloc {

class TVellocBitmap;

// Draws a GIF file onto an RGB canvas of its logical screen's size, which starts in the
// screen's background colour: every image block in file order at its position, so the frames
// of an animation lie over each other. Each block takes its colours from its own colour table
// when it has one and from the global table otherwise; transparency is not applied, a
// transparent index is drawn in its table colour. Data that breaks off inside a block keeps the
// rows decoded before, and a block larger than the logical screen ends the reading; both are
// named in Warnings (or, before any block was drawn, in FailureReason).
class TPDFGIFDecoder
{
  public:
    // False when no image block could be drawn; FailureReason then says why.
    bool Decode(std::string_view file, TVellocBitmap& canvas);
    const std::string& FailureReason() const { return m_FailureReason; }
    const std::vector<std::string>& Warnings() const { return m_Warnings; }

  private:
    bool fail(std::string reason);

    std::string m_FailureReason;
    std::vector<std::string> m_Warnings;
};

} // namespace velloc

#endif
