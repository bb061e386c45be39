#include "PhoneScript.h"

#include "TempRoot.h"

#include <QtTest>

PhoneScript::PhoneScript(HeadlessDesktop &phone, const QString &script, QStringList environment,
                         int timeoutMs)
    : run(phone.run(script, {phone.installed(), phone.path(), phone.support("phone-drive")},
                    environment << QStringLiteral("LANG=C.UTF-8"), timeoutMs)),
      log(run.out + run.err + TempRoot::readFile(phone.file("err")))
{
}

PhoneScript::~PhoneScript()
{
    if (QTest::currentTestFailed())
        qWarning("what the phone showed and said:\n%s", log.constData());
}

QByteArrayList said(const QByteArray &out, const QByteArray &what)
{
    QByteArrayList found;
    for (const QByteArray &line : out.split('\n')) {
        if (line.startsWith(what + ' '))
            found.append(line.mid(what.size() + 1));
    }
    return found;
}

QRect rectOf(const QJsonObject &object)
{
    return QRect(object[QLatin1String("x")].toInt(), object[QLatin1String("y")].toInt(),
                 object[QLatin1String("width")].toInt(), object[QLatin1String("height")].toInt());
}

QRect rectOf(const QByteArray &numbers)
{
    const QByteArrayList parts = numbers.split(' ');
    if (parts.size() != 4)
        return QRect();
    return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
}
