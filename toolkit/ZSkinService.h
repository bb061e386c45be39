#pragma once

// Skin classes of the handset toolkit: they name the role a widget plays, which
// the layer uses only to pick its look.
namespace ZSkinService {
enum WidgetClsID
{
    clsZMainWidget = 0,
    clsZSoftKey = 1,
    clsZOptionsMenu = 2,
    clsZComboBox = 3,
    clsZAppInfoArea = 4,
};
}
