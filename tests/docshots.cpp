// Takes the pictures in docs/: docshots OUTDIR shows each screen on the X
// display (a 240x320 Xvfb from scripts/docs-pictures) and saves a grab of it.
#include "ZAboutDialog.h"
#include "ZApplication.h"

#include <QDir>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <functional>

namespace {

bool shoot(QWidget *window, const QString &path, const std::function<void()> &then = {})
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    if (then)
        then();
    QTest::qWait(300);
    const bool ok = QGuiApplication::primaryScreen()->grabWindow(0).save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    ZApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: docshots OUTDIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    bool ok = true;
    {
        ZAboutDialog about;
        ok = shoot(&about, out.filePath(QStringLiteral("about.png"))) && ok;
    }
    return ok ? 0 : 1;
}
