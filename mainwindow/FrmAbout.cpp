/*
 * Shows a small fixed-size dialog with the product name, the version and one button that unloads
 * it. The form is a single shared object; CreateControls builds its widgets and Form_Load then
 * themes them.
 */
#include "mainwindow/FrmAbout.h"
#include "core/FormChrome.h"

FrmAbout& FrmAbout::Get() {
    // Created at the first call and not deleted here, so the reference handed out stays usable
    // after the dialog is unloaded.
    static FrmAbout* f = new FrmAbout;
    return *f;
}

FrmAbout::FrmAbout() : Form("FrmAbout") { StartUpPosition = 1; }

void FrmAbout::CreateControls(FormWindow* w) {
    auto px = [](int twips) { return Twips::ToPx(twips); };
    w->setWindowTitle(QStringLiteral("关于本软件"));
    w->SetFixedDialog(px(4920), px(2760));

    m_Picdata = new PictureBox(w);
    m_Picdata->setObjectName("Picdata");
    m_Picdata->setGeometry(px(120), px(120), px(4680), px(1920));

    // The labels are children of the picture box, so their positions count from its corner: 120 +
    // 4440 + 120 twips fill its width of 4680.
    m_Label1 = new QLabel(QStringLiteral("Kelvora"), m_Picdata);
    m_Label1->setObjectName("Label1");
    QFont big = m_Label1->font();
    big.setPointSizeF(18);
    big.setBold(true);
    m_Label1->setFont(big);
    m_Label1->setAlignment(Qt::AlignCenter);
    m_Label1->setGeometry(px(120), px(360), px(4440), px(600));

    m_Label2 = new QLabel(QStringLiteral("版  本： V4.0"), m_Picdata);
    m_Label2->setObjectName("Label2");
    m_Label2->setAlignment(Qt::AlignCenter);
    m_Label2->setGeometry(px(120), px(1140), px(4440), px(330));

    m_ButtnSave = new ThemedButton(w);
    m_ButtnSave->setObjectName("ButtnSave");
    m_ButtnSave->SetCaption(QStringLiteral("关 闭"));
    m_ButtnSave->setGeometry(px(3600), px(2220), px(1200), px(405));
    connect(m_ButtnSave.data(), &QAbstractButton::clicked, this, [this] { ButtnSave_Click(); });
}

void FrmAbout::Form_Load() { ApplyTheme(); }

void FrmAbout::ApplyTheme() { FormChrome::ApplyDialogTheme(window(), Picdata(), {ButtnSave()}); }

void FrmAbout::ButtnSave_Click() { Unload(); }
