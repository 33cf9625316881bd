#include "engine/pdf/VellocPainter.h"

#include "engine/images/VellocImage.h"
#include "engine/pdf/VellocStructure.h"
#include "engine/support/VellocNumberText.h"

#include <algorithm>
#include <array>

namespace velloc {

namespace {

// The state a page starts from. The fill colour starts white, unlike PDF's own default.
constexpr std::string_view InitialStrokeColor = "0 0 0 RG";
constexpr std::string_view InitialFillColor = "1 1 1 rg";
constexpr std::string_view InitialLineStyle = "1 w";
constexpr std::string_view InitialDashPattern = "[] 0 d";

double ClampComponent(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

// The six numbers of a cm operator.
using TMatrix = std::array<double, 6>;

// Maps the image's unit square, whose first stored row is at the top, onto the box at (x, y)
// of the shown width w and height h. For orientation 6, for instance, the stored rows run
// from the box's right edge to its left and the stored columns from its top down.
TMatrix OrientedMatrix(int32_t orientation, double x, double y, double w, double h)
{
    switch (orientation) {
    case 2:
        return {-w, 0, 0, h, x + w, y};
    case 3:
        return {-w, 0, 0, -h, x + w, y + h};
    case 4:
        return {w, 0, 0, -h, x, y + h};
    case 5:
        return {0, -h, -w, 0, x + w, y + h};
    case 6:
        return {0, -h, w, 0, x, y + h};
    case 7:
        return {0, h, w, 0, x, y};
    case 8:
        return {0, h, -w, 0, x + w, y};
    default:
        return {w, 0, 0, h, x, y};
    }
}

} // namespace

TPDFPainter::TPDFPainter() : m_Precision(PDFNumberPrecision)
{
    ResetState();
}

void TPDFPainter::AttachChangeCallback(TChangeCallback callback)
{
    m_ChangeCallback = std::move(callback);
}

void TPDFPainter::DetachChangeCallback()
{
    m_ChangeCallback = nullptr;
}

void TPDFPainter::ResetState()
{
    m_StrokeColor = {std::string(InitialStrokeColor), true};
    m_FillColor = {std::string(InitialFillColor), true};
    m_LineStyle = {std::string(InitialLineStyle), true};
    m_DashPattern = {std::string(InitialDashPattern), true};
    m_HasImageClip = false;
    m_InText = false;
    m_Content.clear();
    changed();
}

void TPDFPainter::LoadContent(std::string_view text)
{
    m_Content.assign(text);
    if (!m_Content.empty() && m_Content.back() != ' ') {
        m_Content += ' ';
    }
}

std::string TPDFPainter::ContentText() const
{
    std::string text = m_Content;
    if (text.empty() || text.back() != '\n') {
        text += '\n';
    }
    return text;
}

void TPDFPainter::SetFillColor(double red, double green, double blue)
{
    std::string text;
    for (const double component : {red, green, blue}) {
        // std::clamp keeps a NaN, which the number text writes as 0.
        AppendNumber(text, ClampComponent(component), m_Precision);
        text += ' ';
    }
    text += "rg";
    m_FillColor = {std::move(text), true};
}

void TPDFPainter::DrawBox(bool fill, bool stroke, double x, double top, double width, double height)
{
    closeOpenText();
    for (const TStatePart* part : {&m_StrokeColor, &m_FillColor, &m_LineStyle, &m_DashPattern}) {
        if (part->Pending) {
            appendStatePart(*part);
        }
    }
    appendNumber(x);
    appendNumber(top - height);
    appendNumber(width);
    appendNumber(height);
    appendOperator("re");
    if (fill && stroke) {
        appendOperator("B");
    } else if (fill) {
        appendOperator("f");
    } else if (stroke) {
        appendOperator("S");
    } else {
        appendOperator("n");
    }
    changed();
    for (TStatePart* part : {&m_StrokeColor, &m_FillColor, &m_LineStyle, &m_DashPattern}) {
        part->Pending = false;
    }
}

void TPDFPainter::DrawImage(const TPDFImage& image, double x, double top, double width,
                            double height, int32_t orientation)
{
    closeOpenText();
    appendOperator("q");
    // A stencil is painted in the fill colour; the colour set here ends with the Q below, so
    // the fill colour stays pending for the next box.
    if (m_FillColor.Pending && image.MaskKind() == ImageMaskStencil) {
        appendStatePart(m_FillColor);
    }
    if (m_HasImageClip) {
        for (const double value : m_ImageClip) {
            appendNumber(value);
        }
        appendOperator("re");
        appendOperator("W");
        appendOperator("n");
    }
    // A form keeps its aspect ratio: it is scaled by one factor, the smaller side.
    double scaleX = width;
    double scaleY = height;
    if (image.SourceKind() == ImageSourceMetafileForm) {
        scaleX = scaleY = std::min(width, height);
    }
    for (const double value : OrientedMatrix(orientation, x, top - height, scaleX, scaleY)) {
        appendNumber(value);
    }
    appendOperator("cm");
    AppendNameText(m_Content, image.Name());
    m_Content += ' ';
    appendOperator("Do");
    appendOperator("Q");
    changed();
}

void TPDFPainter::SetImageClip(double x, double top, double width, double height)
{
    m_ImageClip[0] = x;
    m_ImageClip[1] = top - height;
    m_ImageClip[2] = width;
    m_ImageClip[3] = height;
    m_HasImageClip = true;
}

void TPDFPainter::BeginText()
{
    closeOpenText();
    appendOperator("q");
    appendOperator("BT");
    m_InText = true;
}

void TPDFPainter::EndText()
{
    if (!m_InText) {
        return;
    }
    appendOperator("ET");
    appendOperator("Q");
    m_InText = false;
    changed();
}

void TPDFPainter::closeOpenText()
{
    if (m_InText) {
        EndText();
    }
}

void TPDFPainter::SetFont(std::string_view resourceName, double size)
{
    AppendNameText(m_Content, resourceName);
    m_Content += ' ';
    appendNumber(size);
    appendOperator("Tf");
}

void TPDFPainter::SetTextRenderMode(int32_t mode)
{
    m_Content += std::to_string(mode);
    m_Content += ' ';
    appendOperator("Tr");
}

void TPDFPainter::SetHorizontalScaling(double percent)
{
    appendNumber(percent);
    appendOperator("Tz");
}

void TPDFPainter::SetTextMatrix(double a, double b, double c, double d, double e, double f)
{
    for (const double value : {a, b, c, d, e, f}) {
        appendNumber(value);
    }
    appendOperator("Tm");
}

void TPDFPainter::ShowCodes(std::u16string_view codes)
{
    static constexpr std::string_view Digits = "0123456789ABCDEF";
    m_Content += "[<";
    for (const char16_t code : codes) {
        for (int shift = 12; shift >= 0; shift -= 4) {
            m_Content += Digits[(code >> shift) & 0xF];
        }
    }
    m_Content += ">] ";
    appendOperator("TJ");
}

void TPDFPainter::appendNumber(double value)
{
    AppendNumber(m_Content, value, m_Precision);
    m_Content += ' ';
}

void TPDFPainter::appendOperator(std::string_view op)
{
    m_Content += op;
    m_Content += '\n';
}

void TPDFPainter::appendStatePart(const TStatePart& part)
{
    appendOperator(part.Text);
}

void TPDFPainter::changed()
{
    if (m_ChangeCallback) {
        m_ChangeCallback();
    }
}

} // namespace velloc
