#ifndef PAGEWELL_PAGE_SOURCE_H
#define PAGEWELL_PAGE_SOURCE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pagewell {

// Where a page's picture comes from: a file and, for a file that holds several (the pages of a
// TIFF file, the frames of a GIF file), which one.
struct TPageSource
{
    TPageSource() = default;
    // Not explicit: a file name alone is its first picture, and a list entry written as
    // {name, number} must not take its number for a frame.
    TPageSource(std::u16string file, uint32_t frame = 0, uint32_t frameCount = 1)
        : File(std::move(file)), Frame(frame), FrameCount(frameCount)
    {
    }

    std::u16string File;
    // From 0.
    uint32_t Frame = 0;
    // The pictures the file holds; 1 for most files.
    uint32_t FrameCount = 1;
    // The picture a viewer of still files shows rather than frame 0 of the pictures counted:
    // set for the one page of an animated PNG file whose own image is no frame of its
    // animation, when only its first picture is taken.
    bool DefaultPicture = false;

    bool operator==(const TPageSource&) const = default;
};

// "scan.tif [2/5]" for a picture of a file of several; the name alone for a file of one.
std::u16string PageSourceName(const std::u16string& name, const TPageSource& source);
std::string PageSourceName(const std::string& name, const TPageSource& source);

// How many pictures a file gives pages.
enum class TFrameSelection : uint8_t {
    // Every page of a TIFF file, every frame of a GIF file.
    AllFrames,
    // The first page or frame only; for an animated PNG file its own image, which may be no
    // frame of its animation.
    FirstFrameOnly,
};

// The pictures a file gives pages, in order. A file whose pictures cannot be counted gives one
// source, frame 0, so that the conversion's check names what is wrong with it.
std::vector<TPageSource> PageSourcesOf(const std::u16string& file, TFrameSelection selection);

// The same for a file whose pictures were counted already (0 when they could not be).
std::vector<TPageSource> PageSourcesFor(const std::u16string& file, uint32_t count,
                                        TFrameSelection selection);

} // namespace pagewell

#endif
