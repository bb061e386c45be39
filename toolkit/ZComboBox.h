#pragma once

#include <QComboBox>

// A picker: one value of a list, changed with Up/Down or from a popup list.
class ZComboBox : public QComboBox
{
    Q_OBJECT
public:
    ZComboBox(QWidget *parent, const char *name = nullptr, bool readOnly = true);
    ~ZComboBox() override;

    void insertItem(const QString &text, int index = -1);
    // An index outside the items leaves the current item as it is.
    virtual void setCurrentItem(int index);
    int currentItem() const;
    // Vertical space the toolkit reserves around one picker row.
    virtual int getRowSpacing() const;

    // On a phone the list opens inside the window: the shell's bars lie over
    // the rest of the screen, and a row under them is out of a finger's reach.
    void showPopup() override;
};
