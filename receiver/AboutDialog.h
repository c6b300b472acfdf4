#pragma once
#include <QDialog>

// The receiver's about box: icon, name and version, and OK.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};
