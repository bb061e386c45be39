#include "FingerStyle.h"

#include "ScreenForm.h"

#include <QStyleOptionMenuItem>

#include <algorithm>

FingerStyle::FingerStyle(const QString &base) : QProxyStyle(base) {}

QSize FingerStyle::sizeFromContents(ContentsType type, const QStyleOption *option,
                                    const QSize &size, const QWidget *widget) const
{
    QSize wanted = QProxyStyle::sizeFromContents(type, option, size, widget);
    switch (type) {
    case CT_MenuItem:
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
            item && item->menuItemType == QStyleOptionMenuItem::Separator)
            break;
        // Menus paint a row's highlight a little inside the row: the part
        // that shows lit is a finger's height too.
        wanted.setHeight(std::max(wanted.height(), ScreenForm::fingerHeight + 4));
        break;
    case CT_ComboBox:
    case CT_ItemViewItem:
    case CT_PushButton:
        wanted.setHeight(std::max(wanted.height(), ScreenForm::fingerHeight));
        break;
    default:
        break;
    }
    return wanted;
}

// The arrows that scroll a long menu or a picker's list, and a list's
// scroll bar, are pressed too.
int FingerStyle::pixelMetric(PixelMetric metric, const QStyleOption *option,
                             const QWidget *widget) const
{
    const int size = QProxyStyle::pixelMetric(metric, option, widget);
    if (metric == PM_MenuScrollerHeight || metric == PM_ScrollBarExtent)
        return std::max(size, ScreenForm::fingerHeight);
    return size;
}
