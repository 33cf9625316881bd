#ifndef PAGEWELL_SHELL_H
#define PAGEWELL_SHELL_H

#include <QString>
#include <QUrl>

namespace pagewell {

// Opens a file or a web or mail address with the desktop's default handler.
class TShell
{
  public:
    virtual ~TShell() = default;

    // Callable from any thread. Nothing is reported when the address cannot be opened.
    virtual void Open(const QString& address) = 0;
};

// An address with a scheme ("http:", "mailto:") as it is, anything else as a local file.
QUrl ShellAddressUrl(const QString& address);

// Hands addresses to QDesktopServices on the application's thread.
class TDesktopShell final : public TShell
{
  public:
    void Open(const QString& address) override;
};

} // namespace pagewell

#endif
