// What both programs take from the desktop: pictures from the installed
// icon theme, and Qt's own dialogs and buttons in Chinese.
#include "platform/filedialog.h"
#include "platform/icons.h"
#include "platform/translation.h"
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QTreeView>
#include <QtTest>

class TestDesktop : public QObject {
    Q_OBJECT
    QTemporaryDir config;

    // The standard file dialog set up for a request over the folder and shown
    // with its detail list; the list's view.
    static QTreeView* showInDetail(QFileDialog& dlg, const QString& title, const QString& folder,
                                   const QString& filter) {
        FileDialog::Request request;
        request.Title = title;
        request.InitDir = folder;
        request.Filter = filter;
        FileDialog::Setup(dlg, request);
        dlg.setViewMode(QFileDialog::Detail);
        dlg.show();
        return dlg.findChild<QTreeView*>("treeView");
    }

private Q_SLOTS:
    // Qt's file dialog keeps its column widths in the user's settings and
    // brings them back: the tests start from settings of their own.
    void initTestCase() {
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }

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

    // The standard file dialog lists sizes, types and dates in Chinese,
    // whatever the system's locale (C.UTF-8 writes "Folder", "2 bytes" and
    // "13 Dec 2026").
    void fileDialogListsInChinese() {
        QVERIFY(Translation::InstallQtChinese());
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        QFile f(dir.filePath("a.bak"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("xy") == 2);
        f.close();
        QFileDialog dlg;
        QTreeView* view = showInDetail(dlg, "打开", dir.path(), "备份文件|*.BAK|所有文件|*.*");
        QVERIFY(view);
        QAbstractItemModel* m = view->model();
        auto rowOf = [&](const QString& name) {
            const QModelIndex root = view->rootIndex();
            for (int r = 0; r < m->rowCount(root); ++r)
                if (m->index(r, 0, root).data().toString() == name) return m->index(r, 0, root);
            return QModelIndex();
        };
        QTRY_VERIFY(rowOf("sub").isValid() && rowOf("a.bak").isValid());
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        const QModelIndex sub = rowOf("sub"), file = rowOf("a.bak");
        QCOMPARE(sub.siblingAtColumn(2).data().toString(), QString("文件夹"));
        QCOMPARE(file.siblingAtColumn(1).data().toString(), chinese.formattedDataSize(2));
        QVERIFY(file.siblingAtColumn(1).data().toString().contains("字节"));
        const QString date = file.siblingAtColumn(3).data().toString();
        QCOMPARE(date, chinese.toString(QFileInfo(f).lastModified(), QLocale::ShortFormat));
        QVERIFY2(!date.contains(QRegularExpression("[A-Za-z]")), qPrintable(date));
        // The name still comes through, and the filter still matches.
        QCOMPARE(file.data().toString(), QString("a.bak"));
    }

    // The size and date columns hold their Chinese texts whole at the
    // dialog's default size, where the English samples Qt sizes them for
    // cut them ("492…KiB", "2026/1… 11:10"); also where an earlier dialog
    // left narrower widths in the settings.
    void fileDialogColumnsFitTheirTexts_data() {
        QTest::addColumn<bool>("narrowBefore");
        QTest::newRow("first dialog") << false;
        QTest::newRow("narrow widths kept from before") << true;
    }
    void fileDialogColumnsFitTheirTexts() {
        QFETCH(bool, narrowBefore);
        QVERIFY(Translation::InstallQtChinese());
        QFile::remove(config.filePath("QtProject.conf"));
        if (narrowBefore) {
            QFileDialog before;
            FileDialog::ListInChinese(before);
            before.setViewMode(QFileDialog::Detail);
            auto* view = before.findChild<QTreeView*>("treeView");
            QVERIFY(view);
            view->header()->resizeSection(1, 30);
            view->header()->resizeSection(3, 30);
        }
        QTemporaryDir dir;
        QFile f(dir.filePath("data.BAK"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(503987, 'x')) == 503987);
        f.close();
        // The widest date of the year.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime(QDate(2026, 12, 28), QTime(23, 58)), QFileDevice::FileModificationTime));
        f.close();
        QFileDialog dlg;
        QTreeView* view = showInDetail(dlg, "备份数据库", dir.path(), "自定义数据库文件(*.BAK)|*.BAK");
        QVERIFY(view);
        QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 1);
        const QModelIndex file = view->model()->index(0, 0, view->rootIndex());
        QVERIFY(file.siblingAtColumn(1).data().toString().contains("KiB"));
        for (int column : {1, 3}) {
            const QString text = file.siblingAtColumn(column).data().toString();
            // The item's own width: the text with its margins.
            const int wanted = view->sizeHintForIndex(file.siblingAtColumn(column)).width();
            const int width = view->header()->sectionSize(column);
            QVERIFY2(width >= wanted && width > view->fontMetrics().horizontalAdvance(text),
                     qPrintable(QString("%1: %2 < %3").arg(text).arg(width).arg(wanted)));
            QVERIFY2(width >= view->header()->sectionSizeHint(column), qPrintable(text));
            // And in sight, without scrolling.
            QVERIFY(view->header()->sectionViewportPosition(column) >= 0);
            QVERIFY(view->header()->sectionViewportPosition(column) + wanted <= view->viewport()->width());
        }
    }
};

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
