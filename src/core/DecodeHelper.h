#ifndef PAGEWELL_DECODE_HELPER_H
#define PAGEWELL_DECODE_HELPER_H

#include "core/DecodeOutcome.h"
#include "core/ImageMeasure.h"
#include "core/VerifyRaster.h"
#include "engine/images/VellocBitmap.h"
#include "engine/images/VellocDecodedPicture.h"
#include "engine/images/VellocJPX.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pagewell {

// Every FreeImage, libwebp, libheif and OpenJPEG call, and every libtiff decode, on a file from
// outside runs in pagewell-decode, a helper process that gets the open file (never a name), may
// not open anything, talk to the network or start a program, has its memory capped and is killed
// when a request takes too long. Its faults reach this side as TDecodeOutcome::ReaderFailed, never as a crash here.

// Pixels the helper wrote into shared memory, mapped read-only; unmapped with the last owner.
class TSharedPixels
{
  public:
    TSharedPixels(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    ~TSharedPixels();
    TSharedPixels(const TSharedPixels&) = delete;
    TSharedPixels& operator=(const TSharedPixels&) = delete;

    const uint8_t* Data() const { return m_Data; }
    size_t Size() const { return m_Size; }

  private:
    const uint8_t* m_Data;
    size_t m_Size;
};

// A picture decoded for the preview: 32 bits a pixel in B, G, R, A byte order (straight
// alpha), top row first, Width * 4 bytes a row; possibly smaller than the image itself.
struct TPreviewPixels
{
    std::shared_ptr<const TSharedPixels> Pixels;
    uint32_t Width = 0;
    uint32_t Height = 0;
    // The image's own size in pixels.
    uint32_t ImageWidth = 0;
    uint32_t ImageHeight = 0;
    // The file's own bits per pixel (48 for 16-bit RGB, for instance).
    int32_t BitsPerPixel = 0;
    // An alpha channel or a transparency table.
    bool Transparent = false;
};

// What the helper finds when it tries what it must not do (for the tests of the confinement).
struct TConfinementProbe
{
    // errno of each attempt, 0 when it succeeded.
    int OpenError = 0;
    int SocketError = 0;
    // Signalling another process (the first one, which always exists).
    int SignalError = 0;
    // Starting a process: by fork, and by posix_spawn of a program.
    int ForkError = 0;
    int SpawnError = 0;
    // Starting a thread of its own, which decoders may do.
    int ThreadError = 0;
};

// One helper process, started at the first request and again after it died. Used by one
// thread at a time.
class TDecodeHelper
{
  public:
    TDecodeHelper();
    ~TDecodeHelper();
    TDecodeHelper(const TDecodeHelper&) = delete;
    TDecodeHelper& operator=(const TDecodeHelper&) = delete;

    // The size and resolution the image list shows (see MeasureListedImage).
    TDecoded<TImageMeasure> MeasureListed(const std::string& utf8FileName);
    // The size and resolution a page is made from (see MeasureImageFile).
    TDecoded<TImageMeasure> MeasurePage(const std::string& utf8FileName);
    // The picture for the preview of a file's page or frame (from 0); a JPEG file is decoded at
    // a reduced scale when the result still covers maxWidth x maxHeight (0 x 0: full size).
    TDecoded<TPreviewPixels> DecodePreview(const std::string& utf8FileName, uint32_t maxWidth,
                                           uint32_t maxHeight, uint32_t frame = 0);
    // The source picture --verify compares pages with (see DecodeSourcePicture).
    TDecoded<TSourcePicture> DecodeSource(const std::string& utf8FileName, uint32_t frame = 0);
    // A TIFF file's page (from 0) as libtiff's RGBA interface decodes it: 8-bit RGB with its
    // alpha multiplied in, the alpha beside it.
    TDecoded<TSourcePicture> DecodeTiffRGBA(const std::string& utf8FileName, uint32_t frame);
    // A BMP or TIFF file held in memory, decoded for the engine (see velloc::DecodeBitmapFile).
    TDecoded<velloc::TVellocBitmap> DecodeBitmap(std::string_view file,
                                                 velloc::TBitmapFileKind kind);
    // A WebP, HEIF or AVIF file held in memory, its frame (from 0) decoded for the engine (see
    // velloc::DecodePictureFile).
    TDecoded<velloc::TDecodedPicture> DecodePicture(std::string_view file, uint32_t frame);
    // A JPEG 2000 file held in memory: its header as OpenJPEG reads it, once its coded data is
    // known to decode (see velloc::CheckJPXWithReader).
    TDecoded<velloc::TJPXReaderHeader> CheckJPEG2000(std::string_view file);
    // The source picture of a file held in memory (a JPEG 2000 image stream read from a PDF).
    TDecoded<TSourcePicture> DecodeSourceBytes(std::string_view file);
    // Tries inside the helper to open a file and a socket, to signal and start another process,
    // and to start a thread.
    TDecoded<TConfinementProbe> ProbeConfinement();

    // The helper's process id; 0 while none runs.
    pid_t ProcessId() const;

  private:
    class TProcess;
    std::unique_ptr<TProcess> m_Process;
};

// A helper lent to one thread for a while: an idle one of the process's helpers, or a new one.
// Back in the pool when the lease ends, so each thread that decodes keeps using one process.
class TDecodeHelperLease
{
  public:
    TDecodeHelperLease();
    ~TDecodeHelperLease();
    TDecodeHelperLease(const TDecodeHelperLease&) = delete;
    TDecodeHelperLease& operator=(const TDecodeHelperLease&) = delete;

    TDecodeHelper& operator*() const { return *m_Helper; }
    TDecodeHelper* operator->() const { return m_Helper.get(); }

  private:
    std::unique_ptr<TDecodeHelper> m_Helper;
};

// The helper program: beside the running program (a build tree), or in the install's libexec
// folder relative to it.
std::string DecodeHelperPath();

// Seconds a request may take before the helper is killed: PAGEWELL_DECODE_TIMEOUT, or 10.
double DecodeTimeoutSeconds();

} // namespace pagewell

#endif
