#include "LanguagePacks.h"

#include "DeviceFixture.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

// The placeholders of a text, in order: a translation must fill the same.
QStringList placeholders(const QString &text)
{
    QStringList found;
    for (const QRegularExpressionMatch &match :
         QRegularExpression(QStringLiteral("%[0-9]")).globalMatch(text))
        found << match.captured();
    found.sort();
    return found;
}

} // namespace

class TestLanguagePacks : public QObject
{
    Q_OBJECT

private slots:
    void shippedPacksAreComplete_data();
    void shippedPacksAreComplete();
};

void TestLanguagePacks::shippedPacksAreComplete_data()
{
    QTest::addColumn<QString>("pack");
    for (const QString &name :
         QDir(QStringLiteral(VISTREL_SOURCE_DIR "/data/lng")).entryList({"*.lng"}, QDir::Files))
        QTest::newRow(qPrintable(name)) << name;
}

void TestLanguagePacks::shippedPacksAreComplete()
{
    QFETCH(QString, pack);
    DeviceFixture root;
    root.installShippedPacks();
    const QStringList screen = LanguagePacks::load(pack);
    QCOMPARE(screen.size(), int(std::size(LanguagePacks::keys)));
    for (int i = 0; i < screen.size(); ++i)
        QVERIFY2(!screen.at(i).isEmpty(), LanguagePacks::keys[i]);

    // A run text the pack lacks falls back to English: each one must be the
    // pack's own, with the English text's placeholders.
    const QStringList english = LanguagePacks::runTexts(QStringLiteral("absent.lng"));
    const QStringList run = LanguagePacks::runTexts(pack);
    QCOMPARE(run.size(), english.size());
    for (int i = 0; i < run.size(); ++i) {
        QVERIFY2(pack == QLatin1String("english.lng") || run.at(i) != english.at(i),
                 LanguagePacks::runKeys[i]);
        QVERIFY2(placeholders(run.at(i)) == placeholders(english.at(i)),
                 qPrintable(QStringLiteral("%1: %2").arg(LanguagePacks::runKeys[i], run.at(i))));
    }
}

QTEST_GUILESS_MAIN(TestLanguagePacks)
#include "tst_languagepacks.moc"
