#ifndef PAGEWELL_CAPTION_FIT_H
#define PAGEWELL_CAPTION_FIT_H

#include <QString>

#include <functional>

class QLabel;

namespace pagewell {

// The text a label shows in `availableWidth`: the whole text when it fits; otherwise its first
// 12 characters, "... " and as many of its last characters as fit, dropping one leading
// character at a time. When not even "first 12 characters... " fits, that is the answer.
QString FitCaptionText(const QString& text, int availableWidth,
                       const std::function<int(const QString&)>& widthOf);

// Gives the label its text shortened to the available width in the label's font, and sizes
// the label to it.
void FitCaptionToWidth(QLabel& label, const QString& text, int availableWidth);

} // namespace pagewell

#endif
