/*
 * Turns an image file into the page sources it yields, counting its pictures through the engine,
 * and names a source with a bracketed frame suffix when its file holds more than one picture. A
 * file that cannot be opened or counted gives a count of 0, which PageSourcesFor treats like a
 * file of one picture.
 */
#include "core/PageSource.h"

#include "engine/images/VellocAPNG.h"
#include "engine/images/VellocImage.h"
#include "engine/support/VellocFiles.h"

#include <exception>

namespace pagewell {

namespace {

template <class TText> TText FrameSuffix(const TPageSource& source)
{
    // Frame counts from 0 but is shown from 1. It is widened first so that adding 1 cannot wrap;
    // for example, frame 1 of 5 gives " [2/5]".
    const std::string suffix = " [" + std::to_string(uint64_t{source.Frame} + 1) + "/" +
                               std::to_string(source.FrameCount) + "]";
    return TText(suffix.begin(), suffix.end());
}

uint32_t CountFrames(const std::u16string& file)
{
    try {
        velloc::TVellocWideFileStream stream(file, velloc::FileModeReadShareRead);
        return velloc::CountImageFrames(stream);
    } catch (const std::exception&) {
        // The conversion's own check of the file tells why it cannot be read.
        return 0;
    }
}

bool DefaultImageIsApart(const std::u16string& file)
{
    try {
        velloc::TVellocWideFileStream stream(file, velloc::FileModeReadShareRead);
        return velloc::APNGDefaultImageIsApart(stream);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

std::u16string PageSourceName(const std::u16string& name, const TPageSource& source)
{
    return source.FrameCount > 1 ? name + FrameSuffix<std::u16string>(source) : name;
}

std::string PageSourceName(const std::string& name, const TPageSource& source)
{
    return source.FrameCount > 1 ? name + FrameSuffix<std::string>(source) : name;
}

std::vector<TPageSource> PageSourcesOf(const std::u16string& file, TFrameSelection selection)
{
    return PageSourcesFor(file, CountFrames(file), selection);
}

std::vector<TPageSource> PageSourcesFor(const std::u16string& file, uint32_t count,
                                        TFrameSelection selection)
{
    // A count of 0 or 1 gives one source for frame 0 with a FrameCount of 1, so its name gets no
    // suffix.
    if (count <= 1) {
        return {TPageSource{file, 0, 1}};
    }
    if (selection == TFrameSelection::FirstFrameOnly) {
        // The page is named as the first of its file's, so that the choice shows.
        TPageSource first{file, 0, count};
        // This opens the file a second time; if that fails, the exception is caught and
        // DefaultPicture stays false.
        first.DefaultPicture = DefaultImageIsApart(file);
        return {first};
    }
    std::vector<TPageSource> sources;
    sources.reserve(count);
    for (uint32_t frame = 0; frame < count; ++frame) {
        sources.push_back({file, frame, count});
    }
    return sources;
}

} // namespace pagewell
