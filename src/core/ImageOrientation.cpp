/*
 * Chooses the EXIF orientation a page's picture is drawn with. A fixed rotation maps straight to
 * an orientation value without touching the file. Auto reads the tag of the source's frame through
 * the engine, either from a file opened here or from a stream the caller already holds. A missing
 * or rejected tag gives upright, with the engine's reason kept as the warning. ParseRotation turns
 * option text into a TRotation.
 */
#include "core/ImageOrientation.h"

#include "engine/images/VellocOrientation.h"
#include "engine/support/VellocFiles.h"

#include <exception>
#include <utility>

namespace pagewell {

namespace {

// The EXIF values that turn a stored image clockwise without mirroring it.
constexpr int32_t OrientationTurned90 = 6;
constexpr int32_t OrientationTurned180 = 3;
constexpr int32_t OrientationTurned270 = 8;

// The turn a rotation fixes whatever the file says; none for Auto.
std::optional<TImageOrientation> FixedOrientation(TRotation rotation)
{
    // None gives the default TImageOrientation, value 1 (upright) with no warning. Auto leaves the
    // switch and returns nullopt, so that the callers read the tag instead.
    switch (rotation) {
    case TRotation::None:
        return TImageOrientation{};
    case TRotation::Clockwise90:
        return TImageOrientation{OrientationTurned90, {}};
    case TRotation::Clockwise180:
        return TImageOrientation{OrientationTurned180, {}};
    case TRotation::Clockwise270:
        return TImageOrientation{OrientationTurned270, {}};
    case TRotation::Auto:
        break;
    }
    return std::nullopt;
}

} // namespace

TImageOrientation OrientationFor(const TPageSource& source, TRotation rotation)
{
    if (std::optional<TImageOrientation> fixed = FixedOrientation(rotation)) {
        return std::move(*fixed);
    }
    // Opening the file may throw; any std::exception makes the picture upright, with an empty
    // warning here.
    try {
        velloc::TVellocWideFileStream stream(source.File, velloc::FileModeReadShareRead);
        return OrientationFor(source, rotation, stream);
    } catch (const std::exception&) {
        // The file's own check names why it cannot be read.
        return {};
    }
}

TImageOrientation OrientationFor(const TPageSource& source, TRotation rotation,
                                 velloc::TVellocStream& file)
{
    if (std::optional<TImageOrientation> fixed = FixedOrientation(rotation)) {
        return std::move(*fixed);
    }
    velloc::TOrientationTag tag = velloc::ReadOrientationTag(file, source.Frame);
    // Value 0 means no tag was taken, so the picture is drawn upright and tag.Problem, which may
    // be empty, becomes the warning.
    if (tag.Value == 0) {
        return {velloc::OrientationUpright, std::move(tag.Problem)};
    }
    return {tag.Value, {}};
}

std::optional<TRotation> ParseRotation(std::string_view text)
{
    // Matching is exact and case-sensitive, so "Auto" or " 90" gives nullopt.
    constexpr std::pair<std::string_view, TRotation> Rotations[] = {
        {"auto", TRotation::Auto},        {"none", TRotation::None},
        {"0", TRotation::None},           {"90", TRotation::Clockwise90},
        {"180", TRotation::Clockwise180}, {"270", TRotation::Clockwise270},
    };
    for (const auto& [name, rotation] : Rotations) {
        if (text == name) {
            return rotation;
        }
    }
    return std::nullopt;
}

} // namespace pagewell
