#pragma once

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QVariantMap>

// A screenshot asked of the desktop portal the plainest way a client can:
// the request, the wait for its answer, the removal of the file it names.
// Its time is what any program that takes screenshots on the portal pays.
class PortalRoundTrip : public QObject
{
    Q_OBJECT

public:
    // One screenshot: false when the portal refused or did not answer in time.
    bool shoot(int timeoutMs);

public slots:
    void Response(uint code, const QVariantMap &results);

private:
    QEventLoop loop;
    uint answer = 2;
    QString uri;
    int requests = 0;
};
