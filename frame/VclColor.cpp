/*
 * Converts colours between settings text, the 32-bit TColor and Qt's QColor. One table serves both
 * text directions, so a name that is written reads back to the same value. System colours stay
 * symbolic in TColor and are looked up in the palette only when a QColor is asked for; the way
 * back from QColor gives plain RGB.
 */
#include "frame/VclColor.h"

#include "platform/NumText.h"

#include <QGuiApplication>
#include <QPalette>

namespace tav {

namespace {

struct Named {
    TColor value;
    const char* name;
};

// In the order the names are looked up when writing.
const Named kNames[] = {
    {0x000000, "clBlack"},       {0x000080, "clMaroon"},     {0x008000, "clGreen"},
    {0x008080, "clOlive"},       {0x800000, "clNavy"},       {0x800080, "clPurple"},
    {0x808000, "clTeal"},        {0x808080, "clGray"},       {0xC0C0C0, "clSilver"},
    {0x0000FF, "clRed"},         {0x00FF00, "clLime"},       {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},        {0xFF00FF, "clFuchsia"},    {0xFFFF00, "clAqua"},
    {0xFFFFFF, "clWhite"},       {0xC0DCC0, "clMoneyGreen"}, {0xF0CAA6, "clSkyBlue"},
    {0xF0FBFF, "clCream"},       {0xA4A0A0, "clMedGray"},
    {0xFF000000, "clScrollBar"}, {0xFF000001, "clBackground"}, {0xFF000002, "clActiveCaption"},
    {0xFF000003, "clInactiveCaption"}, {0xFF000004, "clMenu"}, {0xFF000005, "clWindow"},
    {0xFF000006, "clWindowFrame"}, {0xFF000007, "clMenuText"}, {0xFF000008, "clWindowText"},
    {0xFF000009, "clCaptionText"}, {0xFF00000A, "clActiveBorder"}, {0xFF00000B, "clInactiveBorder"},
    {0xFF00000C, "clAppWorkSpace"}, {0xFF00000D, "clHighlight"}, {0xFF00000E, "clHighlightText"},
    {0xFF00000F, "clBtnFace"},   {0xFF000010, "clBtnShadow"}, {0xFF000011, "clGrayText"},
    {0xFF000012, "clBtnText"},   {0xFF000013, "clInactiveCaptionText"}, {0xFF000014, "clBtnHighlight"},
    {0xFF000015, "cl3DDkShadow"}, {0xFF000016, "cl3DLight"},  {0xFF000017, "clInfoText"},
    {0xFF000018, "clInfoBk"},    {0xFF00001A, "clHotLight"},  {0xFF00001B, "clGradientActiveCaption"},
    {0xFF00001C, "clGradientInactiveCaption"}, {0xFF00001D, "clMenuHighlight"}, {0xFF00001E, "clMenuBar"},
    {0x1FFFFFFF, "clNone"},      {0x20000000, "clDefault"},
};

} // namespace

// Names are tried before numbers. When the result is false, color keeps the caller's value, so a
// default set beforehand survives unreadable text.
bool TryStringToColor(const QString& text, TColor& color) {
    const QString t = text.trimmed();
    for (const Named& n : kNames)
        if (t.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            color = n.value;
            return true;
        }
    int v = 0;
    if (!TryStrToInt(t, v))
        return false;
    // The cast keeps the bit pattern of a negative number: -16777201 becomes 0xFF00000F, which is
    // clBtnFace.
    color = TColor(v);
    return true;
}

// A value without a name is padded to eight digits: 0x123456 gives "$00123456".
QString ColorToString(TColor color) {
    for (const Named& n : kNames)
        if (n.value == color)
            return QString::fromLatin1(n.name);
    return QStringLiteral("$%1").arg(color, 8, 16, QLatin1Char('0')).toUpper();
}

QColor ColorToQColor(TColor color) {
    // clNone must be caught here: its top byte is 0x1F, so it would pass the system colour test
    // below and come out as opaque white.
    if (color == 0x1FFFFFFF)
        return QColor(Qt::transparent);
    if ((color & 0xFF000000) == 0xFF000000 || color == 0x20000000) {
        const QPalette pal = QGuiApplication::palette();
        // The low byte is the system colour's index. clDefault has 0 there and, like each index
        // not listed, takes the button colour.
        switch (color & 0xFF) {
        case 5: return pal.color(QPalette::Base);
        case 6: case 8: case 7: case 18: return pal.color(QPalette::Text);
        case 13: return pal.color(QPalette::Highlight);
        case 14: return pal.color(QPalette::HighlightedText);
        case 16: return pal.color(QPalette::Dark);
        case 17: return pal.color(QPalette::Disabled, QPalette::Text);
        case 20: return pal.color(QPalette::Light);
        case 21: return pal.color(QPalette::Shadow);
        case 22: return pal.color(QPalette::Midlight);
        case 23: return pal.color(QPalette::ToolTipText);
        case 24: return pal.color(QPalette::ToolTipBase);
        default: return pal.color(QPalette::Button);
        }
    }
    // Red is the lowest byte: clSkyBlue, 0xF0CAA6, gives red 166, green 202, blue 240.
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

// Alpha is dropped, so a transparent colour comes back as 0, the value of clBlack, and not as
// clNone.
TColor QColorToColor(const QColor& c) {
    return TColor(c.red()) | (TColor(c.green()) << 8) | (TColor(c.blue()) << 16);
}

} // namespace tav
