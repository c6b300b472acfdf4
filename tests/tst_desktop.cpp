// What both programs take from the desktop: pictures from the installed
// icon theme, and Qt's own dialogs and buttons in Chinese.
#include "platform/icons.h"
#include "platform/translation.h"
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

class TestDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The names the forms' tool bars and menus use are in the theme.
    void iconsFromTheTheme_data() {
        QTest::addColumn<QString>("name");
        for (const char* n : {"document-new", "document-open", "accessories-text-editor", "edit-delete", "edit-copy",
                              "document-print", "document-save", "document-save-as", "insert-text", "edit-clear",
                              "application-exit", "image-x-generic", "user-trash", "x-office-document",
                              "system-search", "x-office-spreadsheet", "network-receive", "help-about", "folder",
                              "go-previous", "go-next", "camera-photo"})
            QTest::newRow(n) << QString::fromLatin1(n);
    }
    void iconsFromTheTheme() {
        QFETCH(QString, name);
        QCOMPARE(Icons::ThemeName(), QString("Adwaita"));
        const QPixmap p = Icons::Pixmap(name, 24);
        QVERIFY2(!p.isNull(), qPrintable(name));
        QCOMPARE(p.size(), QSize(24, 24));
    }

    void unknownNameGivesAnEmptyPicture() {
        QVERIFY(Icons::Get("no-such-icon-anywhere").isNull());
        QVERIFY(Icons::Pixmap("no-such-icon-anywhere", 16).isNull());
    }

    void qtDialogsSpeakChinese() {
        QVERIFY(Translation::InstallQtChinese());
        QVERIFY(Translation::InstallQtChinese());  // once is enough
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QString("查找范围："));
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QString("取消"));
        // The folder browser as the receiver's settings open it.
        QFileDialog dlg(nullptr, QString(), QDir::tempPath());
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setFileMode(QFileDialog::Directory);
        QStringList texts;
        for (QLabel* l : dlg.findChildren<QLabel*>()) texts << l->text();
        QVERIFY2(texts.contains("查找范围："), qPrintable(texts.join('|')));
        QVERIFY2(!texts.contains("Look in:"), qPrintable(texts.join('|')));
    }
};

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
