#pragma once

#include <QRgb>

class QPainter;
class QRect;
class QWidget;

// The layer's look, shared by every kind of handset window. The screen's parts
// paint themselves from these colours instead of using style sheets: one style
// sheet has Qt polish every widget of the screen through its style-sheet
// engine, which cost a fifth of start-up. The title bar and the soft keys
// use the screen's one font: a second face, bold, cost a font match of its
// own, 5 to 10% of start-up.
namespace ZStyle {

// The title bar's and the soft-key bar's heights: the handset's, or on a
// phone at the screens' scale and at least what a finger takes.
int headerHeight();
int softKeyHeight();

inline constexpr QRgb screenBackground = 0xf4f6f8;
inline constexpr QRgb panelBackground = 0xfbfcfd;
inline constexpr QRgb text = 0x1b1f23;
inline constexpr QRgb selection = 0x2f6fb3;
inline constexpr QRgb frame = 0x1d4f86;
inline constexpr QRgb headerTop = 0x2f6fb3;
inline constexpr QRgb headerBottom = 0x1d4f86;
inline constexpr QRgb barTop = 0x3a3f45;
inline constexpr QRgb barBottom = 0x1f2326;
inline constexpr QRgb lightText = 0xffffff;
inline constexpr QRgb keyHighlighted = 0xffd75e;

// Fills `widget` with `colour` behind its children.
void setBackground(QWidget *widget, QRgb colour);
// Fills `area` with a vertical gradient from `top` to `bottom`.
void paintGradient(QPainter &painter, const QRect &area, QRgb top, QRgb bottom);

} // namespace ZStyle
