/*
 * Holds the shell scripts that drive the program on a phone shell, and the checks of what they
 * print. A PhoneScript runs a script to its end and keeps its output; said() picks the lines that
 * begin with a given word, rectOf() turns them into rectangles, and the verify functions compare
 * those with the main window's place. The words the scripts echo and the words the checks look for
 * must therefore stay the same. A failed check returns from its verify function alone, so the
 * calling test runs on after it.
 */
#include "PhoneScript.h"

#include "ScreenForm.h"
#include "TempRoot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QtTest>

#include <algorithm>

// Uses $d, which phoneStart sets, so it has to follow that in the same script. It prints three
// "row" lines and one "popup row" line, the count verifyTargets() expects. Each dialog is closed
// and the window count waited for before the next tap, or that tap could land on the dialog.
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

// Exits with 3 when no window comes. The loop then gives the origin 51 tries with 0.2 seconds
// between, about ten seconds, and goes on to print "main" even if none succeeded.
const QString phoneStart = QStringLiteral(R"sh(d="$2"
"$0/bin/vistrel" 2>"$1/err" & app=$!
"$d" wait vistrel 1 || { echo "no window"; exit 3; }
n=0; until "$d" origin >/dev/null || [ $n -gt 50 ]; do sleep 0.2; n=$((n+1)); done
echo "main $("$d" windows vistrel)"
)sh");

// sed puts "chose " before each line the driver prints, which is how verifyRows() finds them. It
// needs $d from phoneStart as well.
const QString phoneRows = QStringLiteral(
    R"sh(for n in 0 1 2; do "$d" choose vistrel "combo box" $n | sed 's/^/chose /'; done
"$d" tap vistrel Options; sleep 1
"$d" press Down; "$d" tap-highlight; "$d" wait vistrel 2 && echo "language shown"
"$d" choose-rows vistrel | sed 's/^/chose /'
)sh");

// Without a "main" line, value(0) is empty, which parses to an empty array and so gives the null
// rectangle.
QRect mainWindow(const QByteArray &out)
{
    const QJsonArray main = QJsonDocument::fromJson(said(out, "main").value(0)).array();
    return main.size() == 1 ? rectOf(main[0].toObject()) : QRect();
}

void verifyRows(const QByteArray &out, const QRect &window)
{
    // The menu's second row, tapped, opened the language dialog.
    QVERIFY(out.contains("language shown"));
    // Names seen so far, for the check below that no expected row was left out; the loop alone
    // would pass on output without any "chose" line.
    QSet<QString> chosen;
    for (const QByteArray &line : said(out, "chose")) {
        const QJsonObject row = QJsonDocument::fromJson(line).object();
        const QString name = row[QLatin1String("row")].toString();
        const QRect at = rectOf(row);
        // Its whole height inside the window (the shell's bars lie over the
        // rest of the screen). A row's width on the accessibility bus is its
        // list's content width, which may reach past the list: the tap
        // lands in the middle.
        QVERIFY2(at.top() >= window.top() && at.bottom() <= window.bottom(), line.constData());
        QVERIFY2(window.contains(at.center()), line.constData());
        QVERIFY2(at.height() >= ScreenForm::fingerHeight, line.constData());
        QVERIFY2(row[QLatin1String("chose")].toString() == name, line.constData());
        chosen.insert(name);
    }
    // The counts run from 1 to 15 but the seconds only from 5: n = 4 asks for "4screenshots"
    // alone, n = 5 for "5screenshots" and "5Seconds".
    for (int n = 1; n <= 15; ++n) {
        QVERIFY2(chosen.contains(QStringLiteral("%1screenshots").arg(n)),
                 qPrintable(QString::number(n)));
        if (n >= 5)
            QVERIFY2(chosen.contains(QStringLiteral("%1Seconds").arg(n)),
                     qPrintable(QString::number(n)));
    }
    QVERIFY(chosen.contains(QStringLiteral("english.lng")));
    QVERIFY(chosen.contains(QStringLiteral("espanol.lng")));
}

namespace {

// How wide the scroll bar of the list at `list` is, which is not on the
// accessibility bus itself: the room its rows among `controls` leave at its
// right, none where they fill it.
int barBeside(const QRect &list, const QJsonArray &controls)
{
    // A list without rows keeps this value and so counts as having no bar.
    int rowsEnd = list.right();
    bool rows = false;
    for (const QJsonValue &control : controls) {
        const QRect row = rectOf(control.toObject());
        // Controls of all lists come mixed together; only items that start at this list's left
        // edge are taken as its rows.
        if (control.toObject()[QLatin1String("role")].toString() != QLatin1String("list item") ||
            row.left() != list.left())
            continue;
        // The first row replaces the starting value, which as the list's own edge would otherwise
        // win every maximum. A list ending at 359 whose widest row ends at 339 has a bar 20 wide.
        rowsEnd = rows ? std::max(rowsEnd, row.right()) : row.right();
        rows = true;
    }
    // Rows may reach past the list, which would give a negative width.
    return std::max(0, list.right() - rowsEnd);
}

} // namespace

// Takes the last window of each line as the screen to check: on the dialogs' lines it is the one
// that has to cover the main window exactly.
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
            if (c[QLatin1String("role")].toString() == QLatin1String("list")) {
                const int bar = barBeside(at, controls);
                qInfo("%s: a scroll bar %d wide", what.constData(), bar);
                QVERIFY2(bar == 0 || bar >= ScreenForm::fingerHeight, what.constData());
            }
            QVERIFY2(window.contains(at), what.constData());
        }
    }
    // Menus and lists are not on the accessibility bus: the rows as the
    // screen shows them lit, which the shell's bars would cover outside
    // the window.
    const QByteArrayList rows = said(out, "row") + said(out, "popup row");
    // Three from the options menu and one from the picker's list. A line with no numbers after its
    // word still counts here, but gives a null rectangle, which no window contains.
    QCOMPARE(rows.size(), 4);
    for (const QByteArray &row : rows) {
        qInfo("lit row %s", row.constData());
        QVERIFY2(rectOf(row).height() >= ScreenForm::fingerHeight, row.constData());
        QVERIFY2(window.contains(rectOf(row)), row.constData());
    }
}

// `log` reads `run`, so `run` has to stay declared before it in the struct; the program's error
// file is read only after the script has ended.
PhoneScript::PhoneScript(HeadlessDesktop &phone, const QString &script, QStringList environment,
                         int timeoutMs)
    : run(phone.run(script, {phone.installed(), phone.path(), phone.support("phone-drive")},
                    environment << QStringLiteral("LANG=C.UTF-8"), timeoutMs)),
      log(run.out + run.err + TempRoot::readFile(phone.file("err")))
{
}

// Runs also when a failed check returns early from the test, provided the object was made before
// that check.
PhoneScript::~PhoneScript()
{
    if (QTest::currentTestFailed())
        qWarning("what the phone showed and said:\n%s", log.constData());
}

// The space belongs to the match: "row" finds "row 0 48 360 56" and returns "0 48 360 56", but not
// "popup row ...". The lines keep their order.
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

// Two spaces in a row make an empty fifth part, and so a null rectangle.
QRect rectOf(const QByteArray &numbers)
{
    const QByteArrayList parts = numbers.split(' ');
    if (parts.size() != 4)
        return QRect();
    return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
}
