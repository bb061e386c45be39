#include "AimedSource.h"

#include <cmath>

namespace {

// A source that grabs the whole desktop, and the area of it cut from each
// picture. The area is in the desktop's coordinates; a picture at a finer
// scale than those (a Wayland desktop with a scaled output) is cut at its own.
class CutSource final : public ScreenSource
{
public:
    CutSource(std::unique_ptr<ScreenSource> whole, QRect area)
        : whole(std::move(whole)), area(area), desktop(this->whole->layout().desktop)
    {
    }

    Frame grab(QString *why) override
    {
        const Frame picture = whole->grab(why);
        if (picture.isNull())
            return picture;
        const QRect cut = inPicture(picture.size());
        if (!QRect(QPoint(), picture.size()).contains(cut)) {
            *why = QStringLiteral("the region %1 is not within the desktop, %2")
                       .arg(DesktopArea::spelt(area),
                            DesktopArea::spelt(desktop.isNull() ? QRect(QPoint(), picture.size())
                                                                : desktop));
            return {};
        }
        return picture.cropped(cut);
    }

    SourceChoice::Kind kind() const override { return whole->kind(); }
    QString prepare() override { return whole->prepare(); }
    QString lost() const override { return whole->lost(); }
    QSize warmUp() override
    {
        const QSize size = whole->warmUp();
        return size.isValid() ? inPicture(size).size() : size;
    }
    void setStopSignal(int fd) override { whole->setStopSignal(fd); }
    DesktopLayout layout() override { return whole->layout(); }

private:
    // The area in the pixels of a picture of the whole desktop of `size`.
    QRect inPicture(QSize size) const
    {
        if (desktop.isNull() || desktop.width() == size.width())
            return area.translated(-desktop.topLeft());
        const double scale = double(size.width()) / desktop.width();
        const QRect logical = area.translated(-desktop.topLeft());
        return QRect(int(std::lround(logical.x() * scale)), int(std::lround(logical.y() * scale)),
                     int(std::lround(logical.width() * scale)),
                     int(std::lround(logical.height() * scale)));
    }

    const std::unique_ptr<ScreenSource> whole;
    const QRect area;
    const QRect desktop; // where the source tells it
};

} // namespace

std::unique_ptr<ScreenSource> aimedSource(std::unique_ptr<ScreenSource> source,
                                          const DesktopArea::Plan &plan)
{
    source->aim(plan.native, plan.pointer);
    if (plan.cut.isNull())
        return source;
    return std::make_unique<CutSource>(std::move(source), plan.cut);
}
