#include "MyDialog.h"

#include "CaptureSettings.h"
#include "DeviceRoot.h"
#include "HandsetPaths.h"
#include "LanguagePacks.h"
#include "OneShot.h"
#include "PngPixmap.h"
#include "ProcessExit.h"
#include "ProcessState.h"
#include "Run.h"
#include "RunStop.h"
#include "ZAboutDialog.h"
#include "ZApplication.h"
#include "ZComboBox.h"
#include "ZConfig.h"
#include "ZLabel.h"
#include "ZOptionsMenu.h"
#include "ZScrollPanel.h"
#include "ZSingleSelectDlg.h"
#include "ZSoftKey.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QVBoxLayout>

#include <climits>
#include <cstdio>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace {

QString storePath()
{
    return DeviceRoot::path(HandsetPaths::store);
}

// The picker position of a value read from the record file: any value, even
// one far outside the offered range, gives a position without overflow (the
// picker ignores positions outside its items).
int pickerIndex(std::int32_t value, int first)
{
    const qint64 index = qint64(value) - first;
    return index >= 0 && index <= INT_MAX ? int(index) : -1;
}

QString fixedText(const char *format, int n)
{
    char text[64];
    std::snprintf(text, sizeof text, format, n);
    return ChineseAndEnglish(text);
}

// One line on standard output, or none at all: output that nobody reads (a
// full pipe) or that cannot be written (a closed one) never blocks the
// screen. A line of up to PIPE_BUF bytes goes into a pipe whole or not at all.
void printLine(const QByteArray &text)
{
    std::fflush(stdout);
    pollfd writable{STDOUT_FILENO, POLLOUT, 0};
    if (poll(&writable, 1, 0) != 1 || !(writable.revents & POLLOUT))
        return;
    const QByteArray line = text + '\n';
    [[maybe_unused]] const ssize_t written =
        ::write(STDOUT_FILENO, line.constData(), size_t(line.size()));
}

} // namespace

MyDialog::MyDialog() : ZKbMainWidget(ZHeader::TINY_TYPE, nullptr, "ZMainWidget", 0)
{
    storeWriter.setMaxThreadCount(1);
    // Owned through param; the capture run frees it. A second screen in the
    // same process replaces the first one's record.
    delete param;
    param = new CaptureSettings;
    {
        ZConfig store(storePath(), false);
        val = store.readNumEntry(QString::fromLatin1(StoreKeys::counterGroup),
                                 QString::fromLatin1(StoreKeys::counterKey),
                                 StoreKeys::counterDefault);
        lngFile = store.readEntry(QString::fromLatin1(StoreKeys::languageGroup),
                                  QString::fromLatin1(StoreKeys::languageKey),
                                  QString::fromLatin1(StoreKeys::languageDefault));
        loadLngFile(lngFile);
        if (inifile)
            RecordFile::read(inifile, param);
    }
    setMainWidgetTitle(ChineseAndEnglish("Vistrel"));

    auto *keys = new ZSoftKey(QString(), this, this);
    auto *menu = new ZOptionsMenu(QRect(QPoint(0, 0), QPoint(-1, -1)), keys, nullptr, 0,
                                  ZSkinService::clsZOptionsMenu);
    const QString programDir = getProgramDir();
    // The menu keeps a copy of each item's icon.
    QPixmap icon = PngPixmap::load(programDir + QLatin1String("img/scanner.png"));
    menu->insertItem(QLatin1String("  ") + SMENU, nullptr, &icon, true, 0, 0);
    menu->insertSeparator(1, 1);
    icon = PngPixmap::load(programDir + QLatin1String("img/lang.png"));
    menu->insertItem(QLatin1String("  ") + LANGUAJE, nullptr, &icon, true, 2, 2);
    menu->insertSeparator(3, 3);
    icon = PngPixmap::load(programDir + QLatin1String("img/exit.png"));
    menu->insertItem(QLatin1String("  ") + QUIT, nullptr, &icon, true, 4, 4);

    keys->setOptMenu(0, menu);
    keys->setText(0, ChineseAndEnglish("Options"), 0);
    keys->setText(1, ChineseAndEnglish("About"), 0);
    keys->setClickedSlot(1, this, SLOT(about()));
    menu->connectItem(0, this, SLOT(set()));
    menu->connectItem(4, qApp, SLOT(quit()));
    menu->connectItem(2, this, SLOT(lngChoose()));

    intervalBox = new ZComboBox(this, "interval", true);
    timesBox = new ZComboBox(this, "times", true);
    savePathBox = new ZComboBox(this, "savePath", true);
    for (int n = 5; n <= 15; ++n)
        intervalBox->insertItem(fixedText("%dSeconds", n), n - 5);
    intervalBox->setCurrentItem(pickerIndex(param->interval, 5));
    fixWidth(intervalBox);
    for (int n = 1; n <= 15; ++n)
        timesBox->insertItem(fixedText("%dscreenshots", n), n - 1);
    timesBox->setCurrentItem(pickerIndex(param->times, 1));
    fixWidth(timesBox);

    // Pack texts are shown as the pack has them (UTF-8), whatever the script.
    savePathBox->insertItem(PHONE, 0);
    const QString cardFolder = DeviceRoot::path(HandsetPaths::cardFolder);
    QDir folder;
    folder.mkdir(cardFolder);
    if (folder.exists(cardFolder))
        savePathBox->insertItem(SD, 1);
    savePathBox->setCurrentItem(0);
    fixWidth(savePathBox);

    auto *heading = new ZLabel(PARAMETROS, this, "ZLabel", 0, ZSkinService::clsZAppInfoArea);
    auto *intervalLabel =
        new ZLabel(INTERVALO + QLatin1Char(':'), this, "ZLabel", 0, ZSkinService::clsZAppInfoArea);
    auto *timesLabel =
        new ZLabel(CANTIDAD + QLatin1Char(':'), this, "ZLabel", 0, ZSkinService::clsZAppInfoArea);
    auto *pathLabel =
        new ZLabel(PATH + QLatin1Char(':'), this, "ZLabel", 0, ZSkinService::clsZAppInfoArea);
    heading->setPreferredWidth(240);
    heading->setAutoResize(1);
    for (ZLabel *label : {intervalLabel, timesLabel, pathLabel}) {
        label->setPreferredWidth(80);
        label->setAutoResize(1);
    }

    QVBoxLayout *column = getVBoxLayout();
    auto *panel = new ZScrollPanel(this, nullptr, 0, ZSkinService::clsZAppInfoArea);
    // The toolkit's base class has no height of its own for a width: the
    // rows start at the top of the panel.
    int y = 0;
    panel->addChild(heading, 10, y);
    y += heading->heightForWidth(240);
    const int rowGap = 4 * intervalBox->getRowSpacing();
    panel->addChild(intervalLabel, 10, y);
    panel->addChild(intervalBox, 90, y);
    y += intervalBox->geometry().height() + rowGap;
    panel->addChild(timesLabel, 10, y);
    panel->addChild(timesBox, 90, y);
    y += timesBox->geometry().height() + rowGap;
    panel->addChild(pathLabel, 10, y);
    panel->addChild(savePathBox, 90, y);
    column->addWidget(panel, 0, Qt::Alignment());
    setSoftKey(keys);
}

MyDialog::~MyDialog() = default;

void MyDialog::fixWidth(ZComboBox *picker)
{
    QRect rect = picker->geometry();
    rect.setWidth(140);
    picker->setGeometry(rect);
}

void MyDialog::set()
{
    hide();
    // The display has the window gone before the run's first shot, however
    // busy the machine: the hide is sent and answered now, not at the next
    // turn of an event loop that no longer runs.
    QGuiApplication::sync();
    param->interval = intervalBox->currentItem() + 5;
    param->times = timesBox->currentItem() + 1;
    param->savePath = savePathBox->currentItem();
    aux = param->savePath;
    if (inifile)
        RecordFile::write(inifile, *param);
    std::fflush(nullptr);

    if (fork() != 0) {
        // The process the user started, or the only one when fork() failed.
        // The run shows the language just chosen, whose write may be waiting
        // for a lock that another program holds: the shots do not wait for
        // it, the end of the process does (a stop ends that wait too).
        runFromScreen(lngFile);
        storeWriter.waitForDone();
        ProcessExit::now(0);
    }
    // The process split off leaves at once: it shares the display connection
    // with the one that captures, and tearing its windows down would send
    // requests on that shared connection.
    setsid();
    _exit(0);
}

void MyDialog::debug()
{
    captureScreen(DeviceRoot::path(HandsetPaths::testCapture));
}

void MyDialog::about()
{
    const auto box = std::make_unique<ZAboutDialog>();
    box->exec();
}

void MyDialog::loadLngFile(QString name)
{
    const QStringList texts = LanguagePacks::load(name);
    QString *const members[] = {&SMENU,     &QUIT,     &ABOUT,   &OPCIONES, &PARAMETROS,
                                &INTERVALO, &CANTIDAD, &PATH,    &PHONE,    &SD,
                                &SEGUNDOS,  &CHOOSE,   &LANGUAJE};
    for (int i = 0; i < 13; ++i)
        *members[i] = texts.at(i);
}

QString MyDialog::getLngFileName(QString language)
{
    for (const QString &name : LanguagePacks::names()) {
        ZConfig pack(LanguagePacks::path(name), true);
        const QString value =
            pack.readEntry(QStringLiteral("Info"), QStringLiteral("LNG"), QStringLiteral("-"));
        pack.flush();
        if (value == language)
            return name;
    }
    return QString();
}

void MyDialog::getLngList()
{
    list = LanguagePacks::names();
}

void MyDialog::lngChoose()
{
    getLngList();
    const auto dialog =
        std::make_unique<ZSingleSelectDlg>(CHOOSE, LANGUAJE, this, "ZSingleSelectDlg", true, 0, 0);
    for (const QString &name : std::as_const(list))
        printLine(QFile::encodeName(name));
    dialog->addItemsList(list);
    const int result = dialog->exec();
    // Without a window manager nobody would give the keyboard back.
    activateWindow();
    // Closing the list without confirming keeps the language in use.
    if (result == 0)
        return;
    const int chosen = dialog->getCheckedItemIndex();
    if (chosen < 0 || chosen >= list.size())
        return;
    lngFile = list.at(chosen);
    storeWriter.start([path = storePath(), name = lngFile] {
        ZConfig store(path, false);
        store.setStopSignal(RunStop::fd()); // a run started meanwhile may be stopped
        if (!store.writeEntry(QString::fromLatin1(StoreKeys::languageGroup),
                              QString::fromLatin1(StoreKeys::languageKey), name) ||
            !store.flush())
            std::fprintf(stderr, "vistrel: cannot store the language chosen: %s\n",
                         store.errorString().toLocal8Bit().constData());
    });
}
