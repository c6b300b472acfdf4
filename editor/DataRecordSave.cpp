// The editor's save: the checks of the fields, the report row with its four
// image slots and, for a report made from a received study, the study's
// link, written in one transaction; then the main window's list follows and
// the editor shows the saved report.
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "editor/DataRecord.h"
#include "editor/ReportLoader.h"
#include "editor/ReportRecord.h"
#include "editor/ReportStore.h"
#include "mainwindow/frmMain.h"
#include "platform/msgbox.h"
#include <QDate>

using namespace Mmain;
using namespace ReportRecord;

namespace {
void enable(ThemedButton* b, bool on) { b->SetDispProperty(ThemedButton::DispEnabled, on ? -1 : 0); }

QString textOf(QWidget* box) {
    if (auto* t = qobject_cast<ThemedTextBox*>(box)) return t->Text();
    if (auto* a = qobject_cast<ThemedTextArea*>(box)) return a->Text();
    if (auto* c = qobject_cast<ComboBox*>(box)) return c->Text();
    return QString();
}

void selectAll(QWidget* box) {
    if (auto* t = qobject_cast<ThemedTextBox*>(box)) {
        t->SetSelStart(0);
        t->SetSelLength(int(t->Text().size()));
    } else if (auto* c = qobject_cast<ComboBox*>(box)) {
        c->SetSelStart(0);
        c->SetSelLength(int(c->Text().size()));
    }
}

bool isNumber(const QString& text) { return !NumberValue(text).isNull(); }

// The stored form of a number box, as the lists show it after a refill.
QString storedNumber(const QString& text) { return FieldText(NumberValue(text)); }
}

bool DataRecord::ValidateReport() {
    enum Then { Focus, SelectAll, FindingsPage };
    struct Check {
        QWidget* box;
        bool fails;
        const char* message;
        Then then;
    };
    const QString age = Text4()->Text(), unit = ComboAge()->Text(), date = Text9()->Text(),
                  count = Text10()->Text(), fee = Text13()->Text();
    // The checks in order; the first that fails is the one reported.
    const Check checks[] = {
        {Text1(), Text1()->Text().trimmed().isEmpty(), "检查号不能为空", Focus},
        {Text2(), Text2()->Text().trimmed().isEmpty(), "病人姓名不能为空", Focus},
        {Text3(), Text3()->Text().isEmpty(), "病人姓别不能为空", Focus},
        {Text4(), age.isEmpty(), "年龄不能为空", Focus},
        {Text4(), !isNumber(age), "年龄应该为数字", SelectAll},
        {ComboAge(), unit.isEmpty(), "年龄单位不能为空", Focus},
        {ComboAge(), unit != QStringLiteral("天") && unit != QStringLiteral("月") && unit != QStringLiteral("岁"),
         "年龄单位不正确，请重新填写", SelectAll},
        {Text9(), date.isEmpty(), "报告日期不能为空", Focus},
        {Text9(), !ParseDate(date).isValid(), "报告日期格式不正确，请按照“yyyy-mm-dd”填写", SelectAll},
        {Text10(), count.isEmpty(), "检查次数不能为空", Focus},
        {Text10(), !isNumber(count), "检查次数应该为数字", SelectAll},
        {Text12(), Text12()->Text().isEmpty(), "报告医师不能为空", Focus},
        {Text13(), !fee.isEmpty() && !isNumber(fee), "收费金额应该为数字", SelectAll},
        {Combopart(), Combopart()->Text().isEmpty(), "检查部位不能为空", FindingsPage},
        {Text15(), Text15()->Text().isEmpty(), "X线征象不能为空", FindingsPage},
        {Text16(), Text16()->Text().isEmpty(), "诊断意见不能为空", FindingsPage},
    };
    for (const Check& c : checks) {
        if (!c.fails) continue;
        MsgBox(QString::fromUtf8(c.message), vb::vbCritical, QStringLiteral("错误"));
        if (c.then == FindingsPage) Buttninfo_Click();
        c.box->setFocus();
        if (c.then == SelectAll) selectAll(c.box);
        return false;
    }
    return true;
}

void DataRecord::ButtnSave_Click() {
    // 1. A report on view is not saved.
    if (!Text1()->isEnabled()) return;
    bool insert = Savebj == QLatin1String("insert");
    if (!insert && Savebj != QLatin1String("update")) return;
    // 2.
    if (!ValidateReport()) return;

    auto refuse = [](const QString& text) { MsgBox(text, vb::vbCritical, QStringLiteral("错误")); };
    static const QString ChangedElsewhere = QStringLiteral(
        "该报告已被其他工作站修改，保存将覆盖对方的修改。\r\n"
        "选择“是”：用本工作站的内容覆盖；\r\n"
        "选择“否”：放弃本工作站的修改，重新载入该报告；\r\n"
        "选择“取消”：返回继续编辑。");
    static const QString DeletedElsewhere = QStringLiteral(
        "该报告已被其他工作站删除。\r\n"
        "是否将本工作站编辑的内容保存为一份新报告？\r\n"
        "选择“否”：返回继续编辑。");

    // The pictures first: a slot that shows a picture whose file has gone
    // would otherwise be saved empty without a word.
    QVariant refs[4], jpegs[4];
    for (int k = 0; k < 4; ++k) {
        refs[k] = jpegs[k] = QVariant(QMetaType(QMetaType::QString));
        if (!ImageSlotFlags[size_t(k)]) continue;
        const QByteArray bytes = ImageSlotJpeg(k);
        if (bytes.isEmpty()) {
            refuse(QStringLiteral("第%1幅报告图像的文件已丢失，请删除该图像后再保存报告").arg(k + 1));
            return;
        }
        jpegs[k] = bytes;
        // A filled slot stores both its columns: "source|frame", which is
        // "|" for a picture that came from no DICOM file.
        refs[k] = ReportRecord::ImageSourceRef(Txtdicompic(k)->Text(), Txtdicomxh(k)->Text());
    }

    // 3. The values as stored.
    qint64 study = 0;
    if (TreeView1()->Count() > 0) {
        const QString rootKey = TreeView1()->Node(1)->Key();
        if (rootKey.size() > 3) study = rootKey.mid(3).toLongLong();
    }
    const QString today = IsoDate(QDate::currentDate());
    QVariantList values = {TextValue(Text2()->Text()),      TextValue(Text3()->Text()),
                           NumberValue(Text4()->Text()),    TextValue(ComboAge()->Text()),
                           TextValue(Text5()->Text()),      TextValue(Text6()->Text()),
                           TextValue(Text7()->Text()),      TextValue(Text8()->Text()),
                           DateValue(Text9()->Text()),      TextValue(Text11()->Text()),
                           TextValue(Text12()->Text()),     FacilityValue(FacilityName),
                           FeeValue(Text13()->Text()),      TextValue(Combopart()->Text()),
                           TextValue(Combojs()->Text()),    TextValue(Text14()->Text()),
                           TextValue(Text15()->Text()),     TextValue(Text16()->Text()),
                           NumberValue(Text10()->Text()),   TextValue(Text17()->Text()),
                           TextValue(Text18()->Text()),     TextValue(Text19()->Text()),
                           TextValue(Text1()->Text())};
    for (int k = 0; k < 4; ++k) values << refs[k];
    for (int k = 0; k < 4; ++k) values << jpegs[k];
    const QString columns = ReportStore::SavedColumns().join(',');

    qint64 updateKey = 0;
    if (!insert) {
        bool ok = false;
        updateKey = UpdateId.trimmed().toLongLong(&ok);
        if (!ok) {
            refuse(ModADOconnect::NoRowsText);
            return;
        }
    }

    // 4.-7. The row, its pictures and the study link together or not at all.
    // Nothing is shown while the transaction runs, as every other
    // workstation and the receiver wait for it: what went wrong is kept and
    // told once it has ended.
    enum class Refusal { None, Failed, Vanished, Changed };
    QString key = UpdateId;
    // The report's row in the main window's list, when the report was
    // deleted elsewhere and is saved again as a new one.
    QString vanishedKey;
    bool linked = false, studyGone = false;
    // The key of the study's report when another workstation reported on it first.
    QString studyReportedAs;
    QByteArray expected = LoadedStampId == UpdateId ? LoadedStamp : QByteArray(), stored;
    for (;;) {
        Refusal refusal = Refusal::None;
        QueryResult failure;
        QByteArray theirs;
        QString newKey = key;
        const QueryResult ended = ModADOconnect::RunTransaction([&] {
            auto failed = [&](const QueryResult& r) {
                if (r.ErrorNumber() == 0) return false;
                failure = r;
                refusal = Refusal::Failed;
                return true;
            };
            if (insert) {
                QVariantList row = values;
                row << today << StudyValue(study);
                QStringList marks;
                for (int i = 0; i < row.size(); ++i) marks << QStringLiteral("?");
                const QueryResult r = ModADOconnect::ExecuteSql(
                    QStringLiteral("insert into reports (") + columns + QStringLiteral(",rpdate,obligate6) values(") +
                        marks.join(',') + ')',
                    row);
                if (failed(r)) return false;
                newKey = QString::number(r.LastInsertId());
                if (MainListMode == 2 && study > 0) {
                    // Only a study still without a report takes the link:
                    // another workstation may have reported on it since
                    // this one listed it, and its link stays.
                    const QueryResult link = ModADOconnect::ExecuteSql(
                        QStringLiteral("update Study set Status=? where PatientUID=? and "
                                       "(Status is null or trim(Status)='')"),
                        {newKey, study});
                    if (failed(link)) return false;
                    linked = link.RowsAffected() > 0;
                    if (!linked) {
                        const QueryResult now = ModADOconnect::OpenQuery(
                            QStringLiteral("select Status from Study where PatientUID=?"), {study});
                        studyGone = now.ErrorNumber() == ModADOconnect::NoRows;
                        if (!studyGone && failed(now)) return false;
                        if (!studyGone) studyReportedAs = now.Data()->Text(0).trimmed();
                    }
                }
            } else {
                // The report as stored now: gone, or changed by another
                // workstation since this editor read it.
                QueryResult readFailure;
                const QByteArray now = ReportStore::StoredReportStamp(updateKey, &readFailure);
                if (failed(readFailure)) return false;
                if (now.isEmpty()) {
                    refusal = Refusal::Vanished;
                    return false;
                }
                if (!expected.isEmpty() && now != expected) {
                    theirs = now;
                    refusal = Refusal::Changed;
                    return false;
                }
                QStringList sets;
                for (const QString& c : ReportStore::SavedColumns()) sets << c + QStringLiteral("=?");
                QVariantList row = values;
                row << updateKey;
                const QueryResult r = ModADOconnect::ExecuteSql(
                    QStringLiteral("update reports set ") + sets.join(',') + QStringLiteral(" where ctid=?"), row);
                if (failed(r)) return false;
                if (r.RowsAffected() == 0) {
                    refusal = Refusal::Vanished;
                    return false;
                }
            }
            QueryResult readFailure;
            stored = ReportStore::StoredReportStamp(newKey.toLongLong(), &readFailure);
            return !failed(readFailure);
        });
        if (ended.ErrorNumber() != 0) {
            failure = ended;
            refusal = Refusal::Failed;
        }
        if (refusal == Refusal::None) {
            key = newKey;
            break;
        }
        linked = studyGone = false;
        studyReportedAs.clear();
        if (refusal == Refusal::Failed) return refuse(failure.ErrorDescription());
        // The report was deleted meanwhile: what this editor holds is saved
        // as a new report only when the user says so.
        if (refusal == Refusal::Vanished) {
            if (MsgBox(DeletedElsewhere, vb::vbYesNo + vb::vbExclamation, QStringLiteral("提示")) != vb::vbYes)
                return;
            insert = true;
            vanishedKey = key;
            key.clear();
            continue;
        }
        // Another workstation saved the report since this editor read it.
        const int answer = MsgBox(ChangedElsewhere, vb::vbYesNoCancel + vb::vbExclamation + vb::vbDefaultButton3,
                                  QStringLiteral("提示"));
        if (answer == vb::vbYes) {
            // Overwrite knowingly: what is stored now is what this save
            // replaces; a further change meanwhile is asked about again.
            expected = theirs;
            continue;
        }
        if (answer == vb::vbNo) ReloadStoredReport();
        return;
    }
    LoadedStamp = stored;
    LoadedStampId = key;
    UpdateId = key;
    if (insert) Savebj = QStringLiteral("insert");

    // The main window's list follows, at the row of this report or study.
    frmMain& main = frmMain::Get();
    if (main.IsLoaded()) {
        const QString ageCell = storedNumber(Text4()->Text()) + ComboAge()->Text();
        if (insert && MainListMode == 1 && UpdateTable) {
            const QStringList cells{Text1()->Text(), Text2()->Text(), Text3()->Text(), ageCell,
                                    Text6()->Text(), today,          Text12()->Text(), Text16()->Text(),
                                    Text7()->Text(), Text8()->Text(), key,            QStringLiteral("-")};
            // The deleted report's row shows the new report in its place.
            const int gone = main.ReportRowOf(vanishedKey);
            if (gone > 0)
                for (int c = 0; c < cells.size(); ++c) main.MSHFlexGrid1()->SetTextMatrix(gone, c, cells[c]);
            else
                main.AppendReportRow(cells);
        } else if (linked || !studyReportedAs.isEmpty()) {
            // The study shows as done, with the report it is linked to.
            const int row = main.StudyRowOf(QString::number(study));
            if (row > 0) {
                main.MSHFlexGrid1()->SetTextMatrix(row, frmMain::StdStatus, QStringLiteral("完成"));
                main.MSHFlexGrid1()->SetTextMatrix(row, frmMain::StdReportKey, linked ? key : studyReportedAs);
            }
        } else if (!insert && MainListMode == 1 && UpdateTable) {
            const int row = main.ReportRowOf(key);
            if (row > 0) {
                FlexGrid* g = main.MSHFlexGrid1();
                const QString cells[] = {Text1()->Text(), Text2()->Text(), Text3()->Text(), ageCell, Text6()->Text()};
                for (int c = 0; c < 5; ++c) g->SetTextMatrix(row, c, cells[c]);
                g->SetTextMatrix(row, 6, Text12()->Text());
                g->SetTextMatrix(row, 7, Text16()->Text());
                g->SetTextMatrix(row, 8, Text7()->Text());
                g->SetTextMatrix(row, 9, Text8()->Text());
            }
        }
    }

    // 8. The saved report on view.
    SetEditFieldsEnabled(false);
    enable(Addpic(), false);
    enable(ButtnNew(), MainListMode != 2);
    for (ThemedButton* b : {ButtnEnable(), ButtnDel(), ButtnCopy()}) enable(b, true);
    if (UserRights[0]) enable(ButtnPrint(), true);
    for (ThemedButton* b : {ButtnSave(), Buttnmbzr(), ButtnSwmb(), ButtnClear()}) enable(b, false);
    for (int i = 0; i <= Labelzych.UBound(); ++i)
        if (LabelControl* l = Labelzych(i)) l->SetCaption(QString());
    Piczymc()->resize(Piczymc()->width(), 0);

    if (studyGone)
        MsgBox(QStringLiteral("该检查已被其他工作站删除，本报告已保存，但没有与该检查关联。"), vb::vbInformation,
               QStringLiteral("提示"));
    else if (!studyReportedAs.isEmpty())
        MsgBox(QStringLiteral("该检查已由其他工作站写了报告，本报告已保存，但没有与该检查关联。"),
               vb::vbInformation, QStringLiteral("提示"));
}

void DataRecord::ReloadStoredReport() {
    // The report as stored, in the edit state the user was in; the editor's
    // place in the main window and its page stay as they were.
    const bool table = UpdateTable;
    const int page = EditorPage;
    if (!LoadReportIntoEditor(UpdateId, ReportHandOff::MainModify)) return;
    UpdateTable = table;
    EditorPage = page;
}
