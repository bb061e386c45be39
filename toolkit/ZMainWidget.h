#pragma once

#include "ZHeader.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;
class ZSoftKey;
class ZTitleBar;

// A full handset screen: the title bar, the content area and the soft-key bar,
// one above the other, 240x320 pixels.
class ZMainWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int screenWidth = 240;
    static constexpr int screenHeight = 320;

    // `flags` are the toolkit's widget flags: 1 makes a top-level window, 2 a
    // modal one.
    ZMainWidget(ZHeader::HEADER_TYPE type, QWidget *parent = nullptr, const char *name = nullptr,
                unsigned int flags = 0);
    ~ZMainWidget() override;

    void setMainWidgetTitle(const QString &title);
    QString getMainWidgetTitle() const;

    // The content area's own layout; widgets added to it fill the screen
    // between the title and the soft keys.
    QVBoxLayout *getVBoxLayout() const;
    void setContentWidget(QWidget *widget);
    QWidget *getContentWidget() const;

    void setSoftKey(ZSoftKey *softKey);
    void setCSTWidget(QWidget *bar);
    ZSoftKey *getSoftKey() const;

    virtual void show();
    virtual void hide();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ZTitleBar *header;
    QWidget *content;
    QVBoxLayout *contentLayout;
    QVBoxLayout *frame;
    // Children, owned through the parent links; cleared if a caller deletes them.
    QPointer<QWidget> contentWidget;
    QPointer<QWidget> bar;
};
