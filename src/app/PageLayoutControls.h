#ifndef PAGEWELL_PAGE_LAYOUT_CONTROLS_H
#define PAGEWELL_PAGE_LAYOUT_CONTROLS_H

#include "core/PagePlacement.h"

#include <QWidget>

class QComboBox;
class QDoubleSpinBox;

namespace pagewell {

// The page size, fit and margin choices of the window, in one row. Every change is kept in
// the user's settings and read back by the next window.
class TPageLayoutControls : public QWidget
{
    Q_OBJECT

  public:
    explicit TPageLayoutControls(QWidget* parent = nullptr);

    // The layout the conversion and the preview use; without paper for "Image size".
    TPageLayout Layout() const;

    QComboBox* sComboBoxPageSize = nullptr;
    QComboBox* sComboBoxFit = nullptr;
    QDoubleSpinBox* sSpinEditMargin = nullptr;

  signals:
    void changed();

  private:
    void restoreSettings();
    void choiceChanged();
};

} // namespace pagewell

#endif
