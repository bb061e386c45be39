#pragma once

#include "ScreenSource.h"

#include <QObject>
#include <QVariantMap>

// The desktop portal's screenshot (org.freedesktop.portal.Screenshot), for
// Wayland desktops without screen-copy (GNOME, KDE, ...). The portal saves a
// file; its picture is read and the file removed.
class PortalSource : public ScreenSource
{
public:
    Frame grab(QString *why) override;
    QString name() const override { return QStringLiteral("portal"); }

private:
    unsigned requests = 0;
};

// Receives the Response signal of one portal request.
class PortalRequest : public QObject
{
    Q_OBJECT

public:
    bool answered = false;
    uint response = 2;
    QVariantMap results;

signals:
    void finished();

public slots:
    void Response(uint code, const QVariantMap &values);
};
