/*
 * Carries three values from options.ini into text boxes and back. The constructor builds the
 * controls and then calls OnInitDialog, which loads both the members and the boxes. Saving runs
 * through OnOK, where exchange moves the boxes into the members before they are written, so the
 * members can differ from the boxes until then. Browsing goes through BrowseFolder, which changes
 * ReceiveFolder directly and writes nothing to the file.
 */
#include "receiver/ReceiverSettingsDialog.h"
#include "platform/filedialog.h"
#include "platform/msgbox.h"
#include "platform/themedtextbox.h"
#include "receiver/IniFile.h"
#include "receiver/Resources.h"
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using ReceiverResources::Font10;

namespace {
// Shared by SetBrowseHandler and BrowseFolder. While it is empty, as it is at first, BrowseFolder
// shows the real folder dialog.
ReceiverSettingsDialog::BrowseHandler& browseHandler() {
    static ReceiverSettingsDialog::BrowseHandler h;
    return h;
}

QLineEdit* edit(QWidget* parent, const QRect& r) {
    auto* e = new QLineEdit(parent);
    e->setGeometry(r);
    e->setMaxLength(255);
    // A value is one line of options.ini: a line break pasted into a box
    // becomes a blank, as in the workstation's boxes, so that what the box
    // shows is what is saved.
    TextBoxInput::KeepToOneLine(e);
    return e;
}

// A whole number as the framework's data exchange takes it: blanks around,
// an optional sign, digits, within 32 bits.
bool wholeNumber(const QString& text, int* out) {
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    // Converting in 64 bits lets a number too large for int be refused instead of wrapped:
    // 2147483648 converts, then fails the range test. Empty text and 12a already leave ok false.
    // On false, *out is untouched.
    if (!ok || v < INT_MIN || v > INT_MAX) return false;
    *out = int(v);
    return true;
}
}

void ReceiverSettingsDialog::SetBrowseHandler(BrowseHandler handler) { browseHandler() = std::move(handler); }

ReceiverSettingsDialog::ReceiverSettingsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("参数设置"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont f(QStringLiteral("SimSun"));
    f.setPointSize(10);
    setFont(f);
    setFixedSize(Font10.X(135), Font10.Y(84));

    auto label = [this](const QString& text, const QRect& r) {
        auto* l = new QLabel(text, this);
        l->setTextFormat(Qt::PlainText);
        l->setGeometry(r);
    };
    label(QStringLiteral("AEtitle"), Font10.Rect(15, 9, 29, 9));
    label(QStringLiteral("Port"), Font10.Rect(27, 25, 17, 9));
    label(QStringLiteral("接收目录"), Font10.Rect(13, 41, 31, 9));
    m_edit1000 = edit(this, Font10.Rect(46, 7, 64, 12));
    m_edit1002 = edit(this, Font10.Rect(46, 23, 64, 12));
    m_edit1004 = edit(this, Font10.Rect(46, 39, 64, 13));
    m_browse = new QPushButton(QStringLiteral(".."), this);
    m_browse->setGeometry(Font10.Rect(111, 39, 13, 13));
    // Push buttons in a dialog are auto-default unless told otherwise, and would take Enter over
    // from the save button when focused.
    m_browse->setAutoDefault(false);
    m_ok = new QPushButton(QStringLiteral("保存"), this);
    m_ok->setGeometry(Font10.Rect(23, 60, 40, 14));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("退出"), this);
    m_cancel->setGeometry(Font10.Rect(71, 60, 40, 14));
    m_cancel->setAutoDefault(false);
    setTabOrder(m_edit1000, m_edit1002);
    setTabOrder(m_edit1002, m_edit1004);
    setTabOrder(m_edit1004, m_ok);
    setTabOrder(m_ok, m_cancel);
    setTabOrder(m_cancel, m_browse);

    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    // Comes last because it fills and focuses the boxes created above.
    OnInitDialog();
}

void ReceiverSettingsDialog::OnInitDialog() {
    IniFile ini;
    AeTitle = ini.ReadString("input", "AEtitle", IniFile::FileName);
    ListenPort = ini.ReadInt("input", "iport", IniFile::FileName);
    ReceiveFolder = ini.ReadString("input", "dir", IniFile::FileName);
    m_edit1000->setText(AeTitle);
    m_edit1002->setText(QString::number(ListenPort));
    m_edit1004->setText(ReceiveFolder);
    m_edit1000->setFocus();
}

bool ReceiverSettingsDialog::exchange() {
    // Taken before the port is checked, so after a refused port ReceiveFolder already holds the
    // typed folder, and browsing starts there, while ListenPort and AeTitle keep their old values.
    ReceiveFolder = m_edit1004->text();
    int port = 0;
    if (!wholeNumber(m_edit1002->text(), &port)) {
        MsgBox(ReceiverSettingsText::NotAnInteger, vb::vbOKOnly | vb::vbExclamation);
        m_edit1002->setFocus();
        m_edit1002->selectAll();
        return false;
    }
    ListenPort = port;
    AeTitle = m_edit1000->text();
    return true;
}

void ReceiverSettingsDialog::OnOK() {
    if (!exchange()) return;
    IniFile ini;
    // The first write that fails skips the ones after it.
    const bool written = ini.WriteString("input", "AEtitle", AeTitle, IniFile::FileName) &&
                         ini.WriteInt("iport", "input", IniFile::FileName, ListenPort) &&
                         ini.WriteString("input", "dir", ReceiveFolder, IniFile::FileName);
    if (!written) {
        MsgBox(ReceiverSettingsText::WriteFailed, vb::vbOKOnly | vb::vbExclamation);
        return;
    }
    // Not accept(), which is overridden to call OnOK and would lead straight back here.
    done(QDialog::Accepted);
}

void ReceiverSettingsDialog::OnBrowse() {
    // The folder last loaded or chosen, not what was typed into the box since.
    if (BrowseFolder(&ReceiveFolder, ReceiveFolder, false)) m_edit1004->setText(ReceiveFolder);
}

bool BrowseFolder(QString* result, QString initial, bool extended) {
    if (!result) return false;
    // Drops one separator: /data/rx/ becomes /data/rx, while a lone / keeps its only character.
    // initial is a copy, so the caller's folder is unchanged if the user cancels.
    if (initial.size() > 1 && (initial.endsWith('\\') || initial.endsWith('/'))) initial.chop(1);
    std::optional<QString> chosen;
    if (browseHandler()) {
        chosen = browseHandler()(initial);
    } else {
        QFileDialog dialog(nullptr, ReceiverSettingsText::BrowseTitle, initial);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        // Without extended, the dialog offers no creating, renaming or deleting of folders.
        dialog.setOption(QFileDialog::ReadOnly, !extended);
        FileDialog::ListInChinese(dialog);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().first();
    }
    if (!chosen) return false;
    // An empty choice still returns true with *result kept, so OnBrowse then puts the previous
    // ReceiveFolder back over anything typed in the box.
    if (!chosen->isEmpty()) *result = *chosen;
    return true;
}
