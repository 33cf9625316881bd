#include "platform/RegistryAccess.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

namespace pagewell {

namespace {

const QString Organisation = QStringLiteral("Corvanta");

QString readStringValue(const QString& productName, const QString& valueName)
{
    const QSettings settings(QSettings::IniFormat, QSettings::SystemScope, Organisation,
                             productName);
    if (settings.status() != QSettings::NoError) {
        return {};
    }
    const QVariant value = settings.value(valueName);
    // INI text such as "1, 2" reads back as a list; only a plain string is a usable value.
    if (value.typeId() != QMetaType::QString) {
        return {};
    }
    return value.toString();
}

} // namespace

void SetSystemSettingsFolder(const QString& folder)
{
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, folder);
}

QString SystemSettingsFolderFor(const QString& executableFolder, const QString& productName)
{
    const QString folder = QDir::cleanPath(executableFolder + QStringLiteral("/../etc/xdg"));
    const QString file = folder + u'/' + Organisation + u'/' + productName + QStringLiteral(".ini");
    return QFileInfo(file).isFile() ? folder : QString();
}

QString GetRegistryVersion(const QString& productName)
{
    return readStringValue(productName, QStringLiteral("Version"));
}

QString GetRegistryWebsite(const QString& productName)
{
    return readStringValue(productName, QStringLiteral("Website"));
}

} // namespace pagewell
