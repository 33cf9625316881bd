#ifndef PAGEWELL_USER_SETTINGS_H
#define PAGEWELL_USER_SETTINGS_H

#include <QString>
#include <QVariant>

namespace pagewell {

// The user's own choices, kept between runs: <folder>/Corvanta/<product>.ini, where <folder> is
// the user's configuration folder (Qt's default, ~/.config) unless set here. They stand apart
// from the system file the installer records; a missing user value never reads through to it.
void SetUserSettingsFolder(const QString& folder);

// The value under `key` ("Group/Name"), or `fallback` when the file or the value is missing.
QVariant ReadUserSetting(const QString& key, const QVariant& fallback = {});

// Stores `value` under `key` and writes the file. Failures are silent: a setting that cannot
// be kept is no reason to stop the user's work.
void WriteUserSetting(const QString& key, const QVariant& value);

} // namespace pagewell

#endif
