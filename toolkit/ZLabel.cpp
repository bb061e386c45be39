// Maps to QLabel with a fixed width; its height is the text's height for that
// width, and never less than a picker row.
#include "ZLabel.h"

ZLabel::ZLabel(const QString &text, QWidget *parent, const char *name, unsigned int,
               ZSkinService::WidgetClsID)
    : QLabel(text, parent)
{
    setObjectName(QString::fromLatin1(name));
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextFormat(Qt::PlainText);
}

ZLabel::~ZLabel() = default;

void ZLabel::setPreferredWidth(int width)
{
    setFixedWidth(width);
    resize(width, heightForWidth(width));
}

void ZLabel::setAutoResize(int mode)
{
    setWordWrap(mode == 1);
    resize(width(), heightForWidth(width()));
}

int ZLabel::heightForWidth(int width) const
{
    const int text = wordWrap() ? QLabel::heightForWidth(width) : sizeHint().height();
    return qMax(text, fontMetrics().height() + 10);
}
