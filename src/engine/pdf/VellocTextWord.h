#ifndef VELLOC_TEXT_WORD_H
#define VELLOC_TEXT_WORD_H

#include <string>

namespace velloc {

// One word of an invisible text layer: its text, the left end of its baseline, the width it
// spans and its font size. The facade takes them in the current units and origin; the engine
// places them in points from the page's lower left corner.
struct TTextWord
{
    std::u16string Text;
    double Left = 0;
    double Baseline = 0;
    double Width = 0;
    double Size = 0;
};

} // namespace velloc

#endif
