#ifndef PAGEWELL_IMAGE_COLLECTION_H
#define PAGEWELL_IMAGE_COLLECTION_H

// Which names the list commands hand to the reading worker, and how the window tells the user
// about the names that gave no row.

#include "workers/ReadingImagesProcess.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace pagewell {

struct TCollectedNames
{
    // For the reading worker, in order.
    QStringList Images;
    // Files left out by their names, to be reported with what the worker passes over.
    QList<TPassedOverFile> PassedOver;
};

// The files directly in one folder, hidden ones, sub-folders, pipes and devices left out, in
// natural order: those with an image extension, and the others passed over.
TCollectedNames ListFolderImages(const QString& folder);

// Dropped or opened names: a folder gives its listing, a file is taken when it has an image
// extension in any letter case and passed over otherwise.
TCollectedNames CollectDroppedNames(const QStringList& names);

// The open dialog's filters: every image format together, each on its own, then all files.
QString ImageOpenFilter();

// One line for the status bar: how many files were passed over, their names (the first few)
// grouped by reason, each group followed by its reason.
QString PassedOverSummary(const QList<TPassedOverFile>& files);

// Every passed-over file (up to a limit) with its full path and the reason in full, one a line.
QString PassedOverDetails(const QList<TPassedOverFile>& files);

} // namespace pagewell

#endif
