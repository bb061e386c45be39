#pragma once

#include "ZKbMainWidget.h"

#include <QThreadPool>

class ZComboBox;

// The program's only screen: three pickers under a heading, the options menu
// behind soft key 0 and the about box behind soft key 1.
class MyDialog : public ZKbMainWidget
{
    Q_OBJECT
public:
    MyDialog();
    ~MyDialog() override;

public slots:
    void set();
    void debug();
    void about();
    void loadLngFile(QString name);
    void getLngList();
    QString getLngFileName(QString language);
    void lngChoose();

private:
    void fixWidth(ZComboBox *picker);

    QString lngFile;
    ZComboBox *intervalBox = nullptr;
    ZComboBox *timesBox = nullptr;
    ZComboBox *savePathBox = nullptr;
    // The thirteen texts of the language pack, one per key.
    QString SMENU, QUIT, ABOUT, OPCIONES, PARAMETROS, INTERVALO, CANTIDAD, PATH, PHONE, SD,
        SEGUNDOS, CHOOSE, LANGUAJE;
    // Writes to the settings store, one after the other: a run that holds
    // its lock holds up this thread, never the screen. The last member, so
    // that the screen waits for them as it goes.
    QThreadPool storeWriter;
};
