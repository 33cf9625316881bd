/*
 * Places a recognised page's words on the PDF page. PlacedWords scales each word's pixel box by
 * the ratio of the image's size in points to its size in pixels, drops words of no width or whose
 * middle falls outside the clip, and gives each word the height of its line from LineHeights.
 */
#include "core/TextPlacement.h"

#include "engine/support/VellocUnicode.h"

#include <algorithm>
#include <map>

namespace pagewell {

namespace {

// The height of each line in pixels: from its highest word top to its lowest word bottom.
std::map<uint32_t, int32_t> LineHeights(const std::vector<TRecognizedWord>& words)
{
    // For each line, first holds the highest top and second the lowest bottom seen so far.
    std::map<uint32_t, std::pair<int32_t, int32_t>> spans;
    for (const TRecognizedWord& word : words) {
        auto [span, added] = spans.try_emplace(word.Line, word.Top, word.Bottom);
        if (!added) {
            span->second.first = std::min(span->second.first, word.Top);
            span->second.second = std::max(span->second.second, word.Bottom);
        }
    }
    std::map<uint32_t, int32_t> heights;
    for (const auto& [line, span] : spans) {
        // Clamped to at least 1, so a flat line still gets a nonzero font size.
        heights[line] = std::max(1, span.second - span.first);
    }
    return heights;
}

bool Shown(const TPagePlacement& placement, double x, double y)
{
    if (!placement.Clipped) {
        return true;
    }
    return x >= placement.ClipLeftPt && x <= placement.ClipLeftPt + placement.ClipWidthPt &&
           y >= placement.ClipTopPt && y <= placement.ClipTopPt + placement.ClipHeightPt;
}

} // namespace

std::vector<velloc::TTextWord> PlacedWords(const TPageText& text, const TPagePlacement& placement)
{
    std::vector<velloc::TTextWord> placed;
    // An image with no pixels places no words and avoids division by zero.
    if (text.Width == 0 || text.Height == 0) {
        return placed;
    }
    // A 2480-pixel-wide image placed 595.28 points wide gives 0.24 points a pixel.
    const double scaleX = placement.WidthPt / text.Width;
    const double scaleY = placement.HeightPt / text.Height;
    const std::map<uint32_t, int32_t> lineHeights = LineHeights(text.Words);
    for (const TRecognizedWord& word : text.Words) {
        const double left = placement.LeftPt + word.Left * scaleX;
        const double width = (word.Right - word.Left) * scaleX;
        const double middleY = placement.TopPt + (word.Top + word.Bottom) / 2.0 * scaleY;
        if (width <= 0 || !Shown(placement, left + width / 2, middleY)) {
            continue;
        }
        const double baseline =
            placement.TopPt + (word.BaselineLeftY + word.BaselineRightY) / 2 * scaleY;
        placed.push_back({velloc::Utf8ToUtf16(word.Text), left, baseline, width,
                          lineHeights.at(word.Line) * scaleY});
    }
    return placed;
}

} // namespace pagewell
