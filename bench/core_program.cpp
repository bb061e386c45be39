// The yardstick for a program's own start: a Qt Core application that starts
// and ends at once, as a run from the command line needs at the least.
#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return 0;
}
