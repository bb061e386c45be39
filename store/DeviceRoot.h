#pragma once

#include <QString>

// Where the handset's folders are. On a device every path is absolute; on a
// desktop the environment variable VISTREL_ROOT names a folder that stands for
// the device's root, and every handset path lies below it. This is the only
// place that joins the two.
namespace DeviceRoot {

// The root folder: VISTREL_ROOT, or empty when it is unset or empty.
QString root();

// The real path of a handset path such as "/ezxlocal/.snapdat".
QString path(const char *handsetPath);

// Checks the root before anything uses it. On failure returns false with a
// one-line message that says what is wrong.
bool check(QString *message);

} // namespace DeviceRoot
