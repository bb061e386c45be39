#pragma once

#include <QProxyStyle>

// The application's style on a phone: the same look, with every row and
// button a finger must hit (menu rows, pickers and their lists, list rows,
// buttons) at least a finger's height, and scroll bars a finger's breadth.
class FingerStyle : public QProxyStyle
{
    Q_OBJECT
public:
    explicit FingerStyle(const QString &base);

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override;
};
