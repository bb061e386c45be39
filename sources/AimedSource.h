#pragma once

#include "DesktopArea.h"
#include "ScreenSource.h"

#include <memory>

// `source` set to take what `plan` says: the area it grabs itself and the
// pointer it puts in, and, where it can grab only the whole desktop, that
// picture with the area cut from it.
std::unique_ptr<ScreenSource> aimedSource(std::unique_ptr<ScreenSource> source,
                                          const DesktopArea::Plan &plan);
