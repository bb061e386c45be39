#pragma once

#include <QLabel>

// The title bar at the top of a handset screen: the title in white on a blue
// gradient.
class ZTitleBar : public QLabel
{
    Q_OBJECT
public:
    explicit ZTitleBar(const QString &title, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
};
