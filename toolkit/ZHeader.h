#pragma once

// Window frame kinds of the handset toolkit. Every window of the program uses
// the application header; the value only selects the title bar's look.
namespace ZHeader {
enum HEADER_TYPE
{
    NONE = 0,
    FULL_TYPE = 1,
    MAINDISPLAY_HEADER = 2,
    TINY_TYPE = 3
};
}
