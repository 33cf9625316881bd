#include "platform/RegistryAccess.h"

#include "PagewellBuildConfig.h"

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
    // The build tree keeps bin/ beside etc/xdg/; an install under a prefix has the folders
    // its build configured, which may be an absolute path.
    const QString candidates[] = {QStringLiteral("../etc/xdg"),
                                  QStringLiteral(PAGEWELL_INSTALLED_SETTINGS_FOLDER)};
    for (const QString& candidate : candidates) {
        const QString folder = QDir::cleanPath(QDir(executableFolder).filePath(candidate));
        const QString file =
            folder + u'/' + Organisation + u'/' + productName + QStringLiteral(".ini");
        if (QFileInfo(file).isFile()) {
            return folder;
        }
    }
    return {};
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
