/*
 * Turns dropped, opened or listed names into two lists: image names for the reading worker, and
 * names passed over. It also writes the status-bar line and the details text about the passed-over
 * names. Folder listings are sorted in natural order and split by extension alone. Each reason has
 * a short and a long wording.
 */
#include "app/ImageCollection.h"

#include "core/DecodeOutcome.h"
#include "core/ImageFiles.h"
#include "core/NaturalOrder.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace pagewell {

namespace {

// Names the status bar line lists before it only counts the rest.
constexpr qsizetype SummaryNames = 8;
// Lines of the details before the rest is only counted.
constexpr qsizetype DetailLines = 30;

bool hasImageExtension(const QString& name)
{
    // Converts to UTF-16 because the shared extension check takes a standard UTF-16 string.
    return HasImageExtension(name.toStdU16String());
}

QString shortReason(TPassOverReason reason)
{
    switch (reason) {
    case TPassOverReason::NoImageExtension:
        return QStringLiteral("no image extension");
    case TPassOverReason::NotAnImage:
        return QStringLiteral("not an image");
    case TPassOverReason::ReaderFailed:
        return QStringLiteral("image reader failed");
    case TPassOverReason::Unreadable:
        // Unreadable, and any value outside the listed ones, ends at the text after the switch.
        break;
    }
    return QStringLiteral("unreadable");
}

QString fullReason(TPassOverReason reason)
{
    switch (reason) {
    case TPassOverReason::NoImageExtension:
        return QStringLiteral("the name does not end in .png, .jpg, .jpeg, .mpo, .jp2, .j2k, "
                              ".j2c, .jpc, .tif, .tiff, .gif, .bmp, .webp, .heic, .heif or .avif");
    case TPassOverReason::NotAnImage:
        return QStringLiteral("the content is no PNG, JPEG, JPEG 2000, TIFF, GIF, BMP, WebP, "
                              "HEIC/HEIF or AVIF image");
    case TPassOverReason::ReaderFailed:
        // The shared ReaderFailedReason text, converted from UTF-8.
        return QString::fromUtf8(ReaderFailedReason);
    case TPassOverReason::Unreadable:
        break;
    }
    return QStringLiteral("the file cannot be read");
}

void appendFolder(const QString& folder, TCollectedNames& collected)
{
    QDir directory(folder);
    // Without QDir::Hidden and QDir::System, hidden files, sockets, pipes and devices stay out.
    directory.setFilter(QDir::Files | QDir::NoDotAndDotDot);
    // Unsorted, since the names are sorted below in natural order instead.
    directory.setSorting(QDir::Unsorted);
    std::vector<std::pair<std::u16string, QString>> entries;
    for (const QString& entry : directory.entryList()) {
        // Each name is kept as a UTF-16 sort key beside the QString it came from.
        entries.emplace_back(entry.toStdU16String(), entry);
    }
    // The order on disk means nothing to the user; file managers list names this way.
    std::ranges::sort(entries, [](const auto& left, const auto& right) {
        return NaturalLess(left.first, right.first);
    });
    // Avoids a doubled slash when the folder already ends with one.
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    for (const auto& entry : entries) {
        const QString name = prefix + entry.second;
        if (hasImageExtension(entry.second)) {
            collected.Images.append(name);
        } else {
            // Only the name is judged here; every listed file lands either among the images or
            // among the passed over.
            collected.PassedOver.append({name, TPassOverReason::NoImageExtension});
        }
    }
}

} // namespace

TCollectedNames ListFolderImages(const QString& folder)
{
    TCollectedNames collected;
    appendFolder(folder, collected);
    return collected;
}

TCollectedNames CollectDroppedNames(const QStringList& names)
{
    TCollectedNames collected;
    for (const QString& name : names) {
        // A folder is expanded in place, so its sorted names come between the names given before
        // and after it.
        if (QFileInfo(name).isDir()) {
            appendFolder(name, collected);
        } else if (hasImageExtension(name)) {
            collected.Images.append(name);
        } else {
            collected.PassedOver.append({name, TPassOverReason::NoImageExtension});
        }
    }
    return collected;
}

QString ImageOpenFilter()
{
    // Filters are separated by ";;". The first filter groups every extension that the later
    // filters list one format at a time.
    return QStringLiteral(
        "Images (*.png *.jpg *.jpeg *.mpo *.jp2 *.j2k *.j2c *.jpc *.tif *.tiff *.gif *.bmp "
        "*.webp "
        "*.heic *.heif *.avif);;"
        "PNG images (*.png);;"
        "JPEG images (*.jpg *.jpeg *.mpo);;"
        "JPEG 2000 images (*.jp2 *.j2k *.j2c *.jpc);;"
        "TIFF images (*.tif *.tiff);;"
        "GIF images (*.gif);;"
        "BMP images (*.bmp);;"
        "WebP images (*.webp);;"
        "HEIC/HEIF images (*.heic *.heif);;"
        "AVIF images (*.avif);;"
        "All files (*)");
}

QString PassedOverSummary(const QList<TPassedOverFile>& files)
{
    if (files.isEmpty()) {
        return {};
    }
    // Groups in the order their reasons first came up, each with its names in order.
    std::vector<std::pair<TPassOverReason, QStringList>> groups;
    // Only the first SummaryNames files are named; the rest are only counted.
    for (const TPassedOverFile& file : files.first(std::min(files.size(), SummaryNames))) {
        auto group = std::ranges::find(groups, file.Reason, &decltype(groups)::value_type::first);
        if (group == groups.end()) {
            groups.emplace_back(file.Reason, QStringList());
            // The new group is the last element. emplace_back may move the vector, so the iterator
            // is taken again.
            group = std::prev(groups.end());
        }
        // Only the file's own name is shown, without its folder.
        group->second.append(QFileInfo(file.FileName).fileName());
    }
    QStringList parts;
    for (const auto& [reason, names] : groups) {
        parts.append(names.join(QStringLiteral(", ")) + QStringLiteral(" (") + shortReason(reason) +
                     u')');
    }
    // The count covers every file, not just the named ones: with 10 files, 8 are named and " and 2
    // more" follows.
    QString text =
        (files.size() == 1 ? QStringLiteral("Passed over 1 file: ")
                           : QStringLiteral("Passed over %1 files: ").arg(files.size())) +
        parts.join(QStringLiteral("; "));
    if (files.size() > SummaryNames) {
        text += QStringLiteral(" and %1 more").arg(files.size() - SummaryNames);
    }
    return text;
}

QString PassedOverDetails(const QList<TPassedOverFile>& files)
{
    QStringList lines;
    // Up to DetailLines files, each with its full name and the long reason. An empty list gives an
    // empty string.
    for (const TPassedOverFile& file : files.first(std::min(files.size(), DetailLines))) {
        lines.append(file.FileName + QStringLiteral(": ") + fullReason(file.Reason));
    }
    if (files.size() > DetailLines) {
        lines.append(QStringLiteral("and %1 more").arg(files.size() - DetailLines));
    }
    return lines.join(u'\n');
}

} // namespace pagewell
