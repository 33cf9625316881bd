#ifndef PAGEWELL_STREAM_READERS_H
#define PAGEWELL_STREAM_READERS_H

#include <tiffio.h>

#include <array>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>

namespace velloc {
class TVellocStream;
}

namespace pagewell {

// A standard input stream over an engine stream, so that header readers written for
// std::istream read a file that is opened once for every look at it. It reads from the engine
// stream's position of the moment and moves it.
class TEngineStreamBuffer : public std::streambuf
{
  public:
    explicit TEngineStreamBuffer(velloc::TVellocStream& stream) : m_Stream(stream) {}

  protected:
    int_type underflow() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

  private:
    velloc::TVellocStream& m_Stream;
    std::array<char, 4096> m_Buffer{};
};

class TEngineInputStream : public std::istream
{
  public:
    explicit TEngineInputStream(velloc::TVellocStream& stream)
        : std::istream(nullptr), m_Buffer(stream)
    {
        rdbuf(&m_Buffer);
    }

  private:
    TEngineStreamBuffer m_Buffer;
};

struct TTiffCloser
{
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TTiffHandle = std::unique_ptr<TIFF, TTiffCloser>;

// libtiff reading the engine stream, read-only and without mapping; nullptr when libtiff
// refuses the header. The stream must outlive the handle.
TTiffHandle OpenTiffOnStream(velloc::TVellocStream& stream);

// libtiff reading a file by name; nullptr when libtiff refuses it.
TTiffHandle OpenTiffFile(const std::string& utf8FileName);

} // namespace pagewell

#endif
