#pragma once

// The window, the main screen on the toolkit, is a module beside the program
// (vistrel-window.so): only a process that shows it loads Qt's GUI
// libraries. Both sides include this.
struct WindowModule
{
    static constexpr char file[] = "vistrel-window.so";
    static constexpr char entry[] = "vistrelWindow";
    // Shows the main screen and runs its event loop; returns the loop's result.
    using Entry = int(int argc, char **argv);
};

extern "C" WindowModule::Entry vistrelWindow;
