#pragma once

// The layer's look, shared by every kind of handset window.
namespace ZStyle {

inline constexpr char screen[] = R"(
QLabel#ZHeader {
    color: white; font-weight: bold; padding: 3px 6px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2f6fb3, stop:1 #1d4f86);
}
)";

inline constexpr int headerHeight = 24;

} // namespace ZStyle
