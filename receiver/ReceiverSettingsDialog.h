#pragma once
#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

// The settings of the storage service ([input] of options.ini): AE title,
// port and receive folder, with a folder browser. What the user types, pastes
// or drops into a box keeps to one line, as in the workstation's boxes.
class ReceiverSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit ReceiverSettingsDialog(QWidget* parent = nullptr);

    QString AeTitle;
    int ListenPort = 0;
    QString ReceiveFolder;

    QLineEdit* Edit1000() const { return m_edit1000; }  // AE title
    QLineEdit* Edit1002() const { return m_edit1002; }  // port
    QLineEdit* Edit1004() const { return m_edit1004; }  // receive folder
    QPushButton* ButtonSave() const { return m_ok; }
    QPushButton* ButtonQuit() const { return m_cancel; }
    QPushButton* ButtonBrowse() const { return m_browse; }

    void OnInitDialog();
    // "保存": takes the boxes, writes [input] and closes; stays open when the
    // port is not a whole number or the file cannot be written.
    void OnOK();
    void OnBrowse();

    // The folder browser, for tests: given the initial folder, the chosen
    // folder; nullopt when cancelled, an empty text for an item that is no
    // file-system folder.
    using BrowseHandler = std::function<std::optional<QString>(const QString& initial)>;
    static void SetBrowseHandler(BrowseHandler handler);

protected:
    void accept() override { OnOK(); }

private:
    // Takes the boxes into the members, in the order folder, port, title.
    bool exchange();

    QLineEdit* m_edit1000 = nullptr;
    QLineEdit* m_edit1002 = nullptr;
    QLineEdit* m_edit1004 = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_browse = nullptr;
};

// Opens the folder browser on the initial folder (a final separator
// dropped). True when the user chose an item; *result then holds its folder,
// or stays as it was when the item has none. False when cancelled or no
// result is given.
bool BrowseFolder(QString* result, QString initial, bool extended);

// The settings texts shown when something goes wrong.
namespace ReceiverSettingsText {
inline const QString NotAnInteger = QStringLiteral("请输入一个整数。");
inline const QString WriteFailed = QStringLiteral("参数保存失败，请确认options.ini可以写入!");
inline const QString BrowseTitle = QStringLiteral("请选择DICOM文件接收目录");
}
