#pragma once

#include <thread>

// Reads the system's font configuration on a second thread. Started before
// the application object, it overlaps with the connection to the display:
// Qt's font database, built for the first text, then finds it loaded instead
// of parsing the configuration files itself.
class FontPreload
{
public:
    FontPreload();
    ~FontPreload();
    FontPreload(const FontPreload &) = delete;
    FontPreload &operator=(const FontPreload &) = delete;

    // Returns once the configuration is loaded. Call it before anything lays
    // out or draws text, or Qt loads the configuration a second time.
    void wait();

private:
    std::thread worker;
};
