/*
 * Edits the hospital name, the machine name and one option in a dialog of which there is a single
 * instance. CreateControls builds the window, and Form_Load then colours and fills it, so it needs
 * the controls to exist. Saving checks both names, writes the settings file and closes only when
 * every write has succeeded. The hospital name also lives in Mmain::HospitalName, which is changed
 * only after the file has taken the new one.
 */
#include "core/FrmJCpz.h"
#include "core/FormChrome.h"
#include "core/Mmain.h"
#include "core/Modini.h"
#include "platform/msgbox.h"
#include "platform/picturebox.h"
#include "platform/themedbutton.h"
#include "platform/themedtextbox.h"

FrmJCpz& FrmJCpz::Get() {
    // The static holds only a pointer, so the form is not destroyed with the other statics at
    // exit.
    static FrmJCpz* f = new FrmJCpz;
    return *f;
}

FrmJCpz::FrmJCpz() : Form("FrmJCpz") { StartUpPosition = 1; }

void FrmJCpz::CreateControls(FormWindow* w) {
    // Positions are in twips, 1440 to the inch, and are converted one by one. The panel's 5280
    // with 120 on either side makes the form's 5520.
    auto px = [](int twips) { return Twips::ToPx(twips); };
    w->setWindowTitle(QStringLiteral("系统设置"));
    w->SetFixedDialog(px(5520), px(3000));

    // The window owns the panel and the buttons, and the panel owns its labels and fields, so
    // deleting the window deletes them all.
    m_Picdata = new PictureBox(w);
    m_Picdata->setObjectName("Picdata");
    m_Picdata->setGeometry(px(120), px(120), px(5280), px(2160));

    m_Label1 = new QLabel(QStringLiteral("医院名称："), m_Picdata);
    m_Label1->setObjectName("Label1");
    m_Label1->setGeometry(px(360), px(405), px(1050), px(270));
    m_Text1 = new ThemedTextBox(m_Picdata);
    m_Text1->setObjectName("Text1");
    m_Text1->setGeometry(px(1440), px(360), px(3480), px(330));

    m_Label2 = new QLabel(QStringLiteral("机器名称："), m_Picdata);
    m_Label2->setObjectName("Label2");
    m_Label2->setGeometry(px(360), px(945), px(1050), px(270));
    m_Text2 = new ThemedTextBox(m_Picdata);
    m_Text2->setObjectName("Text2");
    m_Text2->setGeometry(px(1440), px(900), px(3480), px(330));

    m_Checkkz = new QCheckBox(QStringLiteral("编辑报告框适应窗口大小"), m_Picdata);
    m_Checkkz->setObjectName("Checkkz");
    m_Checkkz->setGeometry(px(1440), px(1470), px(3480), px(300));

    m_ButtnSave = new ThemedButton(w);
    m_ButtnSave->setObjectName("ButtnSave");
    m_ButtnSave->SetCaption(QStringLiteral("保 存"));
    m_ButtnSave->setGeometry(px(2640), px(2460), px(1200), px(405));
    connect(m_ButtnSave.data(), &QAbstractButton::clicked, this, [this] { ButtnSave_Click(); });

    m_ButtnQuit = new ThemedButton(w);
    m_ButtnQuit->setObjectName("ButtnQuit");
    m_ButtnQuit->SetCaption(QStringLiteral("退 出"));
    m_ButtnQuit->setGeometry(px(4080), px(2460), px(1200), px(405));
    connect(m_ButtnQuit.data(), &QAbstractButton::clicked, this, [this] { ButtnQuit_Click(); });

    // Each call puts its second widget right after its first, so the chain has to be built from
    // front to back.
    QWidget::setTabOrder(m_Text1, m_Text2);
    QWidget::setTabOrder(m_Text2, m_Checkkz);
    QWidget::setTabOrder(m_Checkkz, m_ButtnSave);
    QWidget::setTabOrder(m_ButtnSave, m_ButtnQuit);
    m_Text1->setFocus();
}

void FrmJCpz::Form_Load() {
    ApplyTheme();
    LoadSystemSettings();
}

void FrmJCpz::ApplyTheme() { FormChrome::ApplyDialogTheme(window(), m_Picdata, {m_ButtnSave, m_ButtnQuit}); }

void FrmJCpz::LoadSystemSettings() {
    // The name comes from memory, the other two settings from the file, so changes made to those
    // in the file show at the next load.
    Text1()->SetText(Mmain::HospitalName);
    Text2()->SetText(Modini::ReadIni("system", "machine", "", Modini::IniPath()));
    // A fresh settings file may lack kz, or hold something else: only "1"
    // ticks the box.
    Checkkz()->setChecked(Mmain::WholeNumber(Modini::ReadIni("system", "kz", "", Modini::IniPath()), 0) == 1);
}

void FrmJCpz::ButtnSave_Click() {
    // Both names are checked before the first write, so a refused save leaves the file as it was.
    if (Text1()->Text().isEmpty()) {
        MsgBox(QStringLiteral("医院名称不能为空"), vb::vbCritical, QStringLiteral("错误"));
        return;
    }
    if (Text2()->Text().isEmpty()) {
        MsgBox(QStringLiteral("机器名称不能为空"), vb::vbCritical, QStringLiteral("错误"));
        return;
    }
    const QString file = Modini::IniPath();
    const QString hname = Text1()->Text();
    // A setting that could not be stored is reported and the dialog stays
    // open, rather than closing as if it had been saved.
    const bool hnameStored = Modini::WriteIni("system", "hname", hname, file);
    // The && stops at the first failure: if the machine name cannot be written, kz is not tried,
    // but the hospital name is already in the file and stays there.
    const bool stored = hnameStored && Modini::WriteIni("system", "machine", Text2()->Text(), file) &&
                        Modini::WriteIni("system", "kz", Checkkz()->isChecked() ? "1" : "0", file);
    // Tied to its own write and not to the whole save, so that memory and file agree even when a
    // later setting fails.
    if (hnameStored) Mmain::HospitalName = hname;
    if (!stored) {
        MsgBox(QStringLiteral("系统设置未能保存，无法写入设置文件：") + "\r\n" + file, vb::vbCritical,
               QStringLiteral("错误"));
        return;
    }
    Unload();
}

// Leaves without writing; what was typed is dropped.
void FrmJCpz::ButtnQuit_Click() { Unload(); }
