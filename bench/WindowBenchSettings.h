#ifndef PAGEWELL_WINDOW_BENCH_SETTINGS_H
#define PAGEWELL_WINDOW_BENCH_SETTINGS_H

// The settings an installer records, written into a folder of the benchmark's own; without
// them the window asks to be closed at start.

#include "platform/RegistryAccess.h"
#include "platform/UserSettings.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace pagewell::bench {

inline void WriteSettings(const QString& folder)
{
    QDir().mkpath(folder + QStringLiteral("/Corvanta"));
    QFile file(folder + QStringLiteral("/Corvanta/Pagewell.ini"));
    if (file.open(QIODevice::WriteOnly)) {
        file.write("[General]\nVersion=1.0\nWebsite=http://www.corvanta.example/pagewell/\n");
    }
    SetSystemSettingsFolder(folder);
    SetUserSettingsFolder(folder + QStringLiteral("/user"));
}

} // namespace pagewell::bench

#endif
