#pragma once

#include <QWidget>

class QPushButton;
class ZOptionsMenu;

// The soft-key bar at the bottom of a handset screen: key 0 on the left, key 1
// on the right. A key either calls the slot connected to it or opens its
// options menu.
class ZSoftKey : public QWidget
{
    Q_OBJECT
public:
    enum
    {
        LEFT = 0,
        RIGHT = 1
    };

    // `type` names a look in the toolkit; `receiver` is the screen whose keys
    // the bar carries.
    ZSoftKey(const QString &type, QWidget *parent, QWidget *receiver);
    ~ZSoftKey() override;

    void setText(int key, const QString &text, int priority = 0);
    QString text(int key) const;

    // `slot` is a signature as SLOT() makes it, for example "1accept()".
    void setClickedSlot(int key, const QObject *receiver, const char *slot);
    void setOptMenu(int key, ZOptionsMenu *menu);
    ZOptionsMenu *optMenu(int key) const;

public slots:
    // Acts as a press of the key on the handset: opens the key's menu, or
    // emits the key's clicked signal.
    void press(int key);
    // Marks key 0 as the one that now has something to act on.
    void setLeftKeyHighlighted(bool on);

signals:
    void leftClicked();
    void rightClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QPushButton *button(int key) const;

    QPushButton *keys[2];
    ZOptionsMenu *menus[2] = {nullptr, nullptr};
    QWidget *receiver;
};
