// The main screen and the language choice, in-process.
#include "CaptureSettings.h"
#include "HandsetPaths.h"
#include "MyDialog.h"
#include "ProcessState.h"
#include "ZAboutDialog.h"
#include "ZApplication.h"
#include "ZComboBox.h"
#include "ZConfig.h"
#include "ZLabel.h"
#include "ZOptionsMenu.h"
#include "ZSingleSelectDlg.h"
#include "ZSoftKey.h"

#include "DeviceFixture.h"
#include "PatternScreen.h"

#include <QListWidget>
#include <QMetaMethod>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

namespace {

// LNG under [Info] is the name a pack is looked up by. The keys under [LANGUAJE] are the screen's
// texts: SMENU, LANGUAJE and QUIT go to the menu, PARAMETROS, INTERVALO, CANTIDAD and PATH to the
// labels, PHONE and SD to the location picker, CHOOSE and LANGUAJE to the title and subtitle of
// the language dialog.
const QByteArray chinesePack = "[Info]\nLNG = 中文\n[LANGUAJE]\nSMENU = 开始截图\nQUIT = 退出\n"
                               "PARAMETROS = 截图设置\nINTERVALO = 间隔\nCANTIDAD = 张数\n"
                               "PATH = 保存到\nPHONE = 手机\nSD = 存储卡\nCHOOSE = 请选择语言\n"
                               "LANGUAJE = 语言\n";
// languageChoice() installs this pack too and compares the menu with its SMENU text written out,
// so a change to that text has to be made there as well.
const QByteArray russianPack = "[Info]\nLNG = Русский\n[LANGUAJE]\nSMENU = Начать\nQUIT = Выход\n"
                               "PARAMETROS = Параметры\nINTERVALO = Пауза\nCANTIDAD = Снимки\n"
                               "PATH = Куда\nPHONE = Телефон\nSD = Карта\nCHOOSE = Выберите\n"
                               "LANGUAJE = Язык\n";

// The main screen under test, with short ways to its parts. The dialog is built together with the
// Screen and reads its settings then, so a test has to prepare its DeviceFixture, packs, record
// and store before it declares one. Declared after the fixture, the screen is also destroyed
// before it.
struct Screen
{
    std::unique_ptr<MyDialog> dialog = std::make_unique<MyDialog>();

    // Looks the picker up by its object name: "interval", "times" or "savePath". Another name
    // gives null, which the callers do not expect.
    ZComboBox *picker(const char *name) const
    {
        return dialog->findChild<ZComboBox *>(QString::fromLatin1(name));
    }
    QStringList items(const char *name) const
    {
        QStringList texts;
        for (int i = 0; i < picker(name)->count(); ++i)
            texts << picker(name)->itemText(i);
        return texts;
    }
    // Soft key 0 is the left one, "Options", whose menu F1 opens.
    ZOptionsMenu *menu() const { return dialog->getSoftKey()->optMenu(0); }
    // Heading, then the interval, count and location labels.
    QStringList labels() const
    {
        QStringList texts;
        // There is no filter by name, so a further ZLabel on the screen would lengthen this list
        // and upset the tests that compare it as a whole.
        for (ZLabel *label : dialog->findChildren<ZLabel *>())
            texts << label->text();
        return texts;
    }
};

// Runs `whileOpen` on the language dialog once lngChoose() has opened it.
QByteArray chooseLanguage(MyDialog *screen,
                          const std::function<void(ZSingleSelectDlg *)> &whileOpen)
{
    // The timer has to be set before lngChoose() is called, because that call does not return
    // until the dialog closes. The dialog's own event loop then fires it. For the same reason
    // `whileOpen` has to close the dialog, by a key or by reject().
    QTimer::singleShot(0, screen, [screen, whileOpen] {
        auto *dialog = screen->findChild<ZSingleSelectDlg *>();
        QVERIFY(dialog && dialog->isVisible());
        whileOpen(dialog);
    });
    // Returns what the slot printed meanwhile, which is the list of pack names, one to a line. The
    // slot is called by name through the meta-object, so renaming it would show up at run time and
    // not when compiling.
    return captureStdout([screen] { QMetaObject::invokeMethod(screen, "lngChoose"); });
}

QStringList entries(ZSingleSelectDlg *dialog)
{
    QStringList texts;
    for (int i = 0; i < dialog->listWidget()->count(); ++i)
        texts << dialog->listWidget()->item(i)->text();
    return texts;
}

} // namespace

class TestMyDialog : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void metaObjectRecord();
    void builtFromTheSettings();
    void pickersFromTheRecord_data();
    void pickersFromTheRecord();
    void memoryCard_data();
    void memoryCard();
    void iconsFromTheProgramFolder();
    void packTextsAsWritten_data();
    void packTextsAsWritten();
    void missingTexts_data();
    void missingTexts();
    void lookUpByLanguage();
    void languageChoice();
    void closingTheChoiceChangesNothing_data();
    void closingTheChoiceChangesNothing();
    void emptyPackFolder();
    void choiceWhileTheStoreIsLocked();
    void keyboard();
    void aboutBox();
    void debugCapture();
    void hostileSettings_data();
    void hostileSettings();
};

// Qt Test runs this after each test function and after each data row. `param` is a global that
// outlives the screen; setting it to null keeps the next test from meeting a deleted object, and
// deleting null does nothing where none was made.
void TestMyDialog::cleanup()
{
    delete param;
    param = nullptr;
}

void TestMyDialog::metaObjectRecord()
{
    const QMetaObject &meta = MyDialog::staticMetaObject;
    QCOMPARE(meta.className(), "MyDialog");
    QCOMPARE(meta.superClass()->className(), "ZKbMainWidget");
    // The order counts: the slots are compared by their index in MyDialog's meta-object, which
    // follows their declaration. Counting from methodOffset() leaves out inherited methods, so a
    // slot, signal or invokable method added to MyDialog changes the 7.
    const char *names[] = {"set()",        "debug()",
                           "about()",      "loadLngFile(QString)",
                           "getLngList()", "getLngFileName(QString)",
                           "lngChoose()"};
    QCOMPARE(meta.methodCount() - meta.methodOffset(), 7);
    for (int i = 0; i < 7; ++i) {
        const QMetaMethod method = meta.method(meta.methodOffset() + i);
        QCOMPARE(method.methodSignature(), QByteArray(names[i]));
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
        QCOMPARE(method.access(), QMetaMethod::Public);
    }
}

void TestMyDialog::builtFromTheSettings()
{
    DeviceFixture root;
    root.installShippedPacks();
    root.setLanguage(QStringLiteral("english.lng"));
    // The ZConfig is a temporary and is gone at the end of this statement, before the screen is
    // built and reads the entry back into the global `val`.
    ZConfig(root.file(HandsetPaths::store), true)
        .writeEntry(QStringLiteral("CONFIGURACION"), QStringLiteral("TOMA"), 41);
    Screen screen;
    QCOMPARE(val, 41);
    QCOMPARE(screen.dialog->getMainWidgetTitle(), QStringLiteral("Vistrel"));
    QCOMPARE(screen.dialog->getSoftKey()->text(0), QStringLiteral("Options"));
    QCOMPARE(screen.dialog->getSoftKey()->text(1), QStringLiteral("About"));
    ZOptionsMenu *menu = screen.menu();
    // Separators count as actions: three entries and two separators make 5. The ids used with
    // text() and item() equal the positions, so the entries are 0, 2 and 4 and the separators 1
    // and 3.
    QCOMPARE(menu->actions().size(), 5);
    QCOMPARE(menu->text(0), QStringLiteral("  Start capture"));
    QCOMPARE(menu->text(2), QStringLiteral("  Language"));
    QCOMPARE(menu->text(4), QStringLiteral("  Quit"));
    QVERIFY(menu->item(1)->isSeparator());
    QVERIFY(menu->item(3)->isSeparator());
    QCOMPARE(menu->actions().indexOf(menu->item(4)), 4);
    QCOMPARE(screen.labels(), (QStringList{"Capture settings", "Interval:", "Shots:", "Save to:"}));
    // From 5 to 15 seconds, both included, makes 11 items, so an item's index is its seconds less
    // 5. The counts run from 1 to 15, so there the index is the count less 1.
    QCOMPARE(screen.items("interval").size(), 11);
    QCOMPARE(screen.items("interval").first(), QStringLiteral("5Seconds"));
    QCOMPARE(screen.items("interval").last(), QStringLiteral("15Seconds"));
    QCOMPARE(screen.items("times").size(), 15);
    QCOMPARE(screen.items("times").first(), QStringLiteral("1screenshots"));
    for (const char *name : {"interval", "times", "savePath"})
        QCOMPARE(screen.picker(name)->width(), 140);
    // The rows lie one below the other, each label beside its picker.
    QCOMPARE(screen.picker("interval")->x(), 90);
    QVERIFY(screen.picker("times")->y() > screen.picker("interval")->y());
    QVERIFY(screen.picker("savePath")->y() > screen.picker("times")->y());
    // Building the screen must leave the stored language as it was.
    QCOMPARE(root.storedLanguage(), QStringLiteral("english.lng"));
}

void TestMyDialog::pickersFromTheRecord_data()
{
    QTest::addColumn<QList<int>>("record");
    QTest::addColumn<QList<int>>("current");
    // 10 seconds is item 10 - 5 = 5, and 3 shots is item 3 - 1 = 2.
    QTest::newRow("10, 3, 0") << QList<int>{10, 3, 0} << QList<int>{5, 2};
    QTest::newRow("15, 15, 1: location still the phone")
        << QList<int>{15, 15, 1} << QList<int>{10, 14};
    // A value outside the range selects the first item and not the nearest one: 1000000 shots
    // gives item 0, not 14.
    QTest::newRow("out of range") << QList<int>{-1, 1000000, 7} << QList<int>{0, 0};
    // The smallest int is written as a subtraction because 2147483648 does not fit an int, and its
    // negation would be a wider type that a QList<int> initialiser refuses.
    QTest::newRow("largest") << QList<int>{2147483647, -2147483647 - 1, 0} << QList<int>{0, 0};
}

void TestMyDialog::pickersFromTheRecord()
{
    QFETCH(QList<int>, record);
    QFETCH(QList<int>, current);
    DeviceFixture root;
    root.writeRecord(record[0], record[1], record[2]);
    Screen screen;
    QCOMPARE(screen.picker("interval")->currentItem(), current[0]);
    QCOMPARE(screen.picker("times")->currentItem(), current[1]);
    // The location starts on the phone whatever the record's third number says, here 0, 1 or 7.
    QCOMPARE(screen.picker("savePath")->currentItem(), 0);
    if (current[0] == 5)
        QCOMPARE(screen.picker("interval")->currentText(), QStringLiteral("10Seconds"));
    if (current[1] == 2)
        QCOMPARE(screen.picker("times")->currentText(), QStringLiteral("3screenshots"));
}

void TestMyDialog::memoryCard_data()
{
    QTest::addColumn<bool>("present");
    QTest::newRow("present") << true;
    QTest::newRow("absent") << false;
}

void TestMyDialog::memoryCard()
{
    QFETCH(bool, present);
    DeviceFixture root;
    root.installShippedPacks();
    root.setLanguage(QStringLiteral("english.lng"));
    if (!present)
        QDir(root.file(QStringLiteral("/mmc"))).removeRecursively();
    Screen screen;
    // Without a card there are no packs either, so the one item has no text.
    const QStringList expected =
        present ? QStringList{"Phone", "Memory card"} : QStringList{QString()};
    QCOMPARE(screen.items("savePath"), expected);
    QCOMPARE(screen.picker("savePath")->currentItem(), 0);
    // Checked after the screen is built: where the card is absent, starting the program must not
    // create its folder.
    QCOMPARE(QFileInfo(root.file(HandsetPaths::cardFolder)).isDir(), present);
}

void TestMyDialog::iconsFromTheProgramFolder()
{
    DeviceFixture root;
    Screen screen;
    // main() forms argument 0 from the same variable, so the program looks for its icons in this
    // very folder.
    const QString folder = qEnvironmentVariable("VISTREL_BIN_DIR") + QStringLiteral("/img/");
    const char *files[] = {"scanner.png", "lang.png", "exit.png"};
    const int ids[] = {0, 2, 4};
    QList<QImage> seen;
    for (int i = 0; i < 3; ++i) {
        // Both pictures are brought to one format, as images of different formats do not compare
        // equal. The icon is asked for at the file's own size, so that no scaling alters its
        // pixels.
        const QImage expected = QImage(folder + QString::fromLatin1(files[i]))
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY(!expected.isNull());
        const QImage shown = screen.menu()
                                 ->item(ids[i])
                                 ->icon()
                                 .pixmap(expected.size())
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(shown, expected);
        QVERIFY(!seen.contains(shown)); // each item its own icon
        seen << shown;
    }
}

void TestMyDialog::packTextsAsWritten_data()
{
    QTest::addColumn<QByteArray>("pack");
    QTest::newRow("Chinese") << chinesePack;
    QTest::newRow("Russian") << russianPack;
    // This pack has no [Info] section: the texts are found without a language name.
    QTest::newRow("Spanish") << QByteArray("[LANGUAJE]\nSMENU = Iniciar captura\nQUIT = Salir\n"
                                           "PARAMETROS = Parámetros\nINTERVALO = Intervalo\n"
                                           "CANTIDAD = Número\nPATH = Ubicación\nPHONE = Teléfono\n"
                                           "SD = Tarjeta\nCHOOSE = Elija\nLANGUAJE = Idioma\n");
}

void TestMyDialog::packTextsAsWritten()
{
    QFETCH(QByteArray, pack);
    DeviceFixture root;
    root.writePack(QStringLiteral("pack.lng"), pack);
    root.setLanguage(QStringLiteral("pack.lng"));
    const QString packPath = root.packFolder() + QStringLiteral("/pack.lng");
    // The expected texts are read from the pack with ZConfig, not repeated here, so a row needs
    // nothing but its pack.
    ZConfig texts(packPath, false);
    const auto text = [&](const char *key) {
        return texts.readEntry(QStringLiteral("LANGUAJE"), QString::fromLatin1(key));
    };
    // Without this check, a pack that could not be read would give empty texts on both sides, and
    // the comparisons below would pass on nothing.
    QVERIFY(!text("SMENU").isEmpty());

    Screen screen;
    QCOMPARE(screen.menu()->text(0), "  " + text("SMENU"));
    QCOMPARE(screen.menu()->text(2), "  " + text("LANGUAJE"));
    QCOMPARE(screen.menu()->text(4), "  " + text("QUIT"));
    QCOMPARE(screen.labels(), (QStringList{text("PARAMETROS"), text("INTERVALO") + ":",
                                           text("CANTIDAD") + ":", text("PATH") + ":"}));
    QCOMPARE(screen.items("savePath"), (QStringList{text("PHONE"), text("SD")}));
    // The title and subtitle exist while the dialog is open, so they are compared inside the
    // callback, which then closes it by reject() and so chooses nothing.
    chooseLanguage(screen.dialog.get(), [&](ZSingleSelectDlg *dialog) {
        QCOMPARE(dialog->windowTitle(), text("CHOOSE"));
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("subtitle")));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("subtitle"))->text(), text("LANGUAJE"));
        dialog->reject();
    });
}

void TestMyDialog::missingTexts_data()
{
    QTest::addColumn<QString>("language"); // the "LEER" entry
    QTest::addColumn<bool>("pathOnly");    // only the PATH key is missing
    QTest::newRow("pack without PATH") << QStringLiteral("nopath.lng") << true;
    QTest::newRow("no such pack") << QStringLiteral("missing.lng") << false;
    // Names that are not bare file names are not opened, even where a pack
    // lies at the path they lead to.
    QTest::newRow("parent folder") << QStringLiteral("../outside.lng") << false;
    QTest::newRow("sub-folder") << QStringLiteral("sub/inside.lng") << false;
    QTest::newRow("dot") << QStringLiteral(".") << false;
    QTest::newRow("dot dot") << QStringLiteral("..") << false;
}

void TestMyDialog::missingTexts()
{
    QFETCH(QString, language);
    QFETCH(bool, pathOnly);
    DeviceFixture root;
    const QByteArray full = "[LANGUAJE]\nSMENU = Go\nQUIT = Q\nPARAMETROS = P\nINTERVALO = I\n"
                            "CANTIDAD = C\nPATH = Where\nPHONE = Ph\nSD = Card\nLANGUAJE = L\n";
    QByteArray noPath = full;
    noPath.replace("PATH = Where\n", "");
    root.writePack(QStringLiteral("nopath.lng"), noPath);
    // Complete packs really lie at the two paths outside the bare folder, so empty texts show that
    // the name was refused and not that the file was missing.
    TempRoot::writeFile(root.packFolder() + QStringLiteral("/../outside.lng"), full);
    root.makeFolder(QString::fromLatin1(HandsetPaths::packFolder) + QStringLiteral("/sub"));
    root.writePack(QStringLiteral("sub/inside.lng"), full);
    root.setLanguage(language);

    Screen screen;
    if (pathOnly) {
        // The colon is added by the screen and not taken from the pack, so a missing PATH leaves
        // ":" alone while the other texts still appear.
        QCOMPARE(screen.labels(), (QStringList{"P", "I:", "C:", ":"}));
        QCOMPARE(screen.menu()->text(0), QStringLiteral("  Go"));
        return;
    }
    // The heading takes no colon and is empty. The menu entries below likewise keep the two spaces
    // put before their text.
    QCOMPARE(screen.labels(), (QStringList{QString(), ":", ":", ":"}));
    QCOMPARE(screen.menu()->text(0), QStringLiteral("  "));
    QCOMPARE(screen.menu()->text(2), QStringLiteral("  "));
    QCOMPARE(screen.menu()->text(4), QStringLiteral("  "));
    // The card is still there, so the picker has two items, both without text; memoryCard() covers
    // the case of one.
    QCOMPARE(screen.items("savePath"), (QStringList{QString(), QString()}));
}

void TestMyDialog::lookUpByLanguage()
{
    DeviceFixture root;
    root.writePack(QStringLiteral("a.lng"), "[Info]\nLNG = English\n");
    root.writePack(QStringLiteral("b.lng"), "[Info]\nLNG = English\n");
    root.writePack(QStringLiteral("c.lng"), "[LANGUAJE]\nSMENU = x\n");
    root.writePack(QStringLiteral("notes.lng.txt"), "[Info]\nLNG = Notes\n");
    root.writePack(QStringLiteral("X.LNG"), "[Info]\nLNG = Upper\n");
    Screen screen;
    MyDialog *dialog = screen.dialog.get();
    // The folder is listed in no sorted order, so the test takes the order from the fixture
    // instead of assuming that a.lng comes before b.lng. Of two packs with the same language name,
    // the first one listed wins.
    const QStringList order = root.packsInFolderOrder();
    const auto firstOf = [&](const QStringList &names) {
        for (const QString &name : order) {
            if (names.contains(name))
                return name;
        }
        return QString();
    };
    QCOMPARE(dialog->getLngFileName(QStringLiteral("English")), firstOf({"a.lng", "b.lng"}));
    // A pack without an LNG entry goes by the name "-".
    QCOMPARE(dialog->getLngFileName(QStringLiteral("-")), QStringLiteral("c.lng"));
    // What counts as a pack is ".lng" within the file name, in lower case: notes.lng.txt is found
    // and X.LNG is not. The language name is matched by case as well, so "english" finds nothing.
    QCOMPARE(dialog->getLngFileName(QStringLiteral("Notes")), QStringLiteral("notes.lng.txt"));
    QCOMPARE(dialog->getLngFileName(QStringLiteral("Upper")), QString());
    QCOMPARE(dialog->getLngFileName(QStringLiteral("english")), QString());
    QDir(root.packFolder()).removeRecursively();
    // With the folder gone, the look-up gives an empty name.
    QCOMPARE(dialog->getLngFileName(QStringLiteral("English")), QString());
}

void TestMyDialog::languageChoice()
{
    DeviceFixture root;
    root.installShippedPacks();
    root.setLanguage(QStringLiteral("espanol.lng"));
    QFile::remove(root.packFolder() + QStringLiteral("/russian.lng"));
    QFile::remove(root.packFolder() + QStringLiteral("/chinese.lng"));
    Screen screen;
    const QString before = screen.menu()->text(0);
    const QStringList order = root.packsInFolderOrder();
    QCOMPARE(order.size(), 2);

    // The second round starts with the second pack already stored, yet the dialog again checks row
    // 0. Its output has to be the same two lines, so the list of names must start afresh and not
    // grow with each opening.
    for (int round = 0; round < 2; ++round) {
        const QByteArray out = chooseLanguage(screen.dialog.get(), [&](ZSingleSelectDlg *dialog) {
            QCOMPARE(entries(dialog), order);
            QCOMPARE(dialog->getCheckedItemIndex(), 0);
            QTest::keyClick(dialog->listWidget(), Qt::Key_Down);
            QCOMPARE(dialog->getCheckedItemIndex(), 1);
            QCOMPARE(dialog->listWidget()->item(1)->checkState(), Qt::Checked);
            QTest::keyClick(dialog->listWidget(), Qt::Key_Return);
        });
        QCOMPARE(out, (order.join('\n') + '\n').toUtf8());
        // The choice may reach the store a little after the dialog has closed, so this retries
        // while events are handled; choiceWhileTheStoreIsLocked() shows why the writing can be put
        // off.
        QTRY_COMPARE(root.storedLanguage(), order.at(1));
    }
    // Texts of the running screen stay; the choice is for the next start.
    QCOMPARE(screen.menu()->text(0), before);

    // A pack added while the program runs is listed the next time, and the
    // left soft key confirms as Return does.
    root.writePack(QString::fromUtf8("русский.lng"), russianPack);
    const QByteArray out = chooseLanguage(screen.dialog.get(), [&](ZSingleSelectDlg *dialog) {
        QCOMPARE(entries(dialog), root.packsInFolderOrder());
        // The row is looked up by name, because the new pack can come anywhere in the folder's
        // order.
        dialog->listWidget()->setCurrentRow(
            int(root.packsInFolderOrder().indexOf(QString::fromUtf8("русский.lng"))));
        QTest::keyClick(dialog, Qt::Key_F1);
    });
    // Two packs were left above and one was added, so three names are printed.
    QCOMPARE(out.count('\n'), 3);
    QVERIFY(out.contains(QString::fromUtf8("русский.lng\n").toUtf8()));
    QTRY_COMPARE(root.storedLanguage(), QString::fromUtf8("русский.lng"));
    // A second screen stands for the next start: it reads the stored choice, while the first one
    // goes on showing its old texts.
    Screen next;
    QCOMPARE(next.menu()->text(0), QString::fromUtf8("  Начать"));
}

void TestMyDialog::closingTheChoiceChangesNothing_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Escape") << int(Qt::Key_Escape);
    QTest::newRow("right soft key") << int(Qt::Key_F2);
}

void TestMyDialog::closingTheChoiceChangesNothing()
{
    QFETCH(int, key);
    DeviceFixture root;
    root.installShippedPacks();
    root.setLanguage(QStringLiteral("russian.lng"));
    Screen screen;
    chooseLanguage(screen.dialog.get(), [&](ZSingleSelectDlg *dialog) {
        // Moves off the first row before closing, so that there is a changed selection to be
        // dropped.
        QTest::keyClick(dialog->listWidget(), Qt::Key_Down);
        QTest::keyClick(dialog, Qt::Key(key));
    });
    QCOMPARE(root.storedLanguage(), QStringLiteral("russian.lng"));
}

void TestMyDialog::emptyPackFolder()
{
    DeviceFixture root;
    // The store names a pack but no pack is installed, so the dialog opens empty.
    root.setLanguage(QStringLiteral("espanol.lng"));
    Screen screen;
    const QByteArray out = chooseLanguage(screen.dialog.get(), [](ZSingleSelectDlg *dialog) {
        QCOMPARE(dialog->listWidget()->count(), 0);
        QCOMPARE(dialog->getCheckedItemIndex(), -1);
        // With no row to confirm (index -1), Return still has to close the dialog, or lngChoose()
        // would not come back. Nothing is printed, and the stored language stays.
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QVERIFY(out.isEmpty());
    QVERIFY(list.isEmpty());
    QCOMPARE(root.storedLanguage(), QStringLiteral("espanol.lng"));
}

void TestMyDialog::choiceWhileTheStoreIsLocked()
{
    // A run writing the store holds its lock: the choice is taken at once,
    // and stored once the lock is free.
    DeviceFixture root;
    root.installShippedPacks();
    root.setLanguage(QStringLiteral("espanol.lng"));
    // The lock is taken on the folder that holds the store, not on the file. It belongs to this
    // opening of the folder, so it holds off another opening even within the same process.
    // O_CLOEXEC keeps a child program from inheriting the descriptor and with it the lock.
    const int folder = ::open(QFile::encodeName(QFileInfo(root.file(HandsetPaths::store)).path()),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failed open() is caught here too, since flock() on -1 returns -1.
    QCOMPARE(flock(folder, LOCK_EX), 0);
    Screen screen;
    QString chosen;
    chooseLanguage(screen.dialog.get(), [&](ZSingleSelectDlg *dialog) {
        QTest::keyClick(dialog->listWidget(), Qt::Key_Down);
        chosen = dialog->listWidget()->currentItem()->text();
        QTest::keyClick(dialog->listWidget(), Qt::Key_Return);
    });
    // If the chosen pack were the stored one, the two comparisons below could not tell a delayed
    // write from none.
    QVERIFY(chosen != QLatin1String("espanol.lng"));
    // Handles events for a while, so that a write that did not wait for the lock would have time
    // to show.
    QTest::qWait(200);
    QCOMPARE(root.storedLanguage(), QStringLiteral("espanol.lng"));
    ::close(folder);
    // Closing the descriptor has released the lock, and the waiting choice has to arrive without
    // another key press.
    QTRY_COMPARE(root.storedLanguage(), chosen);
}

void TestMyDialog::keyboard()
{
    DeviceFixture root;
    root.installShippedPacks();
    Screen screen;
    screen.dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(screen.dialog.get()));

    // The pickers: Up/Down change the value, Left/Right and Tab move along.
    screen.picker("interval")->setFocus();
    // Keys go to whichever widget has the focus, as from a real keyboard, so each step here
    // depends on where the one before left it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(screen.picker("interval")->currentItem(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), screen.picker("times"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), screen.picker("savePath"));
    // The second location exists because the fixture has a memory card; without one the picker
    // would hold a single item.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(screen.picker("savePath")->currentItem(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), screen.picker("times"));

    // F1 opens the menu on its first item; Up/Down skip the separators.
    ZOptionsMenu *menu = screen.menu();
    QTest::keyClick(screen.dialog.get(), Qt::Key_F1);
    QVERIFY(menu->isVisible());
    QCOMPARE(menu->activeAction(), menu->item(0));
    QTest::keyClick(menu, Qt::Key_Down);
    QCOMPARE(menu->activeAction(), menu->item(2));
    QTest::keyClick(menu, Qt::Key_Down);
    QCOMPARE(menu->activeAction(), menu->item(4));
    QTest::keyClick(menu, Qt::Key_Up);
    QCOMPARE(menu->activeAction(), menu->item(2));
    QTest::keyClick(menu, Qt::Key_Escape);
    QVERIFY(!menu->isVisible());

    // The spy counts the triggering of the Quit entry itself, so the test does not depend on what
    // quitting does to the program.
    QSignalSpy quit(menu->item(4), &QAction::triggered);
    QTest::keyClick(screen.dialog.get(), Qt::Key_F1);
    QTest::keyClick(menu, Qt::Key_Up); // from the first item round to the last
    QTest::keyClick(menu, Qt::Key_Return);
    QCOMPARE(quit.count(), 1);
    QVERIFY(!menu->isVisible());
}

void TestMyDialog::aboutBox()
{
    DeviceFixture root;
    Screen screen;
    screen.dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(screen.dialog.get()));
    bool opened = false;
    // Set before the click, because the click does not return while the modal box is open. The box
    // is found, noted in `opened` and closed from within its own event loop; `opened` is then
    // checked back in the test function.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<ZAboutDialog *>(QApplication::activeModalWidget());
        opened = box && box->isVisible();
        if (box)
            QTest::keyClick(box, Qt::Key_F1);
    });
    // "key1" is the right soft key, counted from 0 like the texts.
    auto *aboutKey = screen.dialog->getSoftKey()->findChild<QWidget *>(QStringLiteral("key1"));
    QTest::mouseClick(aboutKey, Qt::LeftButton);
    QVERIFY(opened);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(screen.dialog->isVisible());
}

void TestMyDialog::debugCapture()
{
    DeviceFixture root;
    ZConfig(root.file(HandsetPaths::store), true)
        .writeEntry(QStringLiteral("CONFIGURACION"), QStringLiteral("TOMA"), 9);
    // The store's bytes are kept to show below that a test shot leaves both `val` and the file
    // alone, while a counter that moved on would read 10.
    const QByteArray storeBefore = TempRoot::readFile(root.file(HandsetPaths::store));
    // The screen itself is offscreen; the shot is of the X display.
    PatternScreen display(QSize(240, 320));
    QVERIFY2(display.isReady(), qPrintable(display.whyNot()));
    // The environment belongs to the whole process, so DISPLAY is set just for this test and
    // removed again after the shot.
    qputenv("DISPLAY", display.display().toLocal8Bit());
    Screen screen;
    screen.dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(screen.dialog.get()));
    QMetaObject::invokeMethod(screen.dialog.get(), "debug");
    qunsetenv("DISPLAY");
    // The format is named, so the file has to be a PNG whatever its name ends in.
    const QImage picture(root.file(HandsetPaths::testCapture), "PNG");
    QCOMPARE(picture.convertToFormat(QImage::Format_RGB32), display.expected());
    QCOMPARE(val, 9);
    QCOMPARE(TempRoot::readFile(root.file(HandsetPaths::store)), storeBefore);
}

void TestMyDialog::hostileSettings_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QByteArray>("store");
    // The seed is fixed, so a row has the same bytes on every run and a failure can be repeated.
    const auto random = [](qsizetype size, quint32 seed) {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator rng(seed);
        for (char &c : bytes)
            c = char(rng.bounded(256));
        return bytes;
    };
    // Lays the three numbers out as the record file holds them, four bytes each and 12 in all,
    // which is also the size of the small random record.
    const auto record = [](qint32 a, qint32 b, qint32 c) {
        QByteArray bytes;
        for (qint32 v : {a, b, c})
            bytes.append(reinterpret_cast<const char *>(&v), 4); // little-endian host
        return bytes;
    };
    // An empty array means that the file is not written, so most rows upset just one of the two
    // files.
    QTest::newRow("random record") << random(12, 1) << QByteArray();
    QTest::newRow("huge random record") << random(16 * 1024 * 1024, 2) << QByteArray();
    QTest::newRow("far outside the ranges") << record(-1, 1000000, 7) << QByteArray();
    QTest::newRow("largest values") << record(2147483647, -2147483647 - 1, -1) << QByteArray();
    QTest::newRow("random store") << QByteArray() << random(64 * 1024, 3);
    QTest::newRow("huge store") << QByteArray() << QByteArray(20 * 1024 * 1024, '[');
    // A sound record beside a store whose counter exceeds 32 bits and whose language entry is a
    // path leading out of the pack folder.
    QTest::newRow("store with odd values")
        << record(5, 1, 0)
        << QByteArray(
               "[CONFIGURACION]\nTOMA = 99999999999999\n[IDIOMA]\nLEER = ../../../etc/passwd\n");
}

void TestMyDialog::hostileSettings()
{
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, store);
    DeviceFixture root;
    root.installShippedPacks();
    if (!record.isEmpty())
        TempRoot::writeFile(QFile::decodeName(inifile), record);
    if (!store.isEmpty())
        TempRoot::writeFile(root.file(HandsetPaths::store), store);
    Screen screen;
    for (const char *name : {"interval", "times", "savePath"}) {
        const ZComboBox *picker = screen.picker(name);
        // Whatever was read, the current item has to exist; an empty picker would fail here as
        // well, since no index is below a count of 0.
        QVERIFY(picker->currentItem() >= 0 && picker->currentItem() < picker->count());
    }
    // The settings may move the selection but not change which values are offered.
    QCOMPARE(screen.items("interval").size(), 11);
    QCOMPARE(screen.items("times").size(), 15);
    QCOMPARE(screen.picker("savePath")->currentItem(), 0);
    screen.dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(screen.dialog.get()));
}

int main(int argc, char **argv)
{
    // The program folder, where the menu icons lie, comes from argument 0.
    QByteArray program = qgetenv("VISTREL_BIN_DIR") + "/vistrel";
    // This has to come before ZApplication is built from argv. `program` is a local of main(), so
    // the pointer stays good for as long as the application and the tests run.
    argv[0] = program.data();
    ZApplication app(argc, argv);
    TestMyDialog test;
    // The remaining arguments are passed on, so Qt Test's own options, such as the name of a
    // single test, still work.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mydialog.moc"
