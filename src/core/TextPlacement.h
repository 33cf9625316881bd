#ifndef PAGEWELL_TEXT_PLACEMENT_H
#define PAGEWELL_TEXT_PLACEMENT_H

#include "core/ConversionEngine.h"
#include "core/PagePlacement.h"
#include "core/PageRecognition.h"

#include <vector>

namespace pagewell {

// A page's recognised words where its image shows them, in points from the page's top-left
// corner: each word's box in the upright picture's pixels is scaled onto the image's place on
// the page, its baseline the middle of the recognised one. The words of a line share the
// line's height as their font size, so that a line selects as one band. A word whose middle
// lies outside what a clipped image shows is left out, as are words of no width.
std::vector<velloc::TTextWord> PlacedWords(const TPageText& text, const TPagePlacement& placement);

} // namespace pagewell

#endif
