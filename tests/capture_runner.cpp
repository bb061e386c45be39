// Runs the capture worker in a process of its own, set up as the main screen
// and the start of a run would set it up:
//   capture_runner INTERVAL TIMES SAVEPATH AUX
//   capture_runner null        (no capture settings at all)
#include "CaptureSettings.h"
#include "ProcessServices.h"
#include "ProcessState.h"
#include "Run.h"
#include "ZApplication.h"

#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    ZApplication app(argc, argv);
    if (argc == 5) {
        param = new CaptureSettings{std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3])};
        aux = std::atoi(argv[4]);
    }
    val = storedCounter();
    snap();
}
