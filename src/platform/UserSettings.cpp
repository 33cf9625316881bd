#include "platform/UserSettings.h"

#include "core/PagewellIdentity.h"

#include <QSettings>

#include <memory>

namespace pagewell {

namespace {

// A fresh object each time, so that a changed folder takes effect at once; Qt shares one cache
// per file among them.
std::unique_ptr<QSettings> openUserSettings()
{
    auto settings = std::make_unique<QSettings>(
        QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Corvanta"),
        QString::fromStdU16String(std::u16string(ProductName)));
    settings->setFallbacksEnabled(false);
    return settings;
}

} // namespace

void SetUserSettingsFolder(const QString& folder)
{
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

QVariant ReadUserSetting(const QString& key, const QVariant& fallback)
{
    return openUserSettings()->value(key, fallback);
}

void WriteUserSetting(const QString& key, const QVariant& value)
{
    const std::unique_ptr<QSettings> settings = openUserSettings();
    settings->setValue(key, value);
    settings->sync();
}

} // namespace pagewell
