#include "PhoneScript.h"

#include "ScreenForm.h"
#include "TempRoot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

const QString phoneTour = QStringLiteral(R"sh("$d" tap vistrel Options; sleep 1
echo "row $("$d" highlight)"
"$d" press Down; echo "row $("$d" highlight)"
"$d" press Down; echo "row $("$d" highlight)"
"$d" press Escape; sleep 0.5
"$d" tap vistrel "combo box" 1; sleep 1
echo "popup row $("$d" highlight)"
"$d" press Escape; sleep 0.5
"$d" tap vistrel Options; sleep 1
"$d" press Down Return; "$d" wait vistrel 2; sleep 1
echo "language $("$d" windows vistrel)"
"$d" tap vistrel Cancel; "$d" wait vistrel 1
"$d" tap vistrel About; "$d" wait vistrel 2; sleep 1
echo "about $("$d" windows vistrel)"
"$d" tap vistrel Aceptar; "$d" wait vistrel 1
)sh");

void verifyTargets(const QByteArray &out, const QRect &window)
{
    for (const QByteArray screenName : {"main", "language", "about"}) {
        const QJsonArray windows = QJsonDocument::fromJson(said(out, screenName).value(0)).array();
        QVERIFY2(!windows.isEmpty(), screenName);
        QCOMPARE(rectOf(windows.last().toObject()), window);
        const QJsonArray controls = windows.last().toObject()[QLatin1String("controls")].toArray();
        QVERIFY2(!controls.isEmpty(), screenName);
        for (const QJsonValue &control : controls) {
            const QJsonObject c = control.toObject();
            const QRect at = rectOf(c);
            const QByteArray what = screenName + ": " +
                                    c[QLatin1String("role")].toString().toUtf8() + " " +
                                    c[QLatin1String("name")].toString().toUtf8();
            qInfo("%s: %dx%d", what.constData(), at.width(), at.height());
            QVERIFY2(at.height() >= ScreenForm::fingerHeight, what.constData());
            QVERIFY2(window.contains(at), what.constData());
        }
    }
    // Menus and lists are not on the accessibility bus: the rows as the
    // screen shows them lit, which the shell's bars would cover outside
    // the window.
    const QByteArrayList rows = said(out, "row") + said(out, "popup row");
    QCOMPARE(rows.size(), 4);
    for (const QByteArray &row : rows) {
        qInfo("lit row %s", row.constData());
        QVERIFY2(rectOf(row).height() >= ScreenForm::fingerHeight, row.constData());
        QVERIFY2(window.contains(rectOf(row)), row.constData());
    }
}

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
