#pragma once

#include <QString>

#include <cstddef>
#include <iterator>
#include <string_view>

// The screen sources, one row each: SourceChoice's names, each source's
// name() and what the bus sources' module makes all come from these rows.
// A new source is a file pair whose class gives its kind and whose code
// registers its factory (SourceRegistry.h), and its kind and row here.
namespace SourceChoice {

enum class Kind
{
    X11,
    Screencopy,
    ImageCopy,
    KWin,
    Portal,
    None, // no source can serve this display: `Decision::why` says why; no row
};

struct SourceRow
{
    Kind kind;
    // Its short name, as ScreenSource::name() gives it and VISTREL_SOURCE takes it.
    std::string_view name;
    // Whether its code is in the bus sources' module (BusSourcesModule.h),
    // which only the desktops that need Qt D-Bus and libpng load.
    bool inBusModule;
};

// In the order of the kinds: a kind is its row's index.
inline constexpr SourceRow sourceTable[] = {
    {Kind::X11, "x11", false},
    {Kind::Screencopy, "screencopy", false},
    {Kind::ImageCopy, "imagecopy", false},
    {Kind::KWin, "kwin", true},
    {Kind::Portal, "portal", true},
};

inline constexpr std::string_view noSourceName = "none";

constexpr const SourceRow &rowOf(Kind kind)
{
    return sourceTable[std::size_t(kind)];
}

// The name of `kind`, its row's, "none" for Kind::None: as
// ScreenSource::name() gives it and VISTREL_SOURCE takes it.
inline QString nameOf(Kind kind)
{
    const std::string_view name = kind == Kind::None ? noSourceName : rowOf(kind).name;
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// The row of that name, or null.
constexpr const SourceRow *rowNamed(std::string_view name)
{
    for (const SourceRow &row : sourceTable) {
        if (row.name == name)
            return &row;
    }
    return nullptr;
}

namespace SourceTableCheck {

constexpr bool kindsInOrder()
{
    for (std::size_t i = 0; i < std::size(sourceTable); ++i) {
        if (sourceTable[i].kind != Kind(i))
            return false;
    }
    return std::size(sourceTable) == std::size_t(Kind::None);
}

constexpr bool namesUnique()
{
    for (const SourceRow &row : sourceTable) {
        if (row.name.empty() || row.name == noSourceName || rowNamed(row.name) != &row)
            return false;
    }
    return true;
}

} // namespace SourceTableCheck

static_assert(SourceTableCheck::kindsInOrder(),
              "every kind but None has one row, in the order of the kinds");
static_assert(SourceTableCheck::namesUnique(), "each source has a name of its own");

} // namespace SourceChoice
