/*
 * Builds the screen's title and its two soft keys, Options at index 0 and About at index 1.
 */
#include "MyDialog.h"

#include "ProcessState.h"
#include "ZSoftKey.h"

MyDialog::MyDialog() : ZKbMainWidget(ZHeader::TINY_TYPE, nullptr, "ZMainWidget", 0)
{
    setMainWidgetTitle(ChineseAndEnglish("Vistrel"));
    auto *keys = new ZSoftKey(QString(), this, this);
    keys->setText(0, ChineseAndEnglish("Options"), 0);
    keys->setText(1, ChineseAndEnglish("About"), 0);
    setSoftKey(keys);
}

MyDialog::~MyDialog() = default;
