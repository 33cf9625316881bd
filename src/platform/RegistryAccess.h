#ifndef PAGEWELL_REGISTRY_ACCESS_H
#define PAGEWELL_REGISTRY_ACCESS_H

#include <QString>

namespace pagewell {

// The installer records the program's identity in a system-wide settings file, which the
// program only reads: <folder>/Corvanta/<product>.ini, where <folder> is the system
// configuration folder (Qt's default, /etc/xdg) unless set here.
void SetSystemSettingsFolder(const QString& folder);

// The settings folder that belongs to a program started from `executableFolder`:
// <executableFolder>/../etc/xdg (a build tree, or an install under a prefix with its own etc)
// or the folder the build chose for installs, when it holds the product's file; otherwise
// empty, meaning the system default (/etc/xdg).
QString SystemSettingsFolderFor(const QString& executableFolder, const QString& productName);

// The values "Version" and "Website" of the product's settings, or an empty text when the file,
// the value or its text is missing, or the value is not a plain string (a list, for instance).
// Nothing is reported.
QString GetRegistryVersion(const QString& productName);
QString GetRegistryWebsite(const QString& productName);

} // namespace pagewell

#endif
