/*
 * Holds globals shared across the program, and helpers for its folder and UTF-8 text.
 */
#include "ProcessState.h"

#include <QCoreApplication>

const QStringConverter::Encoding gbk_codec = QStringConverter::Utf8;
QString ProgDir;
QStringList list;
CaptureSettings *param = nullptr;
int val = 0;
int aux = -1;
char *inifile = nullptr;

QString getProgramDir()
{
    ProgDir = QCoreApplication::arguments().value(0);
    const qsizetype slash = ProgDir.lastIndexOf(QLatin1Char('/'));
    // "/opt/x/app" becomes "/opt/x/"; without a slash, -1 + 1 removes everything from 0.
    ProgDir.remove(slash + 1, ProgDir.size());
    return ProgDir;
}

QString ChineseAndEnglish(const char *text)
{
    QStringDecoder decoder(gbk_codec);
    return decoder.decode(QByteArrayView(text));
}
