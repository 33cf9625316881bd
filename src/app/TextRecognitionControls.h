#ifndef PAGEWELL_TEXT_RECOGNITION_CONTROLS_H
#define PAGEWELL_TEXT_RECOGNITION_CONTROLS_H

#include <QString>
#include <QWidget>

#include <string>

class QCheckBox;
class QComboBox;

namespace pagewell {

// The "Searchable text (OCR)" check box and the language its text is read in, one of those
// installed. Without any language data both are disabled, and their hint names the package
// to install; the choice shown is then never passed on.
class TTextRecognitionControls : public QWidget
{
    Q_OBJECT

  public:
    // Lists the languages installed now, from OcrLanguageFolder().
    explicit TTextRecognitionControls(QWidget* parent = nullptr);

    bool Available() const { return m_Available; }
    bool Checked() const;
    // The chosen language's name ("eng"); empty when none is installed.
    QString Language() const;
    // Shows a remembered choice; a language that is no longer installed leaves "eng" or the
    // first installed one chosen.
    void SetChoice(bool checked, const QString& language);
    // What the conversion recognises: the chosen language when ticked and usable, else empty.
    std::string Languages() const;

    QCheckBox* sCheckBoxOcr = nullptr;
    QComboBox* sComboBoxOcrLanguage = nullptr;

  signals:
    void changed();

  private:
    bool m_Available = false;
};

} // namespace pagewell

#endif
