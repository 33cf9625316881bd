/*
 * Runs the command-line converter from start to finish. main installs stop handlers and passes the
 * arguments to Run. Run rejects everything it can before reading an image: bad options, OCR
 * languages, archival properties and the output location. It then gathers inputs from the command
 * line and any list file, expands folders, converts the names to UTF-16, and reorders the pages
 * when --interleave asks for it. It fills TConversionOptions and the callbacks and hands them to
 * TConversionCore, then maps the outcome to an exit status: 0, 1, 2, or 3 after a failed
 * verification. All messages go through one TCliProgress, so a progress bar on the terminal is
 * cleared before each message line.
 */
#include "cli/CliArguments.h"
#include "cli/CliInputs.h"
#include "cli/CliProgress.h"
#include "cli/CliReports.h"
#include "core/ConversionCore.h"
#include "core/DuplexOrder.h"
#include "core/PagewellIdentity.h"
#include "core/TextRecognition.h"
#include "engine/support/VellocUnicode.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

using namespace pagewell;

// 0 when everything was converted.
constexpr int ExitAllConverted = 0;
// 1 when a file was written but some input failed, was damaged or had no text recognised.
constexpr int ExitSomeFailed = 1;
// 2 when nothing was written: bad arguments, an unusable setup, a stop or a write failure.
constexpr int ExitNothingWritten = 2;

constexpr const char* ProgramName = "pagewell-cli";

// Set by the signal handler and read by the StopRequested callback, which the conversion polls.
std::atomic<bool> g_StopRequested{false};

// Only stores into the atomic flag; the run notices the flag and stops on its own.
extern "C" void RequestStop(int)
{
    g_StopRequested.store(true);
}

std::string ErrorLine(const std::string& subject, const std::string& reason)
{
    // For example "pagewell-cli: scan.tif: no such file or folder".
    return std::string(ProgramName) + ": " + subject + ": " + reason;
}

// One installed language a line, as --ocr takes them; without any, how to get one.
int ListOcrLanguages()
{
    // Recognition that cannot be used at all is a setup error and gives exit status 2.
    if (const std::string problem = TextRecognitionProblem(); !problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", ProgramName, problem.c_str());
        return ExitNothingWritten;
    }
    const std::vector<std::string> languages = InstalledOcrLanguages();
    for (const std::string& language : languages) {
        std::printf("%s\n", language.c_str());
    }
    // No installed languages is not an error (status 0), but a hint naming a package to install is
    // printed on stderr.
    if (languages.empty()) {
        std::fprintf(stderr,
                     "%s: no recognition languages are installed; install one such as the "
                     "package %s\n",
                     ProgramName, OcrLanguagePackage("eng").c_str());
    }
    return ExitAllConverted;
}

// The reason an output file could certainly not be written, checked before any work is done;
// empty when writing may succeed.
std::string OutputProblem(const std::string& output)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // An output path that names a folder can never be opened as a file.
    if (fs::is_directory(output, error)) {
        return "is a folder";
    }
    // A bare name such as "out.pdf" has an empty parent, which stands for the current folder.
    fs::path folder = fs::path(output).parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    // A folder whose state cannot be read counts as missing here. Permissions are not tested, so a
    // later write can still fail.
    if (!fs::is_directory(folder, error)) {
        return "the folder " + folder.string() + " does not exist";
    }
    return {};
}

// UTF-8 bytes as wide text; false when the bytes are not valid UTF-8, since the engine opens
// files by the UTF-8 form of their wide name and could not reach such a file.
bool ToWide(const std::string& bytes, std::u16string& wide)
{
    // Decodes and re-encodes: invalid bytes such as a lone byte above 127 decode to the
    // replacement character, so the round trip differs from the input and the name is refused.
    wide = velloc::Utf8ToUtf16(bytes);
    return velloc::Utf16ToUtf8(wide) == bytes;
}

// "scan.tif [2/5]" for a page of a file of several.
std::string SourceText(const TPageSource& source)
{
    // Turns a page source into the text used in messages, naming the file and, for a file of
    // several pages, which page.
    return PageSourceName(velloc::Utf16ToUtf8(source.File), source);
}

std::string ArchivalPropertiesProblem(const TCliArguments& cli)
{
    // Only the archival flag and the four text properties are set, which is enough for
    // ArchivalOptionsProblem to judge them before any input is read.
    TConversionOptions options;
    options.Archival = cli.Archival;
    options.Title = velloc::Utf8ToUtf16(cli.Title);
    options.Author = velloc::Utf8ToUtf16(cli.Author);
    options.Subject = velloc::Utf8ToUtf16(cli.Subject);
    options.Keywords = velloc::Utf8ToUtf16(cli.Keywords);
    return ArchivalOptionsProblem(options);
}

// Each picture of the files as an input of its own, in order. The run would count a file's
// pictures only when it opens the file, but pages paired by their places need the whole list
// first.
std::vector<TConversionInput> PicturesOf(const std::vector<TConversionInput>& files,
                                         TFrameSelection frames)
{
    std::vector<TConversionInput> pictures;
    for (const TConversionInput& file : files) {
        // Each page or frame of the file becomes an input of its own and keeps the file's number,
        // so messages about it still name the right file.
        for (TPageSource& source : PageSourcesOf(file.Source.File, frames)) {
            pictures.push_back({std::move(source), file.ImageNumber, false});
        }
    }
    return pictures;
}

// Puts the pages of a one-sided scan in reading order; the reason, for the message, when they
// cannot be.
std::string InterleavePages(std::vector<TConversionInput>& inputs, bool inputMissing,
                            TFrameSelection frames)
{
    // A missing input would leave every later page paired with the wrong one.
    if (inputMissing) {
        // Also returned when an input name was not valid UTF-8, since Run passes its anyFailed
        // flag as inputMissing.
        return "the pages are paired by their places, so every input must be found";
    }
    std::vector<TConversionInput> pictures = PicturesOf(inputs, frames);
    // The problem is computed from the count before `pictures` is moved into Interleaved.
    const std::string problem = InterleaveProblem(pictures.size());
    // `inputs` is replaced only when Interleaved gives a list. Whatever problem was found is
    // returned either way, and Run stops on a non-empty one.
    if (std::optional<std::vector<TConversionInput>> pages = Interleaved(std::move(pictures))) {
        inputs = std::move(*pages);
    }
    return problem;
}

int Run(const std::vector<std::string>& arguments)
{
    // Parse errors end the run with status 2 and a hint to use --help.
    const TCliParseResult parsed = ParseCliArguments(arguments);
    if (!parsed.Error.empty()) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", ProgramName,
                     parsed.Error.c_str(), ProgramName);
        return ExitNothingWritten;
    }
    const TCliArguments& cli = parsed.Arguments;
    // --help and --version answer before anything else, so they work even with other arguments
    // that are incomplete.
    if (cli.Help) {
        std::fputs(CliUsage, stdout);
        return ExitAllConverted;
    }
    if (cli.Version) {
        std::fputs(VersionText().c_str(), stdout);
        return ExitAllConverted;
    }
    if (cli.ListOcrLanguages) {
        return ListOcrLanguages();
    }
    // A language that cannot be used ends the run before anything is read.
    if (!cli.OcrLanguages.empty()) {
        // The languages are checked against the installation before any input is read, so a typo
        // costs no conversion time.
        if (const std::string problem = OcrLanguagesProblem(cli.OcrLanguages); !problem.empty()) {
            std::fprintf(stderr, "%s: --ocr: %s\n", ProgramName, problem.c_str());
            return ExitNothingWritten;
        }
    }

    // So do document properties an archival file cannot hold.
    if (const std::string problem = ArchivalPropertiesProblem(cli); !problem.empty()) {
        std::fprintf(stderr, "%s: --pdfa: %s\n", ProgramName, problem.c_str());
        return ExitNothingWritten;
    }

    // The bar is drawn only on a terminal and without --quiet. Message lines are printed whether
    // or not the bar is enabled, so errors still appear under --quiet.
    TCliProgress progress(stderr, !cli.Quiet && isatty(fileno(stderr)) != 0);
    // A dry run writes nothing, so its output path is not checked.
    if (const std::string problem = cli.DryRun ? "" : OutputProblem(cli.Output); !problem.empty()) {
        progress.Message(ErrorLine(cli.Output, problem));
        return ExitNothingWritten;
    }

    // Command-line inputs come first and the listed names follow, and the whole set is expanded
    // together.
    std::vector<std::string> named = cli.Inputs;
    if (!cli.FromFile.empty()) {
        std::vector<std::string> listed;
        std::string reason;
        if (!ReadNameListFile(cli.FromFile, cli.NulSeparated, listed, reason)) {
            progress.Message(ErrorLine(cli.FromFile, reason));
            return ExitNothingWritten;
        }
        named.insert(named.end(), listed.begin(), listed.end());
    }
    // Problems are reported but do not end the run; they only turn a later success into status 1.
    const TExpandedInputs expanded = ExpandInputs(named, FolderSortNamed(cli.Sort));
    for (const TInputProblem& problem : expanded.Problems) {
        progress.Message(ErrorLine(problem.Input, problem.Reason));
    }
    // Stays true from here on, and also stops --interleave from pairing pages.
    bool anyFailed = !expanded.Problems.empty();

    // Each file is counted, checked and measured when the run opens it, then loaded.
    std::vector<TConversionInput> inputs;
    for (const std::string& file : expanded.Files) {
        std::u16string wide;
        if (!ToWide(file, wide)) {
            progress.Message(ErrorLine(file, "the file name is not valid UTF-8"));
            anyFailed = true;
            continue;
        }
        // Numbers count only the accepted files, so they have no gaps. For example a.png is 1, a
        // skipped invalid name takes no number, and the next accepted file is 2.
        const auto number = static_cast<int32_t>(inputs.size() + 1);
        inputs.push_back({TPageSource(std::move(wide)), number, true});
    }
    const TFrameSelection frames =
        cli.FirstFrameOnly ? TFrameSelection::FirstFrameOnly : TFrameSelection::AllFrames;
    // Reordering needs every picture counted in advance; on any problem nothing is written and the
    // status is 2.
    if (cli.Interleave) {
        if (const std::string problem = InterleavePages(inputs, anyFailed, frames);
            !problem.empty()) {
            progress.Message(ErrorLine("--interleave", problem + "; nothing was written"));
            return ExitNothingWritten;
        }
    }

    TConversionOptions options;
    options.Author = velloc::Utf8ToUtf16(cli.Author);
    options.Title = velloc::Utf8ToUtf16(cli.Title);
    options.Subject = velloc::Utf8ToUtf16(cli.Subject);
    options.Keywords = velloc::Utf8ToUtf16(cli.Keywords);
    options.Thumbnails = cli.Thumbnails;
    options.Bookmarks = cli.Bookmarks;
    options.BackgroundColor = cli.BackgroundColor;
    options.Layout = cli.Layout;
    options.Rotation = cli.Rotation;
    options.Verify = cli.Verify;
    options.Frames = frames;
    options.DryRun = cli.DryRun;
    options.CompactImages = cli.Compact;
    options.ImageJobs = cli.Jobs;
    options.OcrLanguages = cli.OcrLanguages;
    options.Archival = cli.Archival;
    // The output name is converted last; an invalid one ends the run before the conversion starts.
    if (!ToWide(cli.Output, options.OutputFileName)) {
        progress.Message(ErrorLine(cli.Output, "the file name is not valid UTF-8"));
        return ExitNothingWritten;
    }
    options.AppVersion = AppVersion();

    TConversionCallbacks callbacks;
    // The conversion reports each page with its position and source, which redraws the bar.
    callbacks.OnProgress = [&](const TConversionProgress& step) {
        progress.Update(step.PageNumber, step.PageCount, SourceText(*step.Source));
    };
    // Polled by the conversion; once the first interrupt sets the flag, the run stops and reports
    // Stopped.
    callbacks.StopRequested = [] { return g_StopRequested.load(); };
    // OnFileFailed, OnFileDamaged and OnTextNotRecognized each print one message line through the
    // progress object, which clears the bar first.
    callbacks.OnFileFailed = [&](const TConversionInput& input, const std::string& reason) {
        progress.Message(ErrorLine(SourceText(input.Source), reason));
    };
    callbacks.OnWriting = [&] { progress.Writing(); };
    callbacks.OnFileDamaged = [&](const TConversionInput& input, const std::string& damage) {
        progress.Message(ErrorLine(SourceText(input.Source), "damaged: " + damage));
    };
    callbacks.OnTextNotRecognized = [&](const TConversionInput& input, const std::string& reason) {
        progress.Message(
            ErrorLine(SourceText(input.Source),
                      "the text was not recognised (the page has no text): " + reason));
    };

    TConversionResult result;
    // With no usable inputs the conversion core is not run, and the default result decides the
    // report below.
    if (!inputs.empty()) {
        result = TConversionCore().Run(inputs, options, callbacks);
    }
    // Clears the bar before the final report lines.
    progress.Finish();

    switch (result.Outcome) {
    case TConversionOutcome::Written: {
        // The "Wrote" line is shown only when the bar was, so scripted runs print nothing here.
        if (progress.Enabled()) {
            std::fprintf(stderr, "Wrote %s: %d page%s\n", cli.Output.c_str(), result.PageCount,
                         result.PageCount == 1 ? "" : "s");
        }
        // Any earlier input problem, failed or damaged file, or page without recognised text turns
        // a written file into status 1.
        const int status = anyFailed || result.FailedCount > 0 || result.DamagedCount > 0 ||
                                   result.UnrecognizedCount > 0
                               ? ExitSomeFailed
                               : ExitAllConverted;
        if (result.Verification) {
            PrintVerification(stdout, *result.Verification);
            // After --verify the status can become 3, overriding 0 or 1.
            return VerifiedExitStatus(*result.Verification, status);
        }
        return status;
    }
    case TConversionOutcome::Measured:
        // A dry run reports its plan on stdout. Its status looks only at input problems and failed
        // files, since nothing was recognised or damaged in a written file.
        PrintPlan(stdout, result, ArchivalName(ArchivalOf(options)));
        return anyFailed || result.FailedCount > 0 ? ExitSomeFailed : ExitAllConverted;
    case TConversionOutcome::Stopped:
        progress.Message(std::string(ProgramName) + ": stopped; nothing was written");
        return ExitNothingWritten;
    case TConversionOutcome::NothingToWrite:
        // With no document error the cause is that no input could be used; otherwise the error is
        // reported against the output name.
        progress.Message(result.DocumentError.empty()
                             ? std::string(ProgramName) + ": no usable input; nothing was written"
                             : ErrorLine(cli.Output, result.DocumentError));
        return ExitNothingWritten;
    case TConversionOutcome::WriteFailed:
        progress.Message(ErrorLine(cli.Output, result.WriteError));
        return ExitNothingWritten;
    }
    // Reached only for an outcome value outside the listed ones.
    return ExitNothingWritten;
}

} // namespace

int main(int argc, char** argv)
{
    // The first interrupt stops the run between files, leaving any existing output alone; the
    // handler then resets, so a second one ends the program at once.
    struct sigaction action = {};
    // One handler serves both signals.
    action.sa_handler = RequestStop;
    // SA_RESETHAND restores the default action after the first signal, so a second interrupt ends
    // the program at once.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    try {
        // argv[0] is the program name and is left out.
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        // An exception from any step ends the run with a message and status 2.
        std::fprintf(stderr, "%s: %s\n", ProgramName, error.what());
    }
    return ExitNothingWritten;
}
