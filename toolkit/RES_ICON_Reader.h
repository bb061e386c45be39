#pragma once

#include <QPixmap>
#include <QString>

// Reads the handset's own icons by name from the layer's resource folder, res/
// beside the executable.
class RES_ICON_Reader
{
public:
    RES_ICON_Reader();
    ~RES_ICON_Reader();

    // An empty pixmap when there is no such icon. `shared` is accepted for the
    // toolkit's sake; icons are always returned by value.
    QPixmap getIcon(const QString &name, bool shared = false) const;

    static QString folder();
};
