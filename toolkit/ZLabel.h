#pragma once

#include "ZSkinService.h"

#include <QLabel>

// A text label of a preferred width.
class ZLabel : public QLabel
{
    Q_OBJECT
public:
    ZLabel(const QString &text, QWidget *parent, const char *name = nullptr, unsigned int flags = 0,
           ZSkinService::WidgetClsID clsId = ZSkinService::clsZAppInfoArea);
    ~ZLabel() override;

    void setPreferredWidth(int width);
    // 1: the text wraps and the label's height follows it; 0: one line.
    virtual void setAutoResize(int mode);

    // At least one picker row high, so that a label and the picker beside it
    // share their middle line.
    int heightForWidth(int width) const override;
};
