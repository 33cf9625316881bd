#ifndef VELLOC_PAINTER_H
#define VELLOC_PAINTER_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velloc {

class TPDFImage;

// Turns drawing requests into content stream operators for the current page, one operator a
// line. The graphic state is written lazily: a change only marks its part pending, and the
// next box writes every pending part before its own operators. After each drawing operation
// the change callback runs, through which the page tree stores the text in the page's stream.
// Coordinates are PDF points with the origin at the lower left; boxes and images are given by
// their top edge.
class TPDFPainter
{
  public:
    using TChangeCallback = std::function<void()>;

    TPDFPainter();
    TPDFPainter(const TPDFPainter&) = delete;
    TPDFPainter& operator=(const TPDFPainter&) = delete;

    void AttachChangeCallback(TChangeCallback callback);
    void DetachChangeCallback();
    bool HasChangeCallback() const { return static_cast<bool>(m_ChangeCallback); }

    // Digits after the decimal point of every operand.
    int32_t Precision() const { return m_Precision; }
    void SetPrecision(int32_t precision) { m_Precision = precision; }

    // Back to the initial graphic state with every part pending and an empty text; then the
    // change callback runs, when one is attached.
    void ResetState();
    // Starts from a page's existing content. A space keeps the first new operator apart from
    // whatever the old content ends with.
    void LoadContent(std::string_view text);
    // The whole content, always ending with a line feed.
    std::string ContentText() const;

    // Components from 0 to 1, red first; others are clamped. Written by the next box.
    void SetFillColor(double red, double green, double blue);
    // A rectangle whose upper left corner is (x, top), filled and/or outlined; with neither it
    // only ends the path.
    void DrawBox(bool fill, bool stroke, double x, double top, double width, double height);
    // Places the image's XObject over the rectangle whose upper left corner is (x, top),
    // turned and mirrored as the EXIF orientation (1 to 8) asks; width and height are the
    // rectangle's sides as shown, so for 5 to 8 they are the image's height and width.
    void DrawImage(const TPDFImage& image, double x, double top, double width, double height,
                   int32_t orientation = 1);
    // Images drawn after this show only what lies inside the rectangle, until ClearImageClip
    // or the next ResetState; boxes are never clipped.
    void SetImageClip(double x, double top, double width, double height);
    void ClearImageClip() { m_HasImageClip = false; }

    // A text object: BeginText opens it inside a saved graphic state (q BT) and EndText closes
    // both (ET Q), so that the text state set in between never reaches later content, a form
    // drawn later among it. The text operators below belong between the two. Only EndText runs
    // the change callback; a box, an image or a reset closes a text object left open.
    void BeginText();
    void EndText();
    bool InText() const { return m_InText; }
    // Tf: the font resource's name and the size.
    void SetFont(std::string_view resourceName, double size);
    // Tr: 0 fills the glyphs, 3 neither fills nor strokes them (invisible text).
    void SetTextRenderMode(int32_t mode);
    // Tz: the glyphs' horizontal scale in percent.
    void SetHorizontalScaling(double percent);
    // Tm: the text matrix, which places the next glyphs.
    void SetTextMatrix(double a, double b, double c, double d, double e, double f);
    // TJ with one hexadecimal string of two-byte character codes.
    void ShowCodes(std::u16string_view codes);

  private:
    // The parts of the graphic state that drawing boxes and images writes.
    struct TStatePart
    {
        std::string Text;
        bool Pending = true;
    };

    void appendNumber(double value);
    void appendOperator(std::string_view op);
    void appendStatePart(const TStatePart& part);
    void closeOpenText();
    void changed();

    std::string m_Content;
    TChangeCallback m_ChangeCallback;
    int32_t m_Precision;
    TStatePart m_StrokeColor;
    TStatePart m_FillColor;
    TStatePart m_LineStyle;
    TStatePart m_DashPattern;
    bool m_HasImageClip = false;
    bool m_InText = false;
    // x, bottom, width, height.
    double m_ImageClip[4] = {};
};

} // namespace velloc

#endif
