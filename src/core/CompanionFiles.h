#ifndef PAGEWELL_COMPANION_FILES_H
#define PAGEWELL_COMPANION_FILES_H

#include <string>

namespace pagewell {

// A file the programs bring along (the image reader, the text recognition module): beside the
// running program, as in a build tree, or else in its installed folder, which is taken relative
// to the program's folder unless it is absolute.
std::string CompanionPath(const std::string& name, const std::string& installedFolder);

} // namespace pagewell

#endif
