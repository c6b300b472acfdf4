// Text pasted from the clipboard reaches the database without control
// characters: a multi-line box keeps its line breaks and tabs, a one-line box
// keeps one line, every other control character is dropped, in the editor,
// the template manager and the vocabulary alike. A word that followed a
// dropped NUL is found by the report query.
#include "core/Mmain.h"
#include "dictionaries/FrmMBmanager.h"
#include "dictionaries/Frmck.h"
#include "editor/DataRecord.h"
#include "platform/combobox.h"
#include "platform/formstyler.h"
#include "platform/themedtextbox.h"
#include "query/Frmfind.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include "support/reports.h"
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QtTest>
#include <memory>

using namespace Mmain;
using namespace ReportTest;

namespace {
const QChar Nul(0);
const QChar Nel(0x85);
const QChar LineSeparator(0x2028);
const QChar ParagraphSeparator(0x2029);

// Pastes the text into the box as the user does: Ctrl+V with the text on
// the clipboard.
void paste(QWidget* box, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    QWidget* target = box;
    if (auto* c = qobject_cast<QComboBox*>(box); c && c->lineEdit()) target = c->lineEdit();
    QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
}

// Drops the text onto the box where its caret stands, as a text dragged from
// another program.
void drop(QWidget* box, const QString& text) {
    QMimeData data;
    data.setText(text);
    QWidget* target = box;
    QPoint at;
    if (auto* area = qobject_cast<QPlainTextEdit*>(box)) {
        target = area->viewport();
        at = area->cursorRect().center();
    } else if (auto* line = qobject_cast<QLineEdit*>(box)) {
        // The point whose caret position is the caret's.
        const int caret = line->cursorPosition();
        for (int x = 0; x < line->width() && at.isNull(); ++x)
            if (line->cursorPositionAt(QPoint(x, line->height() / 2)) == caret) at = QPoint(x, line->height() / 2);
    }
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
}

// A text's UTF-8 in hex, as SQLite's hex() gives a stored text: a NUL or
// a line break shows.
QString hexOf(const QString& text) { return QString::fromLatin1(text.toUtf8().toHex().toUpper()); }

// A saved new report: the editor's valid fields, then the text pasted into
// the box of that name (emptied first); returns its key.
qint64 saveReportWithPasted(const QString& box, const QString& text) {
    DataRecord& f = DataRecord::Get();
    FillValidReport(f);
    f.Savebj = "insert";
    f.UpdateId.clear();
    f.UpdateTable = false;
    QWidget* w = f.window()->findChild<QWidget*>(box);
    if (auto* a = qobject_cast<ThemedTextArea*>(w)) a->SetText("");
    else if (auto* c = qobject_cast<ComboBox*>(w)) c->SetText("");
    else if (auto* t = qobject_cast<ThemedTextBox*>(w)) t->SetText("");
    paste(w, text);
    f.ButtnSave_Click();
    return f.UpdateId.toLongLong();
}
}

class TestPastedText : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<MsgBoxCatcher> boxes;

private Q_SLOTS:
    void initTestCase() { OwnWindowScope(); }
    void init() {
        QVERIFY(StartEditorTest(folder, boxes));
        LoadThemePalette(1);
        UserRights.fill(true);
        FormStyler::Create();
    }
    void cleanup() {
        FrmMBmanager::Get().OpenStatus.clear();
        EndEditorTest(folder, boxes);
    }

    // Each pasted text in each kind of box, through the form's own save,
    // and the value the database then holds.
    void pastedTextIsStoredWithoutControlCharacters_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("stored");
        struct Box {
            const char* name;
            bool lines;
        };
        const Box kinds[] = {{"findings", true},
                             {"conclusion", true},
                             {"body part", false},
                             {"template findings", true},
                             {"vocabulary word", false}};
        struct Text {
            const char* name;
            QString pasted, lines, oneLine;
        };
        const Text texts[] = {
            {"NUL", QString("肺") + Nul + "纹理", "肺纹理", "肺纹理"},
            {"U+0001", "a\x01" "b", "ab", "ab"},
            {"U+001B", "a\x1b" "b", "ab", "ab"},
            {"U+007F", "a\x7f" "b", "ab", "ab"},
            {"tab", "a\tb", "a\tb", "a b"},
            {"CR LF", "a\r\nb", "a\nb", "a b"},
            {"U+2028", QString("a") + LineSeparator + "b", "a\nb", "a b"},
            {"U+2029", QString("a") + ParagraphSeparator + "b", "a\nb", "a b"},
            {"NEL", QString("a") + Nel + "b", "a\nb", "a b"},
            {"C1 controls", QString("a") + QChar(0x80) + QChar(0x9B) + QChar(0x9F) + "b", "ab", "ab"},
        };
        for (const Box& b : kinds)
            for (const Text& t : texts)
                QTest::addRow("%s, %s", b.name, t.name) << b.name << t.pasted << (b.lines ? t.lines : t.oneLine);
    }
    void pastedTextIsStoredWithoutControlCharacters() {
        QFETCH(QString, box);
        QFETCH(QString, pasted);
        QFETCH(QString, stored);
        QString hex;
        if (box == "template findings") {
            FrmMBmanager& f = FrmMBmanager::Get();
            f.OpenStatus.clear();
            f.Show();
            f.ClickNode("xu1");
            Click(f.ButtnNew());
            f.Combopart()->SetListIndex(2);
            f.Comboassort()->SetListIndex(1);
            f.Text3()->SetText("结论");
            paste(f.Text2(), pasted);
            Click(f.ButtnSave());
            hex = DbValue("select hex(checksymptom) from templet where mbid=(select max(mbid) from templet)");
        } else if (box == "vocabulary word") {
            Frmck& f = Frmck::Get();
            f.Show();
            Click(f.ButtnNew());
            paste(f.Text1(), pasted);
            Click(f.ButtnSave());
            hex = DbValue("select hex(name) from zymc where id=(select max(id) from zymc)");
        } else {
            const QString name = box == "findings" ? "Text15" : box == "conclusion" ? "Text16" : "Combopart";
            const QString column = box == "findings" ? "checksymptom" : box == "conclusion" ? "checkconclusion" : "part";
            const qint64 key = saveReportWithPasted(name, pasted);
            QVERIFY(key > 0);
            hex = DbValue("select hex(" + column + ") from reports where ctid=?", {key});
        }
        QCOMPARE(boxes->prompts(), QStringList());
        QCOMPARE(hex, hexOf(stored));
    }

    // The conclusion's words after a pasted NUL: the report query finds
    // them, since the NUL never reached the database.
    void aWordAfterADroppedNulIsFound() {
        const qint64 key = saveReportWithPasted("Text16", QString("右膝") + Nul + "骨折");
        QVERIFY(key > 0);
        CloseEditor();
        Frmfind& f = Frmfind::Get();
        f.Show();
        ProcessPending();
        f.DT1()->SetValue(QDate::currentDate());
        f.DT2()->SetValue(QDate::currentDate());
        f.Text5()->SetText("骨折");
        f.buttonYes_Click();
        QCOMPARE(boxes->prompts(), QStringList());
        QVERIFY(f.HasResult());
        QCOMPARE(GridColumn(f.MGrid(), 0), QStringList{"X2024001"});
    }

    // The three kinds of box, each reached the ways the user puts text in.
    void boxesKeepWhatTheUserPutsIn_data() {
        QTest::addColumn<QString>("kind");  // text box, combo box, text area
        QTest::addColumn<QString>("way");   // paste, insert (SetSelText, or a drop's insert), input method
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("after");  // into "ab" at 1
        QTest::addColumn<int>("changes");
        const QString ctl = QString("X") + Nul + "\x01\x1b\x7f" "Y";
        for (const char* way : {"paste", "insert", "input method"}) {
            QTest::addRow("text box, %s, control characters", way) << "text box" << way << ctl << "aXYb" << 1;
            QTest::addRow("text box, %s, tab and CR LF", way) << "text box" << way << "X\tY\r\nZ" << "aX Y Zb" << 1;
            QTest::addRow("combo box, %s, control characters", way) << "combo box" << way << ctl << "aXYb" << 1;
            QTest::addRow("combo box, %s, tab and CR LF", way) << "combo box" << way << "X\tY\r\nZ" << "aX Y Zb" << 1;
            QTest::addRow("combo box, %s, a NUL alone", way) << "combo box" << way << QString(Nul) << "ab" << 0;
            QTest::addRow("text area, %s, control characters", way) << "text area" << way << ctl << "aXYb" << 1;
            QTest::addRow("text area, %s, tab and CR LF", way) << "text area" << way << "X\tY\r\nZ" << "aX\tY\nZb" << 1;
        }
        // NEL and the line and paragraph separators are line breaks: a blank
        // in one line, a line feed in a text area. The C1 controls go as the
        // C0 ones do. Typed, each character is a key of its own: a separator
        // typed into one line is a line break at the end of what went in,
        // which is dropped, and Qt types no key whose character is a control
        // (NEL included).
        const QString breaks = QString("X") + LineSeparator + "Y" + ParagraphSeparator + "Z" + Nel + "W";
        const QString c1 = QString("X") + QChar(0x80) + QChar(0x9B) + QChar(0x9F) + "Y";
        const QString atEnd = QString("X") + LineSeparator;
        for (const char* way : {"paste", "drop", "insert", "input method"}) {
            for (const char* kind : {"text box", "combo box"}) {
                QTest::addRow("%s, %s, separators and NEL", kind, way) << kind << way << breaks << "aX Y Z Wb" << 1;
                QTest::addRow("%s, %s, C1 controls", kind, way) << kind << way << c1 << "aXYb" << 1;
                QTest::addRow("%s, %s, a separator at the end", kind, way) << kind << way << atEnd << "aXb" << 1;
                QTest::addRow("%s, %s, NEL alone", kind, way) << kind << way << QString(Nel) << "ab" << 0;
            }
            QTest::addRow("text area, %s, separators and NEL", way)
                << "text area" << way << breaks << "aX\nY\nZ\nWb" << 1;
            QTest::addRow("text area, %s, C1 controls", way) << "text area" << way << c1 << "aXYb" << 1;
        }
        const QString typed = QString("X") + LineSeparator + "Y" + ParagraphSeparator + "Z";
        QTest::addRow("text box, typed, separators") << "text box" << "typed" << typed << "aXYZb" << 3;
        QTest::addRow("combo box, typed, separators") << "combo box" << "typed" << typed << "aXYZb" << 3;
        QTest::addRow("text area, typed, separators") << "text area" << "typed" << typed << "aX\nY\nZb" << 5;
        for (const char* kind : {"text box", "combo box", "text area"})
            QTest::addRow("%s, typed, C1 controls", kind) << kind << "typed" << c1 << "aXYb" << 2;
    }
    void boxesKeepWhatTheUserPutsIn() {
        QFETCH(QString, kind);
        QFETCH(QString, way);
        QFETCH(QString, inserted);
        QFETCH(QString, after);
        QFETCH(int, changes);
        ThemedTextBox line;
        ComboBox combo;
        ThemedTextArea area;
        QWidget* box = kind == "text box" ? static_cast<QWidget*>(&line)
                       : kind == "combo box" ? static_cast<QWidget*>(&combo)
                                             : static_cast<QWidget*>(&area);
        QWidget* input = kind == "combo box" ? combo.lineEdit() : box;
        int changed = 0;
        std::function<QString()> text;
        if (kind == "text box") {
            line.SetText("ab");
            line.SetSelStart(1);
            line.OnChange = [&] { ++changed; };
            text = [&] { return line.Text(); };
        } else if (kind == "combo box") {
            combo.AddItem("ab");
            combo.SetListIndex(0);
            combo.SetSelStart(1);
            combo.OnChange = [&] { ++changed; };
            text = [&] { return combo.Text(); };
        } else {
            area.SetText("ab");
            area.SetSelStart(1);
            area.OnChange = [&] { ++changed; };
            text = [&] { return area.Text(); };
        }
        if (way == "paste") {
            paste(box, inserted);
        } else if (way == "drop") {
            drop(input, inserted);
        } else if (way == "typed") {
            for (QChar c : inserted) {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QApplication::sendEvent(input, &key);
            }
        } else if (way == "insert") {
            if (kind == "text box") line.SetSelText(inserted);
            else if (kind == "combo box") combo.lineEdit()->insert(inserted);
            else area.SetSelText(inserted);
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(inserted);
            QApplication::sendEvent(input, &commit);
        }
        QCOMPARE(text(), after);
        QCOMPARE(changed, changes);
        // A typed or pasted text is no pick, unless it changed nothing.
        if (kind == "combo box") QCOMPARE(combo.ListIndex(), changes ? -1 : 0);
    }
};

QTEST_MAIN(TestPastedText)
#include "tst_pasted_text.moc"
