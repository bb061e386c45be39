#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What the measures share: the rows of the table that scripts/bench
// assembles, the figures in their cells, and what they say of the machine.
namespace Bench {

// Prints one row of the table.
void row(const QStringList &cells);
// "12.3 ms", or "failed" for a negative time.
QString ms(double v);
QString mib(double kib, int decimals = 1);
QString times(double ratio);
// The median of per-round ratios a[i] / b[i], with the 25th and 75th
// percentiles: "0.12x (0.11-0.13)".
QString ratios(const QList<double> &a, const QList<double> &b);

// The primary screen's size, "1920x1080".
QString screenSize();
// The cores this process may run on.
int coreCount();
// Whether two PNG files hold the same pixels, as ImageMagick's compare sees
// them: Qt's reader would apply the gamma chunk that import writes.
bool samePixels(const QString &a, const QString &b);

} // namespace Bench
