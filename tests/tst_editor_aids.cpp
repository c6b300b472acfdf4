// The report editor's writing aids: vocabulary suggestions while typing,
// insertion of a suggestion, a symbol or a common description at the caret,
// the assist tabs, the common-description grid with its in-place editing and
// categories, the template buttons' checks, and the patient fields' aids
// (look-up by name, the department's doctors, the body-part multi-pick).
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "dictionaries/FrmMBmanager.h"
#include "editor/DataRecord.h"
#include "editor/Frmcfsj.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include "support/reports.h"
#include <QDir>
#include <QtTest>
#include <memory>

using namespace Mmain;
using ReportTest::CloseEditor;
using ReportTest::EditorAtStart;
using ModADOconnect::ExecuteSql;
using ModADOconnect::OpenQuery;

namespace {
// The vocabulary of these tests, in id order, after the delivered symbol
// rows.
const QList<QPair<QString, QString>> Vocabulary{
    {"肺纹理", "胸部"},  {"增多", "肺"},      {"心影增大", "胸部 心脏"}, {"建议复查", "结论"},
    {"50%浓度", "剂量"}, {"a_b", "其他"},     {"it's", "其他"},          {"C:\\片", "其他"},
    {"ab", "其他 建议"},  {"\U00020000字", "其他"},
};

void useVocabulary() {
    QCOMPARE(ExecuteSql("delete from zymc where fl<>'V'").ErrorNumber(), 0);
    for (const auto& [name, fl] : Vocabulary)
        QCOMPARE(ExecuteSql("insert into zymc (name, fl) values (?, ?)", {name, fl}).ErrorNumber(), 0);
}

// Types text at the caret as the user does: the box's change handler sees
// the caret after it.
void type(QWidget* box, const QString& text) {
    box->setFocus();
    if (auto* line = qobject_cast<ThemedTextBox*>(box))
        line->SetSelText(text);
    else if (auto* area = qobject_cast<ThemedTextArea*>(box))
        area->SetSelText(text);
    else if (auto* combo = qobject_cast<ComboBox*>(box))
        combo->lineEdit()->insert(text);
}

QString textOf(QWidget* box) {
    if (auto* line = qobject_cast<ThemedTextBox*>(box)) return line->Text();
    return qobject_cast<ThemedTextArea*>(box)->Text();
}
void setTextOf(QWidget* box, const QString& text) {
    if (auto* line = qobject_cast<ThemedTextBox*>(box)) return line->SetText(text);
    qobject_cast<ThemedTextArea*>(box)->SetText(text);
}
int caretOf(QWidget* box) {
    if (auto* line = qobject_cast<ThemedTextBox*>(box)) return line->SelStart();
    return qobject_cast<ThemedTextArea*>(box)->SelStart();
}
void select(QWidget* box, int start, int length) {
    if (auto* line = qobject_cast<ThemedTextBox*>(box)) {
        line->SetSelStart(start);
        line->SetSelLength(length);
    } else {
        auto* area = qobject_cast<ThemedTextArea*>(box);
        area->SetSelStart(start);
        area->SetSelLength(length);
    }
}

QStringList suggestions(DataRecord& f) {
    QStringList l;
    for (int i = 0; i < f.SuggestionLabelCount; ++i)
        if (!f.Labelzych(i)->Caption().isEmpty()) l << f.Labelzych(i)->Caption();
    return l;
}

QString ini(const QString& key) { return Modini::ReadIni("system", key, "", Modini::IniPath()); }
QString cyms(int flid, int row, int col) {
    const QueryResult r =
        OpenQuery("select txtms from cyms where flid=? and row=? and col=?", {flid, row, col});
    return r.ErrorNumber() == 0 ? r.Data()->Text(0) : QString("<%1>").arg(r.ErrorNumber());
}
}

class TestEditorAids : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<MsgBoxCatcher> boxes;

    DataRecord& editor() { return DataRecord::Get(); }
    // The editor shown in a state that takes typing, on the findings page.
    DataRecord& editing() {
        DataRecord& f = editor();
        f.SetEditFieldsEnabled(true);
        f.Show();
        return f;
    }
    QWidget* box(DataRecord& f, const QString& name) { return f.window()->findChild<QWidget*>(name); }
    // Presses Enter on the description grid at a cell.
    void enterOnCell(DataRecord& f, int row, int col) {
        f.Gridms()->SetRow(row);
        f.Gridms()->SetCol(col);
        f.Gridms()->setFocus();
        QTest::keyClick(f.Gridms(), Qt::Key_Return);
    }

private Q_SLOTS:
    void init() {
        QVERIFY(StartFormTest(folder, boxes));
        DataRecord& f = EditorAtStart();
        f.LastFindingsBox.clear();
        f.SuggestionInserted = false;
        FrmMBmanager::Get().OpenStatus.clear();
    }
    void cleanup() {
        CloseEditor();
        EndFormTest(folder, boxes);
        Forms::SetScreenSize({});
    }

    // ------------------------------------------------------------ suggestions

    // Each character typed lists, in id order, the terms whose name or
    // category holds it; the wildcards and the quote stand for themselves.
    void suggestionsForTheTypedCharacter_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("findings") << "Text15" << "肺" << QStringList{"肺纹理", "增多"};
        QTest::newRow("by category") << "Text16" << "部" << QStringList{"肺纹理", "心影增大"};
        QTest::newRow("the last of two") << "Text15" << "肺心" << QStringList{"心影增大"};
        QTest::newRow("examination name") << "Text14" << "心" << QStringList{"心影增大"};
        QTest::newRow("percent") << "Text15" << "%" << QStringList{"50%浓度"};
        QTest::newRow("underscore") << "Text15" << "_" << QStringList{"a_b"};
        QTest::newRow("quote") << "Text16" << "'" << QStringList{"it's"};
        QTest::newRow("backslash") << "Text15" << "\\" << QStringList{"C:\\片"};
        QTest::newRow("either case") << "Text15" << "B" << QStringList{"a_b", "ab"};
        QTest::newRow("lower case") << "Text15" << "a" << QStringList{"a_b", "ab"};
        QTest::newRow("digit") << "Text15" << "5" << QStringList{"50%浓度"};
        QTest::newRow("blank in the examination name") << "Text14" << " " << QStringList{"建议复查", "ab"};
        QTest::newRow("blank in the findings") << "Text15" << " " << QStringList{"心影增大", "ab"};
        QTest::newRow("blank after text in the name") << "Text14" << "心 " << QStringList{"心影增大", "ab"};
        QTest::newRow("outside the basic plane") << "Text15" << "\U00020000" << QStringList{"\U00020000字"};
        QTest::newRow("nowhere") << "Text15" << "龘" << QStringList{};
    }
    void suggestionsForTheTypedCharacter() {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QStringList, listed);
        useVocabulary();
        DataRecord& f = editing();
        // Something shown before, which the refresh replaces.
        type(f.Text16(), "心");
        QCOMPARE(suggestions(f), QStringList{"心影增大"});
        type(this->box(f, box), typed);
        QCOMPARE(suggestions(f), listed);
        QCOMPARE(f.Piczymc()->height() == 0, listed.isEmpty());
        QCOMPARE(f.Piczymc()->y(), 0);
        QVERIFY(!f.SuggestionInserted);
        QVERIFY(boxes->records().isEmpty());
    }

    // Only typing refreshes: a write of the program (caret at 0) and a box
    // that is not editable leave the list; emptying a box hides it but keeps
    // its captions.
    void onlyTypingRefreshes() {
        useVocabulary();
        DataRecord& f = editing();
        type(f.Text15(), "肺");
        const int height = f.Piczymc()->height();
        QVERIFY(height > 0);
        f.SuggestionInserted = true;
        f.Text15()->SetText("心");
        f.Text14()->SetText("部");
        QCOMPARE(suggestions(f), (QStringList{"肺纹理", "增多"}));
        QVERIFY(f.SuggestionInserted);
        f.Text16()->setEnabled(false);
        f.Text16()->SetSelText("心");
        QCOMPARE(suggestions(f), (QStringList{"肺纹理", "增多"}));
        // Emptied, even while not editable.
        f.Text16()->SetText("");
        QCOMPARE(f.Piczymc()->height(), 0);
        QCOMPARE(suggestions(f), (QStringList{"肺纹理", "增多"}));
        // Deleting part of a text refreshes with the character now before
        // the caret.
        f.Text15()->SetText("心肺");
        f.Text15()->setFocus();
        f.Text15()->SetSelStart(2);
        QTest::keyClick(f.Text15(), Qt::Key_Backspace);
        QCOMPARE(f.Text15()->Text(), QString("心"));
        QCOMPARE(suggestions(f), QStringList{"心影增大"});
        QCOMPARE(f.Piczymc()->height() > 0, true);
    }

    // Labels come in blocks of 50, are never removed, and one character
    // lists at most a thousand terms.
    void labelsGrowInBlocks_data() {
        QTest::addColumn<QList<int>>("matches");  // terms of each of the searches, in turn
        QTest::addColumn<QList<int>>("labels");   // labels after each
        QTest::newRow("50") << QList<int>{50} << QList<int>{50};
        QTest::newRow("51, then 10") << QList<int>{51, 10} << QList<int>{100, 100};
        QTest::newRow("120") << QList<int>{120} << QList<int>{150};
        QTest::newRow("capped") << QList<int>{1200, 3} << QList<int>{1000, 1000};
    }
    void labelsGrowInBlocks() {
        QFETCH(QList<int>, matches);
        QFETCH(QList<int>, labels);
        const QString marks = "甲乙丙丁";
        for (int k = 0; k < matches.size(); ++k)
            QCOMPARE(ExecuteSql(QString("with recursive n(i) as (select 1 union all select i+1 from n where i<%1) "
                                        "insert into zymc (name, fl) select '%2' || i, '' from n")
                                    .arg(matches[k])
                                    .arg(marks[k]))
                         .ErrorNumber(),
                     0);
        DataRecord& f = editing();
        for (int k = 0; k < matches.size(); ++k) {
            f.Text15()->SetText("");
            type(f.Text15(), marks.mid(k, 1));
            QCOMPARE(f.SuggestionLabelCount, labels[k]);
            QCOMPARE(f.Labelzych.Count(), labels[k]);
            const int shown = std::min(matches[k], DataRecord::SuggestionLimit);
            QCOMPARE(suggestions(f).size(), shown);
            QCOMPARE(f.Labelzych(0)->Caption(), marks.mid(k, 1) + "1");
            QCOMPARE(f.Labelzych(shown - 1)->Caption(), marks.mid(k, 1) + QString::number(shown));
            QVERIFY(!f.Labelzych(0)->isHidden());
        }
    }

    // The labels flow in reading order, 120 twips (8 pixels) apart, on
    // lines 30 twips apart; a term wider than the panel stands alone.
    void flow() {
        const QString wide(60, QChar(0x80BA));  // 60 x 肺
        const QStringList terms{"肺一", "肺二二", wide, "肺三", "肺四四四"};
        QCOMPARE(ExecuteSql("delete from zymc where fl<>'V'").ErrorNumber(), 0);
        for (const QString& t : terms)
            QCOMPARE(ExecuteSql("insert into zymc (name, fl) values (?, '')", {t}).ErrorNumber(), 0);
        DataRecord& f = editing();
        type(f.Text15(), "肺");
        QCOMPARE(suggestions(f), terms);
        const int W = f.Piczymc()->width();
        QVERIFY(f.Labelzych(2)->width() > W);
        const int line = f.Labelzych(0)->height() + 2;
        QCOMPARE(f.Labelzych(0)->pos(), QPoint(0, 2));
        QCOMPARE(f.Labelzych(1)->pos(), QPoint(f.Labelzych(0)->width() + 8, 2));
        // The wide term on a line of its own, the next one below it.
        QCOMPARE(f.Labelzych(2)->pos(), QPoint(0, 2 + line));
        QCOMPARE(f.Labelzych(3)->pos(), QPoint(0, 2 + 2 * line));
        QCOMPARE(f.Labelzych(4)->pos(), QPoint(f.Labelzych(3)->width() + 8, 2 + 2 * line));
        // The panel reaches one text height below the last line's top.
        QCOMPARE(f.Piczymc()->height(), 2 + 2 * line + f.Piczymc()->TextHeight("#"));
    }

    // A list taller than its viewport shows the scroll buttons, which move
    // it by 250 twips; up stops at the top, down once it moved out whole.
    void scrolling() {
        QCOMPARE(ExecuteSql("delete from zymc where fl<>'V'").ErrorNumber(), 0);
        QCOMPARE(ExecuteSql("with recursive n(i) as (select 1 union all select i+1 from n where i<300) "
                            "insert into zymc (name, fl) select '肺部纹理' || i, '' from n")
                     .ErrorNumber(),
                 0);
        DataRecord& f = editing();
        QVERIFY(f.butnCKup()->isHidden());
        type(f.Text15(), "肺");
        QVERIFY(!f.butnCKup()->isHidden());
        QVERIFY(!f.butnCKdown()->isHidden());
        f.butnCKup_Click();
        QCOMPARE(f.Piczymc()->y(), 0);
        f.butnCKdown_Click();
        QCOMPARE(f.Piczymc()->y(), Twips::ToPx(-250));
        f.butnCKdown_Click();
        QCOMPARE(f.Piczymc()->y(), Twips::ToPx(-500));
        f.butnCKup_Click();
        QCOMPARE(f.Piczymc()->y(), Twips::ToPx(-250));
        const int heightTwips = Twips::FromPx(f.Piczymc()->height());
        // The labels that scroll into the viewport show, those that leave it
        // do not.
        auto inView = [&f](int i) {
            const int y = f.Labelzych(i)->y() + f.Piczymc()->y();
            return y + f.Labelzych(i)->height() > 0 && y < f.Picmc()->height();
        };
        for (int k = 0; k < 8; ++k) f.butnCKdown_Click();
        QVERIFY(!inView(0));
        for (int i = 0; i < 300; ++i) QCOMPARE(!f.Labelzych(i)->isHidden(), inView(i));
        int seen = 0;
        for (int i = 0; i < 300; ++i) seen += inView(i) ? 1 : 0;
        QVERIFY(seen > 10);
        for (int i = 0; i < 1000; ++i) f.butnCKdown_Click();
        const int steps = (heightTwips + 249) / 250;
        QCOMPARE(f.Piczymc()->y(), Twips::ToPx(-250 * steps));
        // A refresh shows the list from its first line; a short list hides
        // the buttons again.
        f.Text15()->SetText("");
        type(f.Text15(), "肺");
        QCOMPARE(f.Piczymc()->y(), 0);
        f.Text15()->SetText("");
        type(f.Text15(), "纹");
        QCOMPARE(suggestions(f).size(), 300);
        QCOMPARE(ExecuteSql("delete from zymc where name like '肺部纹理%' and id % 100 <> 0").ErrorNumber(), 0);
        f.Text15()->SetText("");
        type(f.Text15(), "纹");
        QVERIFY(f.butnCKup()->isHidden());
        QVERIFY(f.butnCKdown()->isHidden());
    }

    // ------------------------------------------------------------- insertion

    // A click on a suggestion: right after the typing it replaces the
    // character that called it up (and a selection); after an insertion it
    // goes in at the caret; at caret 0 in front of the whole text.
    void suggestionInsertion_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("clicks");  // label indexes; -1 selects from selStart, selLength
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selLength");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("caretAfter");
        // 肺 lists 肺纹理 (label 0) and 增多 (label 1).
        QTest::newRow("fifth character, then another word")
            << "Text15" << "ABCD" << 4 << "肺" << QList<int>{0, 1} << 0 << 0 << "ABCD肺纹理增多" << 9;
        QTest::newRow("in the middle") << "Text16" << "ABCDEF" << 2 << "肺" << QList<int>{0} << 0 << 0
                                       << "AB肺纹理CDEF" << 5;
        QTest::newRow("examination name") << "Text14" << "AB" << 2 << "肺" << QList<int>{1} << 0 << 0 << "AB增多"
                                          << 4;
        QTest::newRow("selection after typing") << "Text15" << "ABCDEF" << 6 << "肺" << QList<int>{-1, 1} << 2 << 2
                                                << "A增多EF肺" << 3;
        QTest::newRow("selection after an insertion") << "Text15" << "" << 0 << "肺" << QList<int>{0, -1, 1} << 1
                                                      << 2 << "肺增多" << 3;
        QTest::newRow("caret 0, all selected") << "Text16" << "AB" << 2 << "肺" << QList<int>{-1, 0} << 0 << 3
                                               << "肺纹理AB肺" << 3;
        QTest::newRow("outside the basic plane") << "Text16" << "A" << 1 << "\U00020000" << QList<int>{0} << 0 << 0
                                                 << "A\U00020000字" << 4;
        QTest::newRow("quote into the text") << "Text15" << "x" << 1 << "'" << QList<int>{0} << 0 << 0 << "xit's"
                                             << 5;
    }
    void suggestionInsertion() {
        QFETCH(QString, box);
        QFETCH(QString, before);
        QFETCH(int, caret);
        QFETCH(QString, typed);
        QFETCH(QList<int>, clicks);
        QFETCH(int, selStart);
        QFETCH(int, selLength);
        QFETCH(QString, after);
        QFETCH(int, caretAfter);
        useVocabulary();
        DataRecord& f = editing();
        QWidget* b = this->box(f, box);
        setTextOf(b, before);
        b->setFocus();
        QTRY_COMPARE(f.LastFindingsBox, box);
        select(b, caret, 0);
        type(b, typed);
        const QStringList listed = suggestions(f);
        // The focus elsewhere: the click takes it back to the box.
        f.Text1()->setFocus();
        for (int k : clicks) {
            if (k < 0) {
                select(b, selStart, selLength);
                continue;
            }
            QTest::mouseClick(f.Labelzych(k), Qt::LeftButton);
            QVERIFY(f.SuggestionInserted);
        }
        QCOMPARE(textOf(b), after);
        QCOMPARE(caretOf(b), caretAfter);
        QCOMPARE(f.window()->focusWidget(), b);
        // The writes left the list as it was.
        QCOMPARE(suggestions(f), listed);
    }

    // With no findings box focused yet, or the box no longer editable, a
    // click inserts nothing.
    void suggestionClickWithoutATarget() {
        useVocabulary();
        DataRecord& f = editing();
        f.Text15()->SetText("肺");
        f.Text15()->setFocus();
        f.Text15()->SetSelStart(1);
        f.RefreshSuggestions(f.Text15());
        f.LastFindingsBox.clear();
        f.Labelzych_Click(0);
        QCOMPARE(f.Text15()->Text(), QString("肺"));
        QVERIFY(f.SuggestionInserted);
        f.SuggestionInserted = false;
        f.LastFindingsBox = "Text15";
        f.SetEditFieldsEnabled(false);
        f.Labelzych_Click(0);
        QCOMPARE(f.Text15()->Text(), QString("肺"));
        QVERIFY(!f.SuggestionInserted);
    }

    // A symbol button or a double-clicked description goes in at the caret
    // of the last findings box, replacing the selection; at caret 0 in
    // front of the whole text.
    void insertionAtTheCaret_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("selStart");
        QTest::addColumn<int>("selLength");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("caretAfter");
        QTest::newRow("symbol, two selected") << "symbol" << "Text15" << 3 << 2 << "ABC±F" << 4;
        QTest::newRow("symbol, at the end") << "symbol" << "Text14" << 6 << 0 << "ABCDEF±" << 7;
        QTest::newRow("symbol, caret 0, all selected") << "symbol" << "Text16" << 0 << 6 << "±ABCDEF" << 1;
        QTest::newRow("description, two selected") << "cell" << "Text16" << 3 << 2 << "ABC骨质'疏松F" << 8;
        QTest::newRow("description, caret 0") << "cell" << "Text15" << 0 << 0 << "骨质'疏松ABCDEF" << 5;
        QTest::newRow("no box focused") << "symbol" << "" << 3 << 0 << "ABCDEF" << 3;
    }
    void insertionAtTheCaret() {
        QFETCH(QString, source);
        QFETCH(QString, box);
        QFETCH(int, selStart);
        QFETCH(int, selLength);
        QFETCH(QString, after);
        QFETCH(int, caretAfter);
        DataRecord& f = editing();
        QWidget* b = this->box(f, box.isEmpty() ? "Text15" : box);
        setTextOf(b, "ABCDEF");
        if (!box.isEmpty()) f.LastFindingsBox = box;
        select(b, selStart, selLength);
        f.SuggestionInserted = false;
        if (source == "symbol") {
            QCOMPARE(f.btnTS(1)->Caption(), QString("±"));
            f.btnFH_Click();
            QTest::mouseClick(f.btnTS(1), Qt::LeftButton);
        } else {
            f.btnMS_Click();
            f.Gridms()->SetTextMatrix(1, 2, "骨质'疏松");
            const QRect cell = f.Gridms()->CellRect(1, 2);
            QVERIFY(!cell.isEmpty());
            QTest::mouseDClick(f.Gridms()->viewport(), Qt::LeftButton, {}, cell.center());
            QCOMPARE(f.Gridms()->Row(), 1);
        }
        QCOMPARE(textOf(b), after);
        QCOMPARE(caretOf(b), caretAfter);
        QVERIFY(!f.SuggestionInserted);
    }

    // Nothing goes in while the report is not editable; a symbol leaves an
    // edit of a description open, a double-click on the grid ends it.
    void insertionWhileNotEditable() {
        DataRecord& f = editor();
        f.Show();
        f.LastFindingsBox = "Text15";
        f.Text15()->SetText("AB");
        f.btnTS_Click(0);
        f.btnMS_Click();
        f.DescriptionCategory = 1;
        f.Gridms_DblClick();
        QCOMPARE(f.Text15()->Text(), QString("AB"));
        enterOnCell(f, 0, 0);
        QVERIFY(!f.Textedit()->isHidden());
        f.btnTS_Click(0);
        QVERIFY(!f.Textedit()->isHidden());
        f.Gridms_DblClick();
        QVERIFY(f.Textedit()->isHidden());
    }

    // ------------------------------------------------------------ assist tabs

    void tabs_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<bool>("endsEdit");
        QTest::newRow("vocabulary") << 0 << "Piczymc" << true;
        QTest::newRow("symbols") << 1 << "Picts" << true;
        QTest::newRow("descriptions") << 2 << "Picms" << false;
    }
    void tabs() {
        QFETCH(int, tab);
        QFETCH(QString, panel);
        QFETCH(bool, endsEdit);
        DataRecord& f = editing();
        f.DescriptionCategory = 1;
        f.btnMS_Click();
        enterOnCell(f, 1, 1);
        QVERIFY(!f.Textedit()->isHidden());
        ThemedButton* buttons[3] = {f.btnCK(), f.btnFH(), f.btnMS()};
        buttons[tab]->click();
        QCOMPARE(f.AssistTab, tab);
        for (PictureBox* p : {f.Piczymc(), f.Picts(), f.Picms()}) QCOMPARE(!p->isHidden(), p->objectName() == panel);
        QCOMPARE(f.Textedit()->isHidden(), endsEdit);
        const int32_t g = ThemePalette[GradientColor1];
        for (int i = 0; i < 3; ++i) {
            const bool shown = i == tab;
            QCOMPARE(buttons[i]->BackColor2, ColorAdd(g, shown ? 30 : 80));
            QCOMPARE(buttons[i]->DownBackColor2, ColorAdd(g, shown ? 30 : 80));
            QCOMPARE(buttons[i]->BackColor1, ColorAdd(g, shown ? 10 : 40));
            QCOMPARE(buttons[i]->HoverBackColor1, ColorAdd(g, shown ? 10 : 40));
        }
    }

    // ----------------------------------------------------- common descriptions

    // The grid's size follows the planned screen: rows from its height,
    // columns from its width with the rest shared by the last two.
    void descriptionGridSize_data() {
        QTest::addColumn<int>("kz");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("rowHeight");
        QTest::addColumn<int>("colWidth");
        QTest::newRow("1024 x 768") << 0 << QSize(1024, 768) << 7 << 272 << 1600;
        QTest::newRow("fixed layout, taller screen") << 0 << QSize(1280, 1024) << 14 << 273 << 1600;
        QTest::newRow("following, 1280 x 1024") << 1 << QSize(1280, 1024) << 12 << 319 << 1760;
        QTest::newRow("other layout value") << 3 << QSize(1280, 1024) << 0 << 0 << 0;
    }
    void descriptionGridSize() {
        QFETCH(int, kz);
        QFETCH(QSize, screen);
        QFETCH(int, rows);
        QFETCH(int, rowHeight);
        QFETCH(int, colWidth);
        Modini::WriteIni("system", "kz", QString::number(kz), Modini::IniPath());
        Forms::SetScreenSize(screen);
        DataRecord& f = editor();
        f.Load();
        FlexGrid* g = f.Gridms();
        // Every cell is a description: the first one shows at the top left.
        QCOMPARE(g->TopRow(), 0);
        QCOMPARE(g->LeftCol(), 0);
        QCOMPARE(g->Rows(), rows);
        for (int r = 0; r < rows; ++r) QCOMPARE(g->RowHeight(r), rowHeight);
        if (colWidth == 0) {
            QCOMPARE(g->Cols(), 0);
            return;
        }
        const int W = (kz == 0 ? 1024 : screen.width()) * 15 - Twips::FromPx(f.Picdata()->width()) -
                      Twips::FromPx(f.RptPictureBox()->width()) - 290 - Twips::FromPx(g->x());
        QCOMPARE(g->Cols(), W / colWidth);
        const int n = g->Cols();
        for (int c = 0; c < n - 2; ++c) QCOMPARE(g->ColWidth(c), colWidth);
        QCOMPARE(g->ColWidth(n - 1), g->ColWidth(n - 2));
        // The widths add up to the planned width, less 5 twips each for the
        // last two.
        int sum = 0;
        for (int c = 0; c < n; ++c) sum += g->ColWidth(c);
        QVERIFY2(std::abs(sum - (W - 10)) <= 1, qPrintable(QString("%1 %2").arg(sum).arg(W)));
        // The delivered category is shown.
        QCOMPARE(g->TextMatrix(0, 0), cyms(1, 0, 0));
    }

    // A category click shows that category's cells; a cell without a row is
    // empty; rows outside the grid are passed over.
    void categories() {
        QCOMPARE(ExecuteSql("delete from cyms where flid=3 and row=0 and col=1").ErrorNumber(), 0);
        QCOMPARE(ExecuteSql("update cyms set txtms=null where flid=3 and row=1 and col=0").ErrorNumber(), 0);
        QCOMPARE(ExecuteSql("delete from cyms where flid=6").ErrorNumber(), 0);
        DataRecord& f = editing();
        f.btnMS_Click();
        FlexGrid* g = f.Gridms();
        QCOMPARE(f.DescriptionCategory, 1);
        QVERIFY(!g->TextMatrix(0, 1).isEmpty());
        f.TreeMS_NodeClick(f.TreeMS()->Node("ms3"));
        QCOMPARE(f.DescriptionCategory, 3);
        QCOMPARE(g->TextMatrix(0, 0), cyms(3, 0, 0));
        QCOMPARE(g->TextMatrix(0, 1), QString());
        QCOMPARE(g->TextMatrix(1, 0), QString());
        QCOMPARE(g->TextMatrix(2, 2), cyms(3, 2, 2));
        f.TreeMS_NodeClick(f.TreeMS()->Node("ms6"));
        QCOMPARE(f.DescriptionCategory, 6);
        QCOMPARE(g->TextMatrix(0, 0), QString());
        QVERIFY(boxes->records().isEmpty());
        // The category is kept for the next opening.
        f.Unload();
        QCOMPARE(ini("mrms"), QString("6"));
    }

    // The category rows are as tall as their text: no name reaches into its
    // neighbour's row, so a click picks the category it lands on. Names
    // alternate with empty ones, so ink in an empty row, or on the first or
    // last pixel line of a named row, is a name out of its own row.
    void categoryRowsHoldTheirText() {
        for (int k = 1; k <= 8; ++k)
            QVERIFY(Modini::WriteIni("system", "ms" + QString::number(k), k % 2 ? "胸部颅椎gjpq" : "",
                                     Modini::IniPath()));
        DataRecord& f = editing();
        f.btnMS_Click();
        TreeView* tree = f.TreeMS();
        QVERIFY(QTest::qWaitForWindowExposed(f.window()));
        tree->setCurrentItem(nullptr);
        tree->clearSelection();
        const QImage img = tree->viewport()->grab().toImage();
        const qreal dpr = img.devicePixelRatio();
        QStringList faults;
        for (int k = 1; k <= 8; ++k) {
            QTreeWidgetItem* item = tree->topLevelItem(k - 1);
            const QRect r = tree->visualItemRect(item) & tree->viewport()->rect();
            if (r.isEmpty()) continue;
            const bool named = !item->text(0).isEmpty();
            for (int y = r.top(); y <= r.bottom(); ++y) {
                if (named && y != r.top() && y != r.bottom()) continue;
                for (int x = r.left(); x <= r.right(); ++x)
                    if (qGray(img.pixel(int(x * dpr), int(y * dpr))) < 128) {
                        faults << QString("row %1 has ink at y %2 of %3..%4").arg(k).arg(y).arg(r.top()).arg(r.bottom());
                        x = r.right();
                        y = r.bottom();
                    }
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
        // The rows the user clicks are the rows shown: the middle of each
        // row picks its own category.
        for (int k = 1; k <= 8; ++k) {
            const QRect r = tree->visualItemRect(tree->topLevelItem(k - 1));
            if (!tree->viewport()->rect().contains(r.center())) continue;
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, r.center());
            QCOMPARE(f.DescriptionCategory, k);
        }
    }

    void categoryQueryError() {
        DataRecord& f = editing();
        f.btnMS_Click();
        const QString before = f.Gridms()->TextMatrix(0, 0);
        QVERIFY(!before.isEmpty());
        QCOMPARE(ExecuteSql("drop table cyms").ErrorNumber(), 0);
        f.TreeMS_NodeClick(f.TreeMS()->Node("ms2"));
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->last().Title, QString("系统错误"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
        QCOMPARE(f.Gridms()->TextMatrix(0, 0), before);
    }

    // Enter on a cell opens its editor over it with the text selected;
    // Enter in the editor stores the text (without outer blanks) and
    // closes it; the cell keeps the text as typed until reloaded.
    void descriptionEdit_data() {
        QTest::addColumn<int>("category");
        QTest::addColumn<bool>("rowExists");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("changed") << 2 << true << "骨质增生" << "骨质增生";
        QTest::newRow("quote and blanks") << 4 << true << "  O'Neil 征 " << "O'Neil 征";
        QTest::newRow("cell without a row") << 5 << false << "新描述" << "新描述";
        QTest::newRow("emptied") << 1 << true << "" << "";
    }
    void descriptionEdit() {
        QFETCH(int, category);
        QFETCH(bool, rowExists);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        if (!rowExists) QCOMPARE(ExecuteSql("delete from cyms where flid=? and row=2 and col=1", {category}).ErrorNumber(), 0);
        const int before = RowCount("cyms");
        DataRecord& f = editing();
        f.btnMS_Click();
        f.TreeMS_NodeClick(f.TreeMS()->Node(category));
        FlexGrid* g = f.Gridms();
        enterOnCell(f, 2, 1);
        ThemedTextBox* e = f.Textedit();
        QVERIFY(!e->isHidden());
        QCOMPARE(e->Text(), g->TextMatrix(2, 1));
        QCOMPARE(e->SelText(), e->Text());
        QCOMPARE(f.window()->focusWidget(), e);
        QCOMPARE(f.DescriptionEditRow, 2);
        QCOMPARE(f.DescriptionEditCol, 1);
        const QRect cell = g->CellRect(2, 1).translated(g->viewport()->mapTo(f.Picms(), QPoint(0, 0)));
        QVERIFY2(std::abs(e->x() - cell.x()) <= 1 && std::abs(e->y() - cell.y()) <= 1,
                 qPrintable(QString("%1,%2 %3,%4").arg(e->x()).arg(e->y()).arg(cell.x()).arg(cell.y())));
        e->selectAll();
        e->insert(typed);
        QTest::keyClick(e, Qt::Key_Return);
        QVERIFY(e->isHidden());
        QVERIFY(boxes->records().isEmpty());
        QCOMPARE(g->TextMatrix(2, 1), typed);
        QCOMPARE(cyms(category, 2, 1), stored);
        QCOMPARE(RowCount("cyms"), before + (rowExists ? 0 : 1));
        // Reloaded as stored; the other categories' cells untouched.
        f.TreeMS_NodeClick(f.TreeMS()->Node(category == 1 ? 2 : 1));
        f.TreeMS_NodeClick(f.TreeMS()->Node(category));
        QCOMPARE(g->TextMatrix(2, 1), stored);
        QVERIFY(cyms(category == 1 ? 2 : 1, 2, 1) != stored || stored.isEmpty());
    }

    // A store that fails keeps the editor open and the cell as it was, so
    // that Enter tries again; an unchanged text closes without writing.
    void descriptionEditFailureAndUnchanged() {
        DataRecord& f = editing();
        f.btnMS_Click();
        FlexGrid* g = f.Gridms();
        const QString old = g->TextMatrix(0, 0);
        enterOnCell(f, 0, 0);
        ThemedTextBox* e = f.Textedit();
        QCOMPARE(ExecuteSql("create trigger nowrite before update on cyms begin select raise(abort, 'read-only'); end")
                     .ErrorNumber(),
                 0);
        e->selectAll();
        e->insert("新的");
        QTest::keyClick(e, Qt::Key_Return);
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->last().Title, QString("系统错误"));
        QVERIFY(boxes->last().Prompt.contains("read-only"));
        QVERIFY(!e->isHidden());
        QCOMPARE(g->TextMatrix(0, 0), old);
        QTest::keyClick(e, Qt::Key_Return);
        QCOMPARE(boxes->count(), 2);
        QCOMPARE(ExecuteSql("drop trigger nowrite").ErrorNumber(), 0);
        QTest::keyClick(e, Qt::Key_Return);
        QVERIFY(e->isHidden());
        QCOMPARE(cyms(1, 0, 0), QString("新的"));
        // Unchanged: closes, writes nothing.
        QCOMPARE(ExecuteSql("create trigger nowrite before update on cyms begin select raise(abort, 'read-only'); end")
                     .ErrorNumber(),
                 0);
        enterOnCell(f, 0, 0);
        QTest::keyClick(e, Qt::Key_Return);
        QVERIFY(e->isHidden());
        QCOMPARE(boxes->count(), 2);
    }

    // What ends an edit without storing it, and what leaves it open.
    void descriptionEditEnds_data() {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("open");
        QTest::newRow("grid click") << "click" << false;
        QTest::newRow("category click") << "category" << false;
        QTest::newRow("vocabulary tab") << "vocabulary" << false;
        QTest::newRow("descriptions tab") << "descriptions" << true;
        QTest::newRow("Enter on another cell") << "enter" << true;
    }
    void descriptionEditEnds() {
        QFETCH(QString, event);
        QFETCH(bool, open);
        DataRecord& f = editing();
        f.btnMS_Click();
        const QString old = f.Gridms()->TextMatrix(0, 0);
        enterOnCell(f, 0, 0);
        f.Textedit()->selectAll();
        f.Textedit()->insert("丢弃");
        if (event == "click") {
            QTest::mouseClick(f.Gridms()->viewport(), Qt::LeftButton, {}, f.Gridms()->CellRect(1, 1).center());
        } else if (event == "category") {
            f.TreeMS_NodeClick(f.TreeMS()->Node(1));
        } else if (event == "vocabulary") {
            f.btnCK_Click();
        } else if (event == "descriptions") {
            f.btnMS_Click();
        } else {
            enterOnCell(f, 1, 1);
            QCOMPARE(f.DescriptionEditRow, 1);
            QCOMPARE(f.Textedit()->Text(), f.Gridms()->TextMatrix(1, 1));
        }
        QCOMPARE(!f.Textedit()->isHidden(), open);
        QCOMPARE(f.Gridms()->TextMatrix(0, 0), old);
        QCOMPARE(cyms(1, 0, 0), old);
    }

    // Enter on the last visible row whose editor would pass the grid's
    // bottom scrolls the grid a row and puts the editor above the cell's
    // old top; a cell below the visible part opens nothing.
    void editAtTheBottom() {
        DataRecord& f = editing();
        f.btnMS_Click();
        FlexGrid* g = f.Gridms();
        g->SetRows(40);
        // The first row whose editor would pass the bottom of the grid.
        const int H = g->viewport()->height();
        auto editorHeight = [g](int r) { return Twips::ToPx(g->RowHeight(r) - 10); };
        int y = 0, last = 0;
        while (last < g->Rows() && H >= y + editorHeight(last) + 1) y += Twips::ToPx(g->RowHeight(last++));
        QVERIFY(last > 0 && last < g->Rows() && y <= H);
        enterOnCell(f, last, 0);
        QCOMPARE(g->TopRow(), 1);
        ThemedTextBox* e = f.Textedit();
        QVERIFY(!e->isHidden());
        QCOMPARE(e->y(), g->y() + g->viewport()->y() + y - e->height() - 1);
        f.EndDescriptionEdit();
        g->SetTopRow(0);
        // Far below the visible rows.
        g->SetRow(39);
        f.Gridms()->setFocus();
        int key = 13;
        f.Gridms_KeyPress(key);
        QVERIFY(e->isHidden());
    }

    // No category chosen: nowhere to store a cell, so no edit opens.
    void noCategoryNoEdit() {
        Modini::WriteIni("system", "mrms", "", Modini::IniPath());
        DataRecord& f = editing();
        QCOMPARE(f.DescriptionCategory, 0);
        f.btnMS_Click();
        enterOnCell(f, 0, 0);
        QVERIFY(f.Textedit()->isHidden());
    }

    // Renaming a category stores the name as typed, quote included; a
    // settings file that cannot be written is reported and the node keeps
    // its name.
    void renameCategory_data() {
        QTest::addColumn<bool>("writable");
        QTest::newRow("stored") << true;
        QTest::newRow("file not writable") << false;
    }
    void renameCategory() {
        QFETCH(bool, writable);
        DataRecord& f = editing();
        f.btnMS_Click();
        TreeView* t = f.TreeMS();
        t->Node("ms3")->SetSelected(true);
        t->setFocus();
        QTest::keyClick(t, Qt::Key_F2);
        QPointer<QLineEdit> e = t->findChild<QLineEdit*>();
        QVERIFY(e);
        if (!writable) {
            QFile::remove(folder->file("options.ini"));
            QVERIFY(QDir(folder->path()).mkdir("options.ini"));
        }
        e->selectAll();
        e->insert("O'Brien 脊柱");
        QTest::keyClick(e, Qt::Key_Return);
        QTRY_VERIFY(e.isNull() || !e->isVisible());
        QCoreApplication::processEvents();
        if (writable) {
            QVERIFY(boxes->records().isEmpty());
            QCOMPARE(ini("ms3"), QString("O'Brien 脊柱"));
            QCOMPARE(t->Node("ms3")->Text(), QString("O'Brien 脊柱"));
            QCOMPARE(ini("ms2"), QString("四肢关节"));
        } else {
            QCOMPARE(boxes->count(), 1);
            QCOMPARE(boxes->last().Title, QString("错误"));
            QVERIFY(boxes->last().Prompt.startsWith("分类名称未能保存"));
            QCOMPARE(t->Node("ms3")->Text(), QString("脊柱"));
        }
    }

    // ---------------------------------------------------------- patient fields

    // Enter in the name looks for earlier reports of exactly that name: none
    // moves on, some open the prior-reports dialog on them and keep the
    // focus in the name.
    void lookUpByName_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("listed");  // -1: no dialog
        QTest::newRow("no reports") << "李四" << -1;
        QTest::newRow("earlier reports") << "张三" << 2;
        QTest::newRow("quote") << "O'Brien" << 1;
        QTest::newRow("leading blank") << " 张三" << -1;
        QTest::newRow("wildcard") << "张%" << -1;
    }
    void lookUpByName() {
        QFETCH(QString, typed);
        QFETCH(int, listed);
        for (const char* name : {"张三", "O'Brien", "张三", "张三丰"})
            QCOMPARE(ExecuteSql("insert into reports (brname, obligate5, pgdate) values (?, 'X1', '2024-01-02')",
                                {QString::fromUtf8(name)})
                         .ErrorNumber(),
                     0);
        DataRecord& f = editing();
        QStringList names;
        ModalScript script([&](Form* shown) {
            auto* d = qobject_cast<Frmcfsj*>(shown);
            QVERIFY(d);
            for (int r = 1; r < d->MSHFlexGrid1()->Rows(); ++r) names << d->MSHFlexGrid1()->TextMatrix(r, Frmcfsj::ColName);
        });
        f.Text2()->setFocus();
        f.Text2()->SetText(typed);
        QTest::keyClick(f.Text2(), Qt::Key_Return);
        QVERIFY(boxes->records().isEmpty());
        if (listed < 0) {
            QVERIFY(script.shown.isEmpty());
            QCOMPARE(f.window()->focusWidget()->objectName(), QString("Text3"));
        } else {
            QCOMPARE(script.shown, QStringList{"Frmcfsj"});
            QCOMPARE(names, QStringList(listed, typed));
            QCOMPARE(Frmcfsj::Get().Sql, "select * from reports where brname=" + ModADOconnect::SqlQuote(typed));
            QCOMPARE(f.window()->focusWidget()->objectName(), QString("Text2"));
        }
    }

    // Typing a department offers every doctor; picking one offers its own.
    void departmentDoctors_data() {
        QTest::addColumn<QString>("action");  // "type" or the department picked
        QTest::addColumn<QStringList>("doctors");
        QTest::newRow("typed") << "type" << QStringList{"王建国", "李秀英", "张伟", "刘洋", "陈志强",
                                                        "杨丽",  "赵敏",   "黄磊", "周静", "钱大", "孙二"};
        QTest::newRow("picked") << "内科" << QStringList{"王建国", "李秀英"};
        QTest::newRow("code beyond 32 bits") << "远程科" << QStringList{"钱大"};
        // Codes are text: 012 finds the doctor stored with 012, not with 12.
        QTest::newRow("code with a leading zero") << "零科" << QStringList{"周三"};
        QTest::newRow("no doctors") << "体检中心" << QStringList{};
    }
    void departmentDoctors() {
        QFETCH(QString, action);
        QFETCH(QStringList, doctors);
        QCOMPARE(ExecuteSql("insert into section (ksid, ksname) values ('3000000000', '远程科'), ('012', '零科')")
                     .ErrorNumber(),
                 0);
        QCOMPARE(ExecuteSql("insert into doctor (dcid, dcname, ksid) values ('901', '钱大', '3000000000'), "
                            "('902', '孙二', '12'), ('903', '周三', '012')")
                     .ErrorNumber(),
                 0);
        QCOMPARE(ExecuteSql("delete from doctor where ksid='8'").ErrorNumber(), 0);
        DataRecord& f = editing();
        f.Text7()->Clear();
        if (action == "type") {
            type(f.Text6(), "内");
        } else {
            const int i = ListItems(f.Text6()).indexOf(action);
            QVERIFY(i >= 0);
            f.Text6()->SetListIndex(i);
        }
        QStringList got = ListItems(f.Text7());
        if (action == "type") got.removeAll("周三");
        QCOMPARE(got, doctors);
        QVERIFY(boxes->records().isEmpty());
    }

    void departmentDoctorsError() {
        DataRecord& f = editing();
        QCOMPARE(ExecuteSql("drop table doctor").ErrorNumber(), 0);
        type(f.Text6(), "外");
        f.Text6()->SetListIndex(0);
        QCOMPARE(boxes->count(), 2);
        QCOMPARE(boxes->last().Title, QString("错误"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
        QCOMPARE(f.Text7()->ListCount(), 10);
    }

    // Each pick from the body-part list appends to what the box held.
    void bodyPartPicks_data() {
        QTest::addColumn<QStringList>("steps");  // "pick:X", "type:X", "clear", "write:X"
        QTest::addColumn<QString>("text");
        QTest::newRow("two parts") << QStringList{"pick:胸部", "pick:腹部"} << "胸部,腹部";
        QTest::newRow("the same twice") << QStringList{"pick:胸部", "pick:胸部"} << "胸部,胸部";
        QTest::newRow("typed with a comma") << QStringList{"type:头颅,", "pick:腹部"} << "头颅,,腹部";
        QTest::newRow("typed after a pick") << QStringList{"pick:胸部", "type:、肋骨", "pick:腰椎"}
                                            << "胸部、肋骨,腰椎";
        QTest::newRow("cleared by hand") << QStringList{"pick:胸部", "clear", "pick:腹部"} << "腹部";
        QTest::newRow("written by the program") << QStringList{"write:骨盆", "pick:上肢"} << "骨盆,上肢";
        QTest::newRow("template merged") << QStringList{"pick:胸部", "write:胸部,头颅", "pick:颈椎"}
                                         << "胸部,头颅,颈椎";
    }
    void bodyPartPicks() {
        QFETCH(QStringList, steps);
        QFETCH(QString, text);
        DataRecord& f = editing();
        ComboBox* c = f.Combopart();
        QCOMPARE(c->Tag, QString());
        for (const QString& s : steps) {
            const QString arg = s.section(':', 1);
            if (s.startsWith("pick:")) {
                const int i = ListItems(c).indexOf(arg);
                QVERIFY(i >= 0);
                c->SetListIndex(i);
            } else if (s.startsWith("type:")) {
                c->lineEdit()->end(false);
                type(c, arg);
            } else if (s == "clear") {
                c->setFocus();
                c->lineEdit()->selectAll();
                QTest::keyClick(c->lineEdit(), Qt::Key_Backspace);
            } else {
                c->SetText(arg);
            }
        }
        QCOMPARE(c->Text(), text);
        QCOMPARE(c->Tag, text);
    }

    // -------------------------------------------------------------- templates

    // Loading a template needs an editable report; both template buttons
    // show the findings page first and open the template manager: as picker
    // with only Load to come (and New for a user with the templates right),
    // or as saver with the report's texts ready to file and only Save.
    void templateButtons_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<bool>("right");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("buttons");  // New, Update, Delete, Save, Load
        QTest::newRow("load, not editable") << "Buttnmbzr" << false << true << "请在可编辑状态载入模板" << "";
        QTest::newRow("load") << "Buttnmbzr" << true << true << "" << "N----";
        QTest::newRow("load, without the templates right") << "Buttnmbzr" << true << false << "" << "-----";
        QTest::newRow("save as template") << "ButtnSwmb" << true << true << "" << "---S-";
        QTest::newRow("save as template from a report only viewed") << "ButtnSwmb" << false << true << "" << "---S-";
    }
    void templateButtons() {
        QFETCH(QString, button);
        QFETCH(bool, editable);
        QFETCH(bool, right);
        QFETCH(QString, message);
        QFETCH(QString, buttons);
        UserRights[5] = right;
        DataRecord& f = editor();
        f.SetEditFieldsEnabled(editable);
        f.SetViewSytle("1");
        f.Text14()->SetText("胸部正位片");
        f.Text15()->SetText("两肺纹理清晰。");
        f.Text16()->SetText("未见异常。");
        f.Show();
        QVERIFY(f.Picpic()->isVisible());
        QString seen;
        ModalScript script([&](Form* form) {
            auto* m = qobject_cast<FrmMBmanager*>(form);
            QVERIFY(m);
            const char* names = "NUDSL";
            int i = 0;
            for (ThemedButton* b : {m->ButtnNew(), m->ButtnUpdate(), m->ButtnDel(), m->ButtnSave(), m->ButtnLoad()})
                seen += b->isEnabled() ? QChar(names[i++]) : (++i, QChar('-'));
            if (button == "Buttnmbzr") {
                QCOMPARE(m->OpenStatus, QString("load"));
                QVERIFY(m->Text2()->Locked());
            } else {
                QCOMPARE(m->OpenStatus, QString());
                QCOMPARE(m->EditMode, QString("insert"));
                QCOMPARE(m->Text1()->Text(), QString("胸部正位片"));
                QCOMPARE(m->Text2()->Text(), QString("两肺纹理清晰。"));
                QCOMPARE(m->Text3()->Text(), QString("未见异常。"));
                for (QWidget* w : {static_cast<QWidget*>(m->Text1()), static_cast<QWidget*>(m->Text2()),
                                   static_cast<QWidget*>(m->Text3())})
                    QVERIFY(!(qobject_cast<ThemedTextBox*>(w) ? qobject_cast<ThemedTextBox*>(w)->Locked()
                                                             : qobject_cast<ThemedTextArea*>(w)->Locked()));
                QVERIFY(!m->Combopart()->Locked());
                QVERIFY(!m->Comboassort()->Locked());
            }
            QVERIFY(f.Picdata2()->isVisible());
        });
        f.window()->findChild<ThemedButton*>(button)->click();
        QCOMPARE(seen, buttons);
        if (message.isEmpty()) {
            QVERIFY(boxes->records().isEmpty());
            QCOMPARE(script.shown, QStringList{"FrmMBmanager"});
            QCOMPARE(f.EditorPage, 0);
        } else {
            QCOMPARE(boxes->count(), 1);
            QCOMPARE(boxes->last().Prompt, message);
            QCOMPARE(boxes->last().Title, QString("提示"));
            QCOMPARE(boxes->last().Buttons, int(vb::vbInformation));
            QVERIFY(script.shown.isEmpty());
            QCOMPARE(f.EditorPage, 1);
        }
    }

    // F8 picks a template into the report being written: its texts follow
    // the report's own, and the body part joins the parts picked.
    void pickTemplateIntoTheReport() {
        DataRecord& f = editing();
        f.Combopart()->SetListIndex(1);
        f.Text15()->SetText("旧所见");
        QString part, findings;
        ModalScript script([&](Form* form) {
            auto* m = qobject_cast<FrmMBmanager*>(form);
            m->ClickNode("xu1");
            part = m->Combopart()->Text();
            findings = m->Text2()->Text();
            QVERIFY(m->ButtnLoad()->isEnabled());
            QTest::mouseClick(m->ButtnLoad(), Qt::LeftButton);
        });
        f.Text15()->setFocus();
        QTest::keyClick(f.Text15(), Qt::Key_F8);
        QCOMPARE(script.shown, QStringList{"FrmMBmanager"});
        QVERIFY(!part.isEmpty() && !findings.isEmpty());
        QCOMPARE(f.Combopart()->Text(), "腹部," + part);
        QCOMPARE(f.Text15()->Text(), "旧所见\n\n" + findings);
        // The next pick of a part adds to the merged text.
        f.Combopart()->SetListIndex(0);
        QCOMPARE(f.Combopart()->Text(), "腹部," + part + ",胸部");
    }

    // The report's texts, quotes and all, become a new template.
    void saveTheReportAsTemplate() {
        const int before = RowCount("templet");
        DataRecord& f = editing();
        f.Text14()->SetText("O'Brien 位");
        f.Text15()->SetText("所见'一");
        f.Text16()->SetText("结论'二");
        ModalScript script([&](Form* form) {
            auto* m = qobject_cast<FrmMBmanager*>(form);
            m->Combopart()->SetListIndex(0);
            m->Comboassort()->SetListIndex(0);
            QTest::mouseClick(m->ButtnSave(), Qt::LeftButton);
        });
        f.ButtnSwmb()->click();
        QVERIFY2(boxes->records().isEmpty(), qPrintable(boxes->prompts().join(';')));
        QCOMPARE(RowCount("templet"), before + 1);
        const QueryResult r = OpenQuery("select checkname, checksymptom, checkconclusion from templet order by mbid desc limit 1");
        QCOMPARE(r.ErrorNumber(), 0);
        QCOMPARE(r.Data()->Text(0), QString("O'Brien 位"));
        QCOMPARE(r.Data()->Text(1), QString("所见'一"));
        QCOMPARE(r.Data()->Text(2), QString("结论'二"));
    }
};

QTEST_MAIN(TestEditorAids)
#include "tst_editor_aids.moc"
