// Maps to ZMainWidget with a key handler. F1/F2 stand for the handset's soft
// keys; Escape stands for its back key and closes a dialog as its reject()
// slot does (windows without such a slot ignore it).
#include "ZKbMainWidget.h"

#include "ZSoftKey.h"

#include <QKeyEvent>

ZKbMainWidget::ZKbMainWidget(ZHeader::HEADER_TYPE type, QWidget *parent, const char *name,
                             unsigned int flags)
    : ZMainWidget(type, parent, name, flags)
{
}

ZKbMainWidget::~ZKbMainWidget() = default;

void ZKbMainWidget::keyPressEvent(QKeyEvent *event)
{
    ZSoftKey *keys = getSoftKey();
    switch (event->key()) {
    case Qt::Key_F1:
    case Qt::Key_F2:
        if (keys) {
            keys->press(event->key() == Qt::Key_F1 ? 0 : 1);
            return;
        }
        break;
    case Qt::Key_Escape:
        if (metaObject()->indexOfSlot("reject()") >= 0) {
            QMetaObject::invokeMethod(this, "reject");
            return;
        }
        break;
    default:
        break;
    }
    ZMainWidget::keyPressEvent(event);
}
