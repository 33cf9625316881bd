#ifndef PAGEWELL_IMAGE_CLASS_FOLDER_H
#define PAGEWELL_IMAGE_CLASS_FOLDER_H

// A folder holding one file of each kind of image whose reading goes beyond the plain cases:
// GIF transparency and disposal, animated PNG, BMP header versions and codings, TIFF pages
// libtiff reads, pictures turned by their Exif orientation, MPO, a JPEG 2000 codestream with
// alpha. Each file comes
// with the rows it gives in the list and the independent decoder whose pictures its previews and
// pages are held to. A new kind is one more line in ClassFiles.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace pagewell::test {

enum class TIndependentDecoder : uint8_t {
    // ImageMagick's pictures of the file as they are: a still picture, the pages of a TIFF file.
    ImageMagick,
    // ImageMagick's coalesced frames of an animation, each as a viewer shows it at that frame.
    ImageMagickCoalesced,
    // Pillow's composed frames of an animated PNG file (tests/data/frames/apng-frames.py).
    PillowFrames,
    // <name>.expected.png beside the file, written when the fixture was made by a decoder that
    // reads it (see the make-fixtures script of its folder); ImageMagick puts it over the colour.
    CommittedExpected,
    // The pictures of an MPO file: ImageMagick's JPEG reading of the first, and of the second as
    // exiftool takes it out by the file's picture index.
    MpoPictures,
    // OpenJPEG's opj_decompress, its picture put over the colour by ImageMagick.
    OpenJpeg,
};

struct TClassFile
{
    // Under tests/data.
    const char* Fixture;
    // One row for each picture: a frame of an animation, a page of a TIFF file.
    int Rows;
    TIndependentDecoder Decoder;
    // How far a sample of the preview, and of the page as MuPDF draws it, may lie from the
    // decoder's: JPEG decoders round their transforms and upsampling apart by a few levels, and
    // MuPDF turns CMYK into RGB by a formula of its own.
    int PreviewLevels = 1;
    int PageLevels = 1;
    // Turned a quarter by its Exif orientation, clockwise by 90 or 270 degrees: the list and the
    // preview give its pixels as they are stored, the page shows them turned.
    int QuarterTurnDegrees = 0;
};

inline const TClassFile ClassFiles[] = {
    {"frames/still-transparent.gif", 1, TIndependentDecoder::ImageMagick},
    {"frames/anim-previous.gif", 3, TIndependentDecoder::ImageMagickCoalesced},
    {"frames/apng-ops.png", 4, TIndependentDecoder::PillowFrames},
    {"bmp/magick-v5.bmp", 1, TIndependentDecoder::CommittedExpected},
    {"bmp/os2-v2-16.bmp", 1, TIndependentDecoder::CommittedExpected},
    // An end of line before the end of bitmap.
    {"bmp/rle8-eol-eob.bmp", 1, TIndependentDecoder::CommittedExpected},
    {"bmp/alpha-32.bmp", 1, TIndependentDecoder::CommittedExpected},
    // Read by libtiff in the image reader: tiles, separate planes, LZMA, unassociated alpha, 16
    // bits stored with fill order 2, CMYK JPEG strips.
    {"tiff/tiled.tif", 1, TIndependentDecoder::CommittedExpected},
    {"tiff/planar.tif", 1, TIndependentDecoder::CommittedExpected},
    {"tiff/lzma.tif", 1, TIndependentDecoder::CommittedExpected},
    {"tiff/rgba.tif", 1, TIndependentDecoder::ImageMagick},
    {"tiff/fill2-16.tif", 1, TIndependentDecoder::CommittedExpected},
    {"tiff/cmyk-jpeg.tif", 1, TIndependentDecoder::CommittedExpected, 1, 64},
    // Turned by their Exif orientation; the expected pictures are turned already.
    {"pictures/webp-turned.webp", 1, TIndependentDecoder::CommittedExpected, 1, 1, 270},
    {"pictures/png-turned.png", 1, TIndependentDecoder::CommittedExpected, 1, 1, 90},
    // Its resolution in its Exif block only.
    {"jpeg-exif/exif-300dpi.jpg", 1, TIndependentDecoder::ImageMagick, 3, 3},
    {"mpo/stereo.mpo", 2, TIndependentDecoder::MpoPictures, 3, 3},
    // Four channels joined by the component transform: RGB and alpha.
    {"jpeg2000/alpha.j2k", 1, TIndependentDecoder::OpenJpeg},
};

inline QString ClassFixturePath(const TClassFile& file)
{
    return QStringLiteral(PAGEWELL_TEST_DATA "/") + QString::fromLatin1(file.Fixture);
}

// The file's name in the folder: its fixture path with the folders joined by '-', so that files
// of the same name from two fixture folders stay apart.
inline QString ClassFileName(const TClassFile& file)
{
    return QString::fromLatin1(file.Fixture).replace(u'/', u'-');
}

// Copies every file of ClassFiles into the folder; false when one could not be copied.
inline bool CopyClassFiles(const QDir& folder)
{
    for (const TClassFile& file : ClassFiles) {
        if (!QFile::copy(ClassFixturePath(file), folder.filePath(ClassFileName(file)))) {
            return false;
        }
    }
    return true;
}

// Writes <prefix>-0.ppm, <prefix>-1.ppm, ...: the file's pictures over the colour as its
// independent decoder gives them, in 8-bit RGB. Empty when it went well, else what the decoder
// said.
inline QString WriteIndependentPictures(const TClassFile& file, const QColor& background,
                                        const QString& prefix)
{
    const QString source = ClassFixturePath(file);
    const QString hex = background.name(QColor::HexRgb).mid(1).toUpper();
    QString program = QStringLiteral("convert");
    QStringList arguments;
    switch (file.Decoder) {
    case TIndependentDecoder::ImageMagick:
        arguments = {source};
        break;
    case TIndependentDecoder::ImageMagickCoalesced:
        arguments = {source, QStringLiteral("-coalesce")};
        break;
    case TIndependentDecoder::PillowFrames:
        // The system's interpreter, which has Pillow from the test dependencies.
        program = QStringLiteral("/usr/bin/python3");
        arguments = {QStringLiteral(PAGEWELL_TEST_DATA "/frames/apng-frames.py"), source, hex,
                     prefix};
        break;
    case TIndependentDecoder::CommittedExpected: {
        const QFileInfo info(source);
        arguments = {info.path() + u'/' + info.completeBaseName() +
                     QStringLiteral(".expected.png")};
        break;
    }
    case TIndependentDecoder::MpoPictures:
    case TIndependentDecoder::OpenJpeg: {
        // The shell's $1 is the file, $2 the prefix, $3 the colour.
        const QString over =
            QStringLiteral(" -background \"#$3\" -alpha remove -depth 8 -type TrueColor ");
        const QString script =
            file.Decoder == TIndependentDecoder::MpoPictures
                ? QStringLiteral("convert \"$1\"") + over +
                      QStringLiteral("\"$2-0.ppm\" && exiftool -b -MPImage2 \"$1\" | "
                                     "convert jpg:-") +
                      over + QStringLiteral("\"$2-1.ppm\"")
                : QStringLiteral("opj_decompress -quiet -i \"$1\" -o \"$2.png\" && "
                                 "convert \"$2.png\"") +
                      over + QStringLiteral("\"$2-0.ppm\"");
        program = QStringLiteral("/bin/sh");
        arguments = {QStringLiteral("-c"), script, QStringLiteral("sh"), source, prefix, hex};
        break;
    }
    }
    if (program == QStringLiteral("convert")) {
        arguments << QStringLiteral("-background") << u'#' + hex << QStringLiteral("-alpha")
                  << QStringLiteral("remove") << QStringLiteral("-depth") << QStringLiteral("8")
                  << QStringLiteral("-type") << QStringLiteral("TrueColor")
                  << prefix + QStringLiteral("-%d.ppm");
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return program + u' ' + arguments.join(u' ') + QStringLiteral(": ") +
               QString::fromUtf8(process.readAll()) + process.errorString();
    }
    return {};
}

} // namespace pagewell::test

#endif
