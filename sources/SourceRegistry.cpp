#include "SourceRegistry.h"

#include <array>
#include <mutex>

namespace SourceChoice {

namespace {

struct Factories
{
    std::mutex mutex; // a module may be loaded on any thread
    std::array<Factory, std::size(sourceTable)> byKind{};
};

// Made on first use: the registrations run as their files' statics are made,
// in no order that the linker promises.
Factories &factories()
{
    static Factories all;
    return all;
}

} // namespace

Registration::Registration(Kind kind, Factory factory)
{
    Factories &all = factories();
    const std::lock_guard<std::mutex> lock(all.mutex);
    Factory &slot = all.byKind[std::size_t(kind)];
    if (!slot)
        slot = factory;
}

Factory factoryOf(Kind kind)
{
    if (kind == Kind::None)
        return nullptr;
    Factories &all = factories();
    const std::lock_guard<std::mutex> lock(all.mutex);
    return all.byKind[std::size_t(kind)];
}

} // namespace SourceChoice
