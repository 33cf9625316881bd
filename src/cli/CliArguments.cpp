/*
 * Parses pagewell-cli's command line in one pass into a TCliArguments, returning the first problem
 * found as the result's error text. Switches set a boolean through a member pointer. Plain text
 * options store their value the same way. The background colour, job count and page options are
 * parsed as they are read, and a bad value stops parsing at once. After the loop, the page options
 * are checked against each other, then the sort order, the output, the inputs and --verify. A
 * request for help, the version or the OCR language list skips those later checks.
 */
#include "cli/CliArguments.h"

#include "engine/pdf/VellocSyntax.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>

namespace pagewell {

// Nothing in this parser decides the exit status described at the end. The option names and value
// forms here must match the tables in ParseCliArguments.
const char* const CliUsage =
    "Usage: pagewell-cli -o OUT.pdf [options] INPUT...\n"
    "Turns images into one PDF document, one image per page, each page as large as its\n"
    "image at the image's resolution (72 dpi when the file names none) or of the paper\n"
    "size given. Images are turned upright as their EXIF orientation says.\n"
    "\n"
    "An INPUT is an image file (PNG, JPEG, JPEG 2000, TIFF, GIF, BMP, WebP, HEIC/HEIF or\n"
    "AVIF, told by its content) or a folder; a folder gives its files with the extensions\n"
    "png, jpg, jpeg, mpo, jp2, j2k, j2c, jpc, tif, tiff, gif, bmp, webp, heic, heif and\n"
    "avif, in natural order (see --sort), without its subfolders. JPEG files, and JPEG\n"
    "2000 files that PDF readers take as they are, go in unchanged; other JPEG 2000 files\n"
    "are decoded and deflated. A multi-page TIFF file gives a page for each of its pages,\n"
    "an animated GIF, PNG or WebP file one for each frame as a browser shows it, a\n"
    "multi-picture JPEG (MPO) file one for each picture, unchanged; such pages are named\n"
    "like scan.tif [2/5].\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE     the PDF file to write (required)\n"
    "      --title TEXT      document title\n"
    "      --author TEXT     document author\n"
    "      --subject TEXT    document subject\n"
    "      --keywords TEXT   document keywords\n"
    "      --background RRGGBB\n"
    "                        colour behind transparent areas (default FFFFFF, white)\n"
    "      --thumbnails      open the document with the thumbnails panel\n"
    "      --bookmarks       add an outline to jump by: a bookmark for each file, titled\n"
    "                        by its name without the extension, with one for each page\n"
    "                        of a multi-page TIFF or animated GIF, PNG or WebP file below\n"
    "                        it; the document opens with the bookmarks shown (with\n"
    "                        --thumbnails, with the thumbnails)\n"
    "      --rotate auto|none|0|90|180|270\n"
    "                        turn each image: auto (the default) as its EXIF orientation\n"
    "                        says, none or 0 as stored, or clockwise by the angle given;\n"
    "                        for example --rotate none\n"
    "      --pagesize SIZE   put each image on paper of this size: A3, A4, A5, B5, Letter,\n"
    "                        Legal, Tabloid or WIDTHxHEIGHT, each length with pt, mm, cm or\n"
    "                        in (a bare number is in points); for example --pagesize A4 or\n"
    "                        --pagesize 210mmx297mm. Without it each page is as large as\n"
    "                        its image\n"
    "      --orientation auto|portrait|landscape\n"
    "                        which way the paper is turned; auto (the default) matches the\n"
    "                        image; for example --orientation landscape\n"
    "      --fit into|fill|exact|shrink|enlarge\n"
    "                        how the image is sized into the paper inside the margins: into\n"
    "                        (the default) as large as fits, fill covers the area and cuts\n"
    "                        off what stands out, exact stretches, shrink only makes larger\n"
    "                        images smaller, enlarge only makes smaller images larger;\n"
    "                        for example --fit fill\n"
    "      --margin L|H:V    room around the image, on all sides or left and right then\n"
    "                        top and bottom; for example --margin 10mm or --margin 1cm:2cm.\n"
    "                        Without --pagesize it is added around the image\n"
    "      --first-frame-only\n"
    "                        take only the first page of a TIFF file and the first\n"
    "                        frame of an animated GIF, PNG or WebP file\n"
    "      --interleave      the pages are a one-sided scan of two-sided sheets: all the\n"
    "                        fronts, then the backs from the last sheet to the first;\n"
    "                        they are written front 1, back 1, front 2, back 2 and so\n"
    "                        on. Fronts and backs may be files of several pages; the\n"
    "                        pages must be even in number and every input must exist\n"
    "      --compact         smaller files: decoded images are deflated with PNG row\n"
    "                        predictors, and 1-bit (black-and-white) images are stored\n"
    "                        CCITT Group 4 fax-coded where that is smaller (lossless\n"
    "                        as well)\n"
    "      --jobs N          threads that read and decode images and recognise text\n"
    "                        (default: one per core; 1 does everything on one thread;\n"
    "                        the PDF is the same)\n"
    "      --ocr LANGS       recognise the text of every page and lay it over the image\n"
    "                        as invisible text that can be searched, selected and\n"
    "                        copied; the image stays as it is. LANGS are tesseract's\n"
    "                        language names joined by +, for example --ocr eng or\n"
    "                        --ocr eng+deu\n"
    "      --ocr-languages   list the installed recognition languages and exit\n"
    "      --pdfa            write an archival file: PDF/A-2b, or PDF/A-2u with --ocr;\n"
    "                        a page such a file cannot hold (a CMYK image without its\n"
    "                        own colour profile, a page below 3 pt a side) is left out\n"
    "      --quiet           no progress display\n"
    "      --verify          read the written PDF back and compare every page with its\n"
    "                        source, sample by sample (JPEG data byte by byte); one line\n"
    "                        a page: passed through, re-encoded, identical, or DIFFERS\n"
    "      --dry-run         list the pages (source, format, size, resolution, page\n"
    "                        size, orientation, pass-through) and the estimated file\n"
    "                        size; write nothing (-o may be left out); a page longer\n"
    "                        than 14400 pt names the user unit it is written in\n"
    "      --from-file LIST  read further inputs from LIST, one a line ('-': standard\n"
    "                        input); names may hold spaces\n"
    "  -0                    the names in LIST are separated by NUL bytes, as\n"
    "                        find -print0 writes them\n"
    "      --sort natural|name|mtime|none\n"
    "                        order of a folder's files: natural (the default; img2\n"
    "                        before img10), name (byte by byte), mtime (oldest first)\n"
    "                        or none (as the folder lists them)\n"
    "      --version         show the program's version and the zlib and FreeImage\n"
    "                        versions it uses, and exit\n"
    "  -h, --help            show this help and exit\n"
    "\n"
    "Exit status: 0 when every input became a page, 1 when the PDF was written but some\n"
    "inputs failed or a page's text could not be recognised, 2 when nothing was written\n"
    "(an --ocr language that is not installed, a property too long for --pdfa, or an\n"
    "odd number of pages for --interleave, included), 3 when --verify found a page that\n"
    "is not identical to its source or could not check one.\n";

std::optional<uint32_t> ParseBackgroundColor(std::string_view text)
{
    // A leading '#' is optional, so "#FF8000" and "FF8000" are the same.
    if (!text.empty() && text.front() == '#') {
        text.remove_prefix(1);
    }
    // Exactly six digits must remain, so three-digit shorthand is rejected.
    if (text.size() != 6) {
        return std::nullopt;
    }
    uint32_t rgb = 0;
    for (const char c : text) {
        const int value = velloc::HexDigitValue(c);
        // A negative value from HexDigitValue marks a character that is not a hex digit.
        if (value < 0) {
            return std::nullopt;
        }
        rgb = (rgb << 4) | static_cast<uint32_t>(value);
    }
    // RRGGBB reads red in the highest byte; the conversion wants it in the lowest.
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

namespace {

// Records which of the paper, orientation and fit options appeared, for pageOptionsProblem.
// Margins and rotation are checked without such a record.
struct TPageOptionsGiven
{
    bool PageSize = false;
    bool Orientation = false;
    bool Fit = false;
};

// The paper, fit, margin and rotation options; the reason when the value is not one of them.
std::string applyPageOption(std::string_view name, const std::string& value, TCliArguments& parsed,
                            TPageOptionsGiven& given)
{
    const std::string quoted = " '" + value + "'";
    if (name == "--pagesize") {
        // The paper is stored even when it did not parse. The error returned stops the whole
        // parse, so that value is never used.
        parsed.Layout.Paper = ParsePaperSize(value);
        given.PageSize = true;
        return parsed.Layout.Paper ? std::string()
                                   : "--pagesize wants A3, A4, A5, B5, Letter, Legal, Tabloid or "
                                     "WIDTHxHEIGHT (lengths in pt, mm, cm or in), not" +
                                         quoted;
    }
    if (name == "--orientation") {
        const auto orientation = ParsePaperOrientation(value);
        // A bad value leaves Auto in place, but the returned error still ends the parse.
        parsed.Layout.Orientation = orientation.value_or(TPaperOrientation::Auto);
        given.Orientation = true;
        return orientation ? std::string()
                           : "--orientation wants auto, portrait or landscape, not" + quoted;
    }
    if (name == "--fit") {
        const auto fit = ParseFitMode(value);
        parsed.Layout.Fit = fit.value_or(TFitMode::Into);
        given.Fit = true;
        return fit ? std::string()
                   : "--fit wants into, fill, exact, shrink or enlarge, not" + quoted;
    }
    if (name == "--margin") {
        const auto margins = ParseMargins(value);
        if (!margins) {
            return "--margin wants a length or two as H:V (pt, mm, cm or in), not" + quoted;
        }
        parsed.Layout.MarginXPt = margins->first;
        parsed.Layout.MarginYPt = margins->second;
        return {};
    }
    // Any name that reaches this point is treated as --rotate. The caller passes only the five
    // page option names.
    const auto rotation = ParseRotation(value);
    parsed.Rotation = rotation.value_or(TRotation::Auto);
    return rotation ? std::string() : "--rotate wants auto, none, 0, 90, 180 or 270, not" + quoted;
}

// Options that only make sense together, and margins that leave no room.
std::string pageOptionsProblem(const TCliArguments& parsed, const TPageOptionsGiven& given)
{
    // For example, "--fit fill" without --pagesize is rejected. When both --fit and --orientation
    // are given, --fit is named.
    if ((given.Fit || given.Orientation) && !given.PageSize) {
        return std::string(given.Fit ? "--fit" : "--orientation") +
               " sizes the image on a paper size; give --pagesize as well";
    }
    const std::string problem = LayoutProblem(parsed.Layout);
    // An empty text from LayoutProblem means the layout is usable. Any other text is reported as a
    // margin problem.
    return problem.empty() ? problem : "--margin: " + problem;
}

constexpr int32_t MaxJobs = 256;

std::optional<int32_t> ParseJobCount(std::string_view text)
{
    // At most three digits keeps the arithmetic far from overflow. "1000" is rejected by length,
    // "300" by range, and "0" and "+4" are rejected as well. Leading zeros pass, so "007" means 7.
    if (text.empty() || text.size() > 3) {
        return std::nullopt;
    }
    int32_t jobs = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        jobs = jobs * 10 + (c - '0');
    }
    return jobs >= 1 && jobs <= MaxJobs ? std::optional<int32_t>(jobs) : std::nullopt;
}

} // namespace

TCliParseResult ParseCliArguments(const std::vector<std::string>& arguments)
{
    TCliParseResult result;
    TCliArguments& parsed = result.Arguments;
    bool outputGiven = false;
    bool optionsEnded = false;
    TPageOptionsGiven given;

    // The member pointer says which string field takes the value. A null pointer marks an option
    // whose value needs its own parsing.
    struct TTextOption
    {
        std::string_view Name;
        std::string TCliArguments::*Field;
    };
    const TTextOption textOptions[] = {
        {"-o", &TCliArguments::Output},
        {"--output", &TCliArguments::Output},
        {"--title", &TCliArguments::Title},
        {"--author", &TCliArguments::Author},
        {"--subject", &TCliArguments::Subject},
        {"--keywords", &TCliArguments::Keywords},
        {"--background", nullptr},
        {"--pagesize", nullptr},
        {"--orientation", nullptr},
        {"--fit", nullptr},
        {"--margin", nullptr},
        {"--rotate", nullptr},
        {"--from-file", &TCliArguments::FromFile},
        {"--sort", &TCliArguments::Sort},
        {"--jobs", nullptr},
        {"--ocr", &TCliArguments::OcrLanguages},
    };
    struct TSwitch
    {
        std::string_view Name;
        bool TCliArguments::*Field;
    };
    // Switches take no value and match only exactly. "--compact=yes" falls through to the text
    // options, is not found there and is reported as unknown.
    const TSwitch switches[] = {
        {"--compact", &TCliArguments::Compact},
        {"--bookmarks", &TCliArguments::Bookmarks},
        {"--verify", &TCliArguments::Verify},
        {"--dry-run", &TCliArguments::DryRun},
        {"--first-frame-only", &TCliArguments::FirstFrameOnly},
        {"--interleave", &TCliArguments::Interleave},
        {"--ocr-languages", &TCliArguments::ListOcrLanguages},
        {"--pdfa", &TCliArguments::Archival},
        {"--version", &TCliArguments::Version},
        {"-0", &TCliArguments::NulSeparated},
    };

    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Any argument shorter than two characters or not starting with '-' is an input, including
        // a lone "-". After "--", every argument is an input.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            parsed.Inputs.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            parsed.Help = true;
            continue;
        }
        if (argument == "--thumbnails") {
            parsed.Thumbnails = true;
            continue;
        }
        if (argument == "--quiet") {
            parsed.Quiet = true;
            continue;
        }
        if (const auto* flag = std::find_if(std::begin(switches), std::end(switches),
                                            [&](const TSwitch& s) { return s.Name == argument; });
            flag != std::end(switches)) {
            parsed.*(flag->Field) = true;
            continue;
        }

        // For example, "--title=Report" splits into the name "--title" and the value "Report".
        const size_t equals = argument.find('=');
        const std::string_view name = std::string_view(argument).substr(0, equals);
        const TTextOption* option = nullptr;
        for (const TTextOption& candidate : textOptions) {
            // An '=' is accepted only after a long name, so "-o=out.pdf" is an unknown option.
            // Without a break, the last matching entry wins, but each name appears once in the
            // table.
            if (candidate.Name == name && (equals == std::string::npos || name.size() > 2)) {
                option = &candidate;
            }
        }
        if (option == nullptr) {
            result.Error = "unknown option '" + argument + "'";
            return result;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // The next argument becomes the value whatever it looks like. For example, "-o
            // --quiet" sets the output to "--quiet".
            value = arguments[++i];
        } else {
            result.Error = "option '" + argument + "' needs a value";
            return result;
        }

        // --jobs is tested first because it, too, has no field.
        if (option->Name == "--jobs") {
            const std::optional<int32_t> jobs = ParseJobCount(value);
            if (!jobs) {
                result.Error = "--jobs wants a number from 1 to " + std::to_string(MaxJobs) +
                               ", not '" + value + "'";
                return result;
            }
            parsed.Jobs = *jobs;
        } else if (option->Field == nullptr && option->Name != "--background") {
            result.Error = applyPageOption(option->Name, value, parsed, given);
            if (!result.Error.empty()) {
                return result;
            }
        } else if (option->Field == nullptr) {
            const std::optional<uint32_t> color = ParseBackgroundColor(value);
            if (!color) {
                result.Error =
                    "--background wants six hexadecimal digits RRGGBB, not '" + value + "'";
                return result;
            }
            parsed.BackgroundColor = *color;
        } else {
            // A text option given twice keeps its last value.
            parsed.*(option->Field) = value;
            // outputGiven separates a missing -o from an empty one. Both fail the output check
            // below unless --dry-run is set.
            outputGiven = outputGiven || option->Field == &TCliArguments::Output;
        }
    }

    // Returning here lets "--version" or "--help" stand alone without an output or inputs.
    if (parsed.Help || parsed.Version || parsed.ListOcrLanguages) {
        return result;
    }
    result.Error = pageOptionsProblem(parsed, given);
    if (!result.Error.empty()) {
        return result;
    }
    constexpr std::string_view SortOrders[] = {"natural", "name", "mtime", "none"};
    // The sort order is checked as stored, whether the user gave it or it is TCliArguments'
    // starting value.
    if (std::find(std::begin(SortOrders), std::end(SortOrders), parsed.Sort) ==
        std::end(SortOrders)) {
        result.Error = "--sort wants natural, name, mtime or none, not '" + parsed.Sort + "'";
    } else if (!parsed.DryRun && (!outputGiven || parsed.Output.empty())) {
        result.Error = "no output file given (-o OUT.pdf)";
    } else if (parsed.Inputs.empty() && parsed.FromFile.empty()) {
        result.Error = "no input given";
    } else if (parsed.Verify && parsed.DryRun) {
        result.Error = "--verify needs a written file; it cannot go with --dry-run";
    }
    return result;
}

} // namespace pagewell
