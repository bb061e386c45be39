/*
 * Drives a FileBrowser over a temporary folder tree and checks what it lists, which folder it is
 * in, which file it holds as picked and which signals it sends. The tree is built once, and
 * browser() gives a test its own list already set to it. Tests act on a list by moving the current
 * row, by emitting its selected signal directly, or by mouse and key events. Rows are looked up by
 * name through rowOf, since positions shift with the filter and the folder. Expected folders are
 * canonical paths, because the temporary folder may itself be reached through a link.
 */
#include "FileBrowser.h"
#include "RES_ICON_Reader.h"
#include "ZListBoxItem.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes the text at sub-item (1, 0) of each row from top to bottom, so an index in the result is
// also the row number; rowOf relies on that.
QStringList rows(const FileBrowser &browser)
{
    QStringList texts;
    for (int i = 0; i < browser.count(); ++i)
        texts << browser.item(i)->getSubItemText(1, 0, true);
    return texts;
}

// Matches the whole name, case included: "alpha.png" and "Alpha" are different rows. Gives -1 when
// the name is not listed, so a caller that can't be sure of the name has to check, as parentRow
// does.
int rowOf(const FileBrowser &browser, const QString &name)
{
    return int(rows(browser).indexOf(name));
}

} // namespace

// A folder tree with names that sort in telling ways, hidden entries, links
// and entries that are neither folders nor files.
class TestFileBrowser : public QObject
{
    Q_OBJECT
    QTemporaryDir tree;

    QString at(const QString &name) const { return tree.filePath(name); }
    // The caller owns the list, and it goes when the caller's scope ends. The filter picks among
    // files only; folders are listed whatever it says.
    std::unique_ptr<FileBrowser> browser(const QString &filter = QStringLiteral("*")) const
    {
        auto list = std::make_unique<FileBrowser>(filter, QStringLiteral("%I%M"), nullptr, 0,
                                                  ZSkinService::clsZAppInfoArea);
        list->setDir(tree.path());
        return list;
    }

private slots:
    // Qt Test runs initTestCase first and the rest in the order declared here. A slot ending in
    // _data supplies the rows for the slot of the same name without that ending.
    void initTestCase();
    void metaObjectRecord();
    void listing_data();
    void listing();
    void rowsCarryIcons();
    void parentRow();
    void highlightSignals();
    void selectAndClick();
    void doubleClickOpensOneFolder();
    void pickAtTheRoot();
    void unreadableFolder();
    void keyboard();
};

// Folders come before files, because opening "Alpha/inner.png" for writing does not create Alpha.
void TestFileBrowser::initTestCase()
{
    for (const char *folder : {"Alpha", "beta", " lead", "!bang", "-minus", ".hidden_dir"})
        QVERIFY(QDir().mkpath(at(QString::fromLatin1(folder))));
    for (const char *file :
         {"Zeta.txt", "alpha.png", ".hidden.png", "notes.txt", "Alpha/inner.png"}) {
        QFile f(at(QString::fromLatin1(file)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::link(at("Alpha"), at("linkdir")));
    QVERIFY(QFile::link(at("alpha.png"), at("link.png")));
    // A symbolic link may name a target that does not exist, so making it succeeds. Neither
    // expected listing has a row for it.
    QVERIFY(QFile::link(at("missing"), at("dangling.png")));
    // The name ends in .png so that the "*.png" filter alone would let it through; that it is
    // missing from the listing shows that the kind of entry counts too.
    QCOMPARE(mkfifo(QFile::encodeName(at("fifo.png")).constData(), 0600), 0);
}

// Pins the signals and slots FileBrowser declares, with their order and their normalized
// signatures, in which a const QString & parameter reads as QString.
void TestFileBrowser::metaObjectRecord()
{
    const QMetaObject &meta = FileBrowser::staticMetaObject;
    QCOMPARE(meta.className(), "FileBrowser");
    QCOMPARE(meta.superClass()->className(), "ZListBox");
    QStringList signalList, slotList;
    // methodOffset() is the index of the first method the class adds itself, so what it inherits
    // is left out.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        if (m.methodType() == QMetaMethod::Signal) {
            signalList << QString::fromLatin1(m.methodSignature());
        } else {
            QCOMPARE(m.access(), QMetaMethod::Private);
            slotList << QString::fromLatin1(m.methodSignature());
        }
    }
    QCOMPARE(signalList, (QStringList{"picked(QString)", "isFilePicked(bool)"}));
    QCOMPARE(slotList, (QStringList{"itemHighlighted(int)", "itemSelected(int)",
                                    "itemClicked(ZListBoxItem*)"}));
}

// The order follows from the codes: space 32, "!" 33, "-" 45, "." 46, "A" 65, "a" 97. ".."
// precedes ".hidden_dir" because their second characters are 46 and 104.
void TestFileBrowser::listing_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    // Folders first, each pass by character codes: " " < "!" < "-" < "." < upper < lower.
    const QStringList folders{" lead",       "!bang", "-minus", "..",
                              ".hidden_dir", "Alpha", "beta",   "linkdir"};
    QTest::newRow("every file") << QStringLiteral("*")
                                << folders + QStringList{".hidden.png", "Zeta.txt", "alpha.png",
                                                         "link.png", "notes.txt"};
    // No folder here ends in .png, yet all of them stay; of the files, Zeta.txt and notes.txt drop
    // out.
    QTest::newRow("only pictures")
        << QStringLiteral("*.png") << folders + QStringList{".hidden.png", "alpha.png", "link.png"};
}

void TestFileBrowser::listing()
{
    QFETCH(QString, filter);
    const auto list = browser(filter);
    // QTEST compares with the "expected" column of the current data row.
    QTEST(rows(*list), "expected");
    QCOMPARE(list->getCurrentDir(), QFileInfo(tree.path()).canonicalFilePath());
    QCOMPARE(list->getPickedPath(), QString());
}

void TestFileBrowser::rowsCarryIcons()
{
    const auto list = browser();
    const QImage folder =
        RES_ICON_Reader().getIcon(QStringLiteral("FMMS_Personal_Folder_S.gif")).toImage();
    const QImage file =
        RES_ICON_Reader().getIcon(QStringLiteral("FMMS_Personal_File_S.gif")).toImage();
    // Icons that failed to load would be empty images, equal to each other, and the comparisons
    // below could then pass without an icon. The sizes and the difference between the two are
    // therefore checked first.
    QCOMPARE(folder.size(), QSize(16, 16));
    QCOMPARE(file.size(), QSize(16, 16));
    QVERIFY(folder != file);
    // Images in different formats count as unequal even when they look the same, so the row's
    // picture is converted before it is compared. The name must be in the list, as rowOf gives -1
    // otherwise.
    const auto iconOf = [&](const QString &name) {
        return list->item(rowOf(*list, name))
            ->icon()
            .pixmap(16, 16)
            .toImage()
            .convertToFormat(folder.format());
    };
    QCOMPARE(iconOf(QStringLiteral("beta")), folder);
    // A link to a folder carries the folder icon, just as it is listed among the folders.
    QCOMPARE(iconOf(QStringLiteral("linkdir")), folder);
    QCOMPARE(iconOf(QStringLiteral("notes.txt")), file);
    QCOMPARE(list->item(0)->format(), QStringLiteral("%I%M"));
}

void TestFileBrowser::parentRow()
{
    const auto list = browser();
    // The listing's own ".." is used; none is added.
    QCOMPARE(rows(*list).count(QStringLiteral("..")), 1);

    // At the root no ".." is added; one the listing reports opens the root again.
    list->setDir(QStringLiteral("/"));
    QCOMPARE(list->getCurrentDir(), QStringLiteral("/"));
    // Whether the root reports a ".." depends on the system, so none or one is accepted, and the
    // step up is tried only if there is one.
    QVERIFY(rows(*list).count(QStringLiteral("..")) <= 1);
    const int up = rowOf(*list, QStringLiteral(".."));
    if (up >= 0) {
        // Emitting the signal runs the connected slots before the next line, with no window or
        // mouse needed.
        emit list->selected(up);
        QCOMPARE(list->getCurrentDir(), QStringLiteral("/"));
    }

    // Opening ".." goes one folder up.
    list->setDir(at("Alpha"));
    QCOMPARE(rows(*list), (QStringList{"..", "inner.png"}));
    // The row is looked up in Alpha's listing before the signal goes out; afterwards the same
    // number may belong to another entry.
    emit list->selected(rowOf(*list, QStringLiteral("..")));
    QCOMPARE(list->getCurrentDir(), QFileInfo(tree.path()).canonicalFilePath());
}

void TestFileBrowser::highlightSignals()
{
    const auto list = browser();
    // Both signals write into one list, so their order is checked as well as their number: picked
    // comes before isFilePicked. The bool is written as 1 or 0.
    QStringList events;
    connect(list.get(), &FileBrowser::picked, this,
            [&](const QString &p) { events << "picked " + p; });
    connect(list.get(), &FileBrowser::isFilePicked, this,
            [&](bool f) { events << QStringLiteral("isFilePicked %1").arg(f); });
    const QString dir = list->getCurrentDir();

    list->setCurrentRow(rowOf(*list, QStringLiteral("alpha.png")));
    QCOMPARE(events, (QStringList{"picked " + dir + "/alpha.png", "isFilePicked 1"}));
    QCOMPARE(list->getPickedPath(), dir + "/alpha.png");

    events.clear();
    // A folder row sends isFilePicked(false) without a picked signal, and clears the path that
    // alpha.png had set.
    list->setCurrentRow(rowOf(*list, QStringLiteral("beta")));
    QCOMPARE(events, (QStringList{"isFilePicked 0"}));
    QCOMPARE(list->getPickedPath(), QString());

    list->setCurrentRow(rowOf(*list, QStringLiteral("link.png"))); // a link to a file is a file
    QCOMPARE(list->getPickedPath(), dir + "/link.png");
    // link.png was picked just before, so the empty path after ".." comes from this step. Its own
    // signals are dropped here.
    events.clear();
    list->setCurrentRow(rowOf(*list, QStringLiteral("..")));
    QCOMPARE(events, (QStringList{"isFilePicked 0"}));
    QCOMPARE(list->getPickedPath(), QString());

    // A file that vanished since the listing un-picks.
    QFile(at("gone.png")).open(QIODevice::WriteOnly);
    // The folder is listed again to give gone.png a row. The file is then deleted while the row
    // stays, which also leaves the tree as later tests expect it.
    list->setDir(tree.path());
    QFile::remove(at("gone.png"));
    events.clear();
    list->setCurrentRow(rowOf(*list, QStringLiteral("gone.png")));
    QCOMPARE(events, (QStringList{"isFilePicked 0"}));
}

// Contrasts selecting with highlighting: selecting a file sets the picked path silently, while
// highlighting it sends signals as well.
void TestFileBrowser::selectAndClick()
{
    const auto list = browser();
    QSignalSpy pickedSpy(list.get(), &FileBrowser::picked);
    QSignalSpy fileSpy(list.get(), &FileBrowser::isFilePicked);
    const QString dir = list->getCurrentDir();

    // Selecting a file records it without a signal.
    emit list->selected(rowOf(*list, QStringLiteral("notes.txt")));
    QCOMPARE(list->getPickedPath(), dir + "/notes.txt");
    QCOMPARE(pickedSpy.count(), 0);
    QCOMPARE(fileSpy.count(), 0);

    // Selecting a folder (a link to one too) opens it; the pick is kept.
    emit list->selected(rowOf(*list, QStringLiteral("linkdir")));
    // The folder becomes the link's target, Alpha, and not a path ending in linkdir.
    QCOMPARE(list->getCurrentDir(), QFileInfo(at("Alpha")).canonicalFilePath());
    QCOMPARE(rows(*list), (QStringList{"..", "inner.png"}));
    // The picked file may lie outside the current folder: here the folder is Alpha and the pick is
    // still notes.txt one level up.
    QCOMPARE(list->getPickedPath(), dir + "/notes.txt");

    // A click opens a folder and does nothing on a file.
    list->setDir(tree.path());
    // Rows have a usable position on screen only once the list is shown, so the wait must come
    // before the clicks.
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    // visualItemRect gives viewport coordinates, so the click goes to the viewport. The row must
    // be scrolled into view first, or its centre could lie outside.
    const auto clickRow = [&](const QString &name) {
        const QRect r = list->visualItemRect(list->item(rowOf(*list, name)));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    };
    list->scrollToItem(list->item(rowOf(*list, QStringLiteral("notes.txt"))));
    clickRow(QStringLiteral("notes.txt"));
    QCOMPARE(list->getCurrentDir(), dir);
    QCOMPARE(list->getPickedPath(), dir + "/notes.txt"); // highlighted by the click
    list->scrollToItem(list->item(rowOf(*list, QStringLiteral("beta"))));
    clickRow(QStringLiteral("beta"));
    QCOMPARE(list->getCurrentDir(), dir + "/beta");
}

void TestFileBrowser::doubleClickOpensOneFolder()
{
    // Folders nested so that, after the first click opens one, a folder row
    // lies under the pointer again.
    QTemporaryDir nest;
    // The nest lists "..", "a"; a lists "..", "b", "d"; b lists "..", "c". Row 1 is thus a folder
    // each time, and the second press lands on "b" just after "a" has opened.
    QVERIFY(QDir().mkpath(nest.filePath(QStringLiteral("a/b/c"))));
    QVERIFY(QDir().mkpath(nest.filePath(QStringLiteral("a/d"))));
    const auto list = browser();
    list->setDir(nest.path());
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    QString expected = QFileInfo(nest.path()).canonicalFilePath();
    for (const QString &name : {QStringLiteral("a"), QStringLiteral("b")}) {
        const int row = rowOf(*list, name);
        QVERIFY(row >= 0);
        const QRect r = list->visualItemRect(list->item(row));
        // Through the window, as the display delivers it: press, release,
        // then a press that the toolkit takes for a double click, release.
        QTest::mouseDClick(list->windowHandle(), Qt::LeftButton, {},
                           list->viewport()->mapTo(list.get(), r.center()));
        // Waiting past the double click interval keeps the next round's first press from being
        // joined to this one.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        // One double click goes down one level: the first round must end in "/a", where a second
        // opening would give "/a/b".
        expected += QLatin1Char('/') + name;
        QCOMPARE(list->getCurrentDir(), expected);
    }
}

void TestFileBrowser::pickAtTheRoot()
{
    if (qEnvironmentVariableIsSet("QEMU_LD_PREFIX"))
        QSKIP("under qemu with a library prefix, the root folder is listed from that prefix");
    // The process number keeps test runs that go on at the same time from sharing a file.
    const QString name = QStringLiteral("vistrel-browser-test-%1.tmp").arg(getpid());
    QFile file(QStringLiteral("/") + name);
    if (!file.open(QIODevice::WriteOnly))
        QSKIP("the root folder is not writable here");
    file.close();
    FileBrowser list(QStringLiteral("*"), QStringLiteral("%I%M"), nullptr, 0,
                     ZSkinService::clsZAppInfoArea);
    // The file has to exist before this listing, or it gets no row.
    list.setDir(QStringLiteral("/"));
    QSignalSpy pickedSpy(&list, &FileBrowser::picked);
    list.setCurrentRow(rowOf(list, name));
    // Removed before the comparisons, because a failed QCOMPARE leaves the test at once and the
    // file would stay in the root folder.
    QFile::remove(QStringLiteral("/") + name);
    // The path is the folder, a slash and the name, so the folder "/" gives two slashes.
    QCOMPARE(list.getPickedPath(), QStringLiteral("//") + name);
    // value(0) gives an empty entry when no signal came, so the comparison fails instead of
    // reading past the end.
    QCOMPARE(pickedSpy.value(0).value(0).toString(), QStringLiteral("//") + name);
}

void TestFileBrowser::unreadableFolder()
{
    const auto list = browser();
    const QString before = list->getCurrentDir();
    // A file is picked first, so that there is a pick to keep when the folder can't be opened. The
    // spy comes after it and does not count this highlight.
    list->setCurrentRow(rowOf(*list, QStringLiteral("alpha.png")));
    QSignalSpy fileSpy(list.get(), &FileBrowser::isFilePicked);
    // A file, a missing name, a link to nowhere and a pipe: each empties the rows but leaves the
    // current folder and the pick as they were.
    for (const QString &bad :
         {at("notes.txt"), at("missing"), at("dangling.png"), at("fifo.png")}) {
        list->setDir(bad);
        QCOMPARE(list->count(), 0);
        QCOMPARE(list->getCurrentDir(), before);
        QCOMPARE(list->getPickedPath(), before + "/alpha.png");
    }
    // Emptying the rows must not pass for a change of highlight, which would send
    // isFilePicked(false).
    QCOMPARE(fileSpy.count(), 0);
    list->setDir(at("Alpha"));
    QCOMPARE(rows(*list), (QStringList{"..", "inner.png"}));
}

void TestFileBrowser::keyboard()
{
    const auto list = browser();
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    list->setFocus();
    QSignalSpy highlighted(list.get(), &ZListBox::highlighted);
    QSignalSpy selected(list.get(), &ZListBox::selected);
    // A known start: Down must then report row 1, and Up row 0 again.
    list->setCurrentRow(0);
    QTest::keyClick(list.get(), Qt::Key_Down);
    QCOMPARE(highlighted.last().value(0).toInt(), 1);
    QTest::keyClick(list.get(), Qt::Key_Up);
    QCOMPARE(highlighted.last().value(0).toInt(), 0);
    const int beta = rowOf(*list, QStringLiteral("beta"));
    list->setCurrentRow(beta);
    QTest::keyClick(list.get(), Qt::Key_Return);
    QCOMPARE(selected.count(), 1);
    // beta's row was stored before the key press; by now the list shows the folder beta, where
    // that name has no row.
    QCOMPARE(selected.last().value(0).toInt(), beta);
    QVERIFY(list->getCurrentDir().endsWith(QStringLiteral("/beta")));
}

QTEST_MAIN(TestFileBrowser)
#include "tst_filebrowser.moc"
