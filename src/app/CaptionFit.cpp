/*
 * Shortens a caption to a width by trying ever shorter tails behind a fixed head. The width
 * measure is passed in, so the rule works without a label.
 */
#include "app/CaptionFit.h"

#include <QFontMetrics>
#include <QLabel>

namespace pagewell {

namespace {
constexpr qsizetype KeptHead = 12;
const QString Ellipsis = QStringLiteral("... ");
} // namespace

QString FitCaptionText(const QString& text, int availableWidth,
                       const std::function<int(const QString&)>& widthOf)
{
    if (widthOf(text) <= availableWidth) {
        return text;
    }
    const QString head = text.left(KeptHead) + Ellipsis;
    // Each candidate keeps the 12 head characters and the text from position `dropped` on, so head
    // and tail may share characters. The tail never becomes empty.
    for (qsizetype dropped = 1; dropped < text.size(); ++dropped) {
        QString candidate = head + text.mid(dropped);
        if (widthOf(candidate) <= availableWidth) {
            return candidate;
        }
    }
    return head;
}

void FitCaptionToWidth(QLabel& label, const QString& text, int availableWidth)
{
    const QFontMetrics metrics(label.font());
    const int margins = label.contentsMargins().left() + label.contentsMargins().right();
    // Margins are added to each measured width, so they count against the available width.
    label.setText(FitCaptionText(text, availableWidth, [&](const QString& candidate) {
        return metrics.horizontalAdvance(candidate) + margins;
    }));
    label.adjustSize();
}

} // namespace pagewell
