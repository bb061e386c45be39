#include "ScreenForm.h"

#include "DesktopList.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace ScreenForm {

Form decide(const Facts &facts)
{
    if (facts.layout == QLatin1String("phone"))
        return Form::Phone;
    if (facts.layout == QLatin1String("handset"))
        return Form::Handset;
    if (DesktopList::names(facts.desktop, QStringLiteral("Phosh")))
        return Form::Phone;
    if (facts.plasmaPlatform.startsWith(QLatin1String("phone")))
        return Form::Phone;
    if (facts.screen.isEmpty())
        return Form::Handset;
    // A screen no larger than the handset's is what its layout was made for,
    // keys and all.
    if (std::max(facts.screen.width(), facts.screen.height()) <= 320)
        return Form::Handset;
    if (std::min(facts.screen.width(), facts.screen.height()) < phoneShorterSide)
        return Form::Phone;
    return Form::Handset;
}

Facts gather()
{
    Facts facts;
    facts.layout = qEnvironmentVariable("VISTREL_LAYOUT");
    facts.desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    facts.plasmaPlatform = qEnvironmentVariable("PLASMA_PLATFORM");
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        facts.screen = screen->size();
    return facts;
}

bool phone()
{
    static const bool onPhone = decide(gather()) == Form::Phone;
    return onPhone;
}

double scaleFor(QSize area)
{
    if (area.isEmpty())
        return 1;
    return std::max(1.0, std::min(area.width() / double(handsetSize.width()),
                                  area.height() / double(handsetSize.height())));
}

namespace {
double current = 1;
} // namespace

double scale()
{
    return current;
}

void scaleTo(QSize area)
{
    const double wanted = phone() ? scaleFor(area) : 1;
    if (qFuzzyCompare(wanted, current))
        return;
    static const QFont handsetFont = QApplication::font();
    QFont font = handsetFont;
    if (handsetFont.pointSizeF() > 0)
        font.setPointSizeF(handsetFont.pointSizeF() * wanted);
    else
        font.setPixelSize(int(std::lround(handsetFont.pixelSize() * wanted)));
    current = wanted;
    QApplication::setFont(font);
}

void fit(QWidget *window, QSize handset)
{
    if (!phone()) {
        window->setFixedSize(handset);
        return;
    }
    // The title bar and soft keys are the screen's own; a desktop frame
    // would take a finger's height for nothing.
    window->setWindowFlag(Qt::FramelessWindowHint);
    // Without a window manager, or under one that ignores the maximised
    // state, the window would keep the few pixels its layout asks for.
    if (const QScreen *screen = window->screen())
        window->setGeometry(screen->availableGeometry());
    // Taken at the window's next show, also by a dialog's exec().
    window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

void show(QWidget *window)
{
    if (phone())
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    window->show();
}

} // namespace ScreenForm
