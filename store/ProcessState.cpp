#include "ProcessState.h"

#include "ProgramFolder.h"

const QStringConverter::Encoding gbk_codec = QStringConverter::Utf8;
QString ProgDir;
QStringList list;
CaptureSettings *param = nullptr;
int val = 0;
int aux = -1;
char *inifile = nullptr;

QString getProgramDir()
{
    ProgDir = programFolder();
    return ProgDir;
}

QString ChineseAndEnglish(const char *text)
{
    QStringDecoder decoder(gbk_codec);
    return decoder.decode(QByteArrayView(text));
}
