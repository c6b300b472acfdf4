#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "editor/DataRecord.h"
#include "editor/FrmDcmview.h"
#include "editor/ImageTree.h"
#include "editor/ReportImages.h"
#include "editor/ReportLoader.h"
#include "editor/ReportRecord.h"
#include "mainwindow/frmMain.h"
#include "platform/app.h"
#include "platform/killpoint.h"
#include "platform/msgbox.h"
#include "platform/shell.h"
#include "platform/storageaside.h"
#include "platform/storagepaths.h"
#include <QDir>
#include <QFileInfo>

using namespace Mmain;
using ModADOconnect::ExecuteSql;
using ModADOconnect::OpenQuery;

namespace {
// A study that another workstation deleted after this one listed it.
const QString StudyGoneText = QStringLiteral("该检查已被其他工作站删除。");

// The study list's selection, checked first by every study action: the
// list must hold studies and one must be chosen. emptyTitle is the title of
// the empty-list message. Returns the chosen study's PatientUID, or 0 after
// the message.
qint64 chosenStudy(frmMain& f, const QString& emptyTitle) {
    FlexGrid* grid = f.MSHFlexGrid1();
    if (!f.ListHasRows()) {
        MsgBox(QStringLiteral("当前图像接收列表为空，操作取消"), vb::vbCritical, emptyTitle);
        return 0;
    }
    if (grid->Row() == 0) {
        MsgBox(QStringLiteral("请选择相关图像记录再进行此操作"), vb::vbCritical, QStringLiteral("提示"));
        return 0;
    }
    const QString cell = grid->TextMatrix(grid->RowSel(), frmMain::StdPatientUid).trimmed();
    bool ok = false;
    qint64 uid = cell.toLongLong(&ok);
    if (!ok) {
        // Its whole-number part, as the handle was always taken.
        const double d = cell.toDouble(&ok);
        ok = ok && d >= 1 && d < 9.2e18;
        uid = ok ? qint64(d) : 0;
    }
    return ok && uid >= 1 ? uid : 0;
}

void enable(ThemedButton* b, bool on) { b->SetDispProperty(ThemedButton::DispEnabled, on ? -1 : 0); }

// Whether the path lies inside the folder (both absolute), after following
// the links of what exists of it.
bool inside(const QString& folder, const QString& path) {
    auto resolved = [](const QString& p) {
        QFileInfo fi(p);
        // The deepest part that exists is resolved; the rest is appended.
        QString rest;
        while (!fi.exists() && fi.absoluteFilePath() != fi.absolutePath()) {
            rest = QLatin1Char('/') + fi.fileName() + rest;
            fi.setFile(fi.absolutePath());
        }
        const QString base = fi.exists() ? fi.canonicalFilePath() : fi.absoluteFilePath();
        return QDir::cleanPath(base + rest);
    };
    const QString root = resolved(folder);
    const QString p = resolved(path);
    return p.startsWith(root + QLatin1Char('/'));
}
}

// The study list's actions: browse, delete, report, and starting the receiver.
void frmMain::buttnPicview_Click() {
    const qint64 uid = chosenStudy(*this, QStringLiteral("错误"));
    if (uid <= 0) return;
    BuildViewerImageTree(uid);
    FrmDcmview::Get().Show(true);
}

// A study's images are listed in the catalogue: its files are found by the
// one layout of the receive folder, and only those files go, with the
// folders they leave empty. The study's rows (Patient, Study, and its Series
// and dcmImage rows) and its report go in one transaction, and the question
// says so when there is a report. Without a receive folder the study's files
// cannot be found: its rows still go, and the user is told that its files
// were left.
//
// The receiver may record an image of the same study, or the same image
// again, at any moment; it writes its rows and puts the image's file in
// place inside a write transaction of its own. So the study's files are
// moved aside inside the delete's transaction, after its rows, and removed
// only once the commit holds: a file that the receiver puts in place after
// the commit, for rows of its own, is never one of them. A delete that does
// not commit puts them back; one that ends before it has (killed, a power
// cut) leaves them, with the record it wrote of them before its first
// rename, to the next start of either program, which puts back what rows
// still name and removes the rest.
//
// Another workstation may delete the same study while the question is open,
// and the receiver record it again (under a new PatientUID, with the same
// StudyInstanceUID): the delete goes on only while the study it asked about
// is still there, so that it never takes the new study's images.
void frmMain::删除图像_Click() {
    if (MainListMode != 2) return;
    const qint64 uid = chosenStudy(*this, QStringLiteral("提示"));
    if (uid <= 0) return;
    FlexGrid* g = MSHFlexGrid1();
    const QString uidText = g->TextMatrix(g->RowSel(), StdPatientUid);
    auto failed = [](const QueryResult& r) {
        if (r.ErrorNumber() == 0 || r.ErrorNumber() == ModADOconnect::NoRows) return false;
        MsgBox(r.ErrorDescription(), vb::vbCritical, QStringLiteral("系统错误"));
        return true;
    };

    // The study as the database has it: its report key is the Study row's
    // status, whatever the list shows.
    const QueryResult study =
        OpenQuery(QStringLiteral("select StudyInstanceUID,PatientID,Status from Study where PatientUID=?"), {uid});
    if (failed(study)) return;
    QString studyUid, patientId, reportKey;
    if (study.ErrorNumber() == 0) {
        studyUid = study.Data()->Text(0);
        patientId = study.Data()->Text(1);
        reportKey = study.Data()->Text(2).trimmed();
    }
    // Whether the report of that key is there to go with the study.
    bool hasReport = false, isKey = false;
    if (const qint64 key = reportKey.toLongLong(&isKey); isKey) {
        const QueryResult report = OpenQuery(QStringLiteral("select count(*) from reports where ctid=?"), {key});
        if (failed(report)) return;
        hasReport = report.HasData() && report.Data()->Fields(0).toLongLong() > 0;
    }

    const QString dir = Modini::ReadIni("input", "dir", "", Modini::IniPath()).trimmed();
    const QString receiveFolder = dir.isEmpty() ? QString() : ReceivedFiles::ReceiveFolderPath(dir);
    // The files of the study's images, found by its rows; false (after the
    // message) when the rows cannot be read or a file would lie outside the
    // receive folder.
    QueryResult refused;
    bool outside = false;
    auto studyFiles = [&](QList<ReceivedFiles::AsideEntry>* files, int* catalogued) {
        files->clear();
        *catalogued = 0;
        if (studyUid.isEmpty()) return true;
        const QueryResult images = OpenQuery(
            QStringLiteral("select Modality,SeriesNumber,SOPInstanceUID from dcmImage where StudyInstanceUID=?"),
            {studyUid});
        if (images.ErrorNumber() != 0 && images.ErrorNumber() != ModADOconnect::NoRows) {
            refused = images;
            return false;
        }
        if (images.ErrorNumber() != 0) return true;
        const Recordset& rs = *images.Data();
        *catalogued = rs.RecordCount();
        for (int i = 0; i < rs.RecordCount() && !receiveFolder.isEmpty(); ++i) {
            const QString sop = ReportRecord::FieldText(rs.At(i, 2));
            const QString key = ReceivedFiles::ImageKey(ReportRecord::FieldText(rs.At(i, 0)), patientId,
                                                        ReportRecord::FieldText(rs.At(i, 1)), sop);
            if (!inside(receiveFolder, ReceivedFiles::Join(receiveFolder, key + QStringLiteral(".dcm")))) {
                outside = true;
                return false;
            }
            *files << ReceivedFiles::AsideEntry{key, {sop}};
        }
        return true;
    };
    auto showRefusal = [&] {
        if (outside)
            MsgBox(QStringLiteral("图像文件不在图像接收文件夹内，操作取消"), vb::vbCritical, QStringLiteral("操作取消"));
        else
            failed(refused);
    };
    QList<ReceivedFiles::AsideEntry> files;
    int catalogued = 0;
    // Nothing is asked when the study's files cannot be found.
    if (!studyFiles(&files, &catalogued)) {
        showRefusal();
        return;
    }

    const QString question = QStringLiteral("你将删除编号为") + uidText +
                             (hasReport ? QStringLiteral("的DICOM图像及其报告") : QStringLiteral("的DICOM图像")) +
                             QStringLiteral(",请确认是否删除?");
    if (MsgBox(question, vb::vbYesNo + vb::vbInformation, QStringLiteral("提示")) != vb::vbYes) return;

    // The rows go together, the files aside with them; a refusal is shown
    // once the transaction has ended, so that no message holds the database.
    ReceivedFiles::SetAside aside;
    bool goneElsewhere = false;
    const QueryResult ended = ModADOconnect::RunTransaction([&] {
        auto ran = [&](const QueryResult& r) {
            if (r.ErrorNumber() != 0) refused = r;
            return r.ErrorNumber() == 0;
        };
        const QueryResult still =
            OpenQuery(QStringLiteral("select StudyInstanceUID from Study where PatientUID=?"), {uid});
        if (still.ErrorNumber() == ModADOconnect::NoRows ||
            (still.ErrorNumber() == 0 && still.Data()->Text(0) != studyUid)) {
            goneElsewhere = true;
            return false;
        }
        if (!ran(still)) return false;
        bool keyIsNumber = false;
        const qint64 ctid = reportKey.toLongLong(&keyIsNumber);
        // The files as the rows name them now, with the write lock held:
        // images received while the question was open are among them.
        if (!studyFiles(&files, &catalogued)) return false;
        const bool rowsGone =
            (studyUid.isEmpty() ||
             (ran(ExecuteSql(QStringLiteral("delete from dcmImage where StudyInstanceUID=?"), {studyUid})) &&
              ran(ExecuteSql(QStringLiteral("delete from Series where ReferencedStudyComponent=?"), {studyUid})))) &&
            ran(ExecuteSql(QStringLiteral("delete from Study where PatientUID=?"), {uid})) &&
            ran(ExecuteSql(QStringLiteral("delete from Patient where PatientUID=?"), {uid})) &&
            (!keyIsNumber || ran(ExecuteSql(QStringLiteral("delete from reports where ctid=?"), {ctid})));
        if (!rowsGone) return false;
        // What is set aside is recorded first, durably, for the next start
        // should this one end half-way. A record that cannot be written
        // leaves every file where it is: the rows still go, and the user
        // is told of the files left.
        aside.Record(receiveFolder, files);
        aside.MoveAll();
        KillPoint::Reached("study-delete-before-commit");
        return true;
    });
    if (goneElsewhere) {
        MsgBox(StudyGoneText, vb::vbInformation, QStringLiteral("提示"));
        RemoveListRow(StudyRowOf(uidText));
        return;
    }
    if (outside || refused.ErrorNumber() != 0 || ended.ErrorNumber() != 0) {
        // Nothing was deleted: every file is put back where its rows have it.
        aside.PutBack();
        if (outside || refused.ErrorNumber() != 0)
            showRefusal();
        else
            failed(ended);
        return;
    }
    KillPoint::Reached("study-delete-committed");
    RemoveListRow(StudyRowOf(uidText));
    if (receiveFolder.isEmpty()) {
        if (catalogued > 0)
            MsgBox(QStringLiteral("没有设置图像接收文件夹，该检查已从数据库中删除，其图像文件未删除"), vb::vbInformation,
                   QStringLiteral("提示"));
        return;
    }

    const int kept = aside.Remove();
    if (kept > 0)
        MsgBox(QStringLiteral("有 %1 个图像文件未能删除").arg(kept), vb::vbInformation, QStringLiteral("操作取消"));
}

void frmMain::buttnPicreport_Click() {
    if (MainListMode != 2 || chosenStudy(*this, QStringLiteral("提示")) <= 0) return;
    FlexGrid* g = MSHFlexGrid1();
    const QString status = g->TextMatrix(g->RowSel(), StdStatus);
    if (status == QStringLiteral("新"))
        NewReportFromStudy();
    else if (status == QStringLiteral("完成"))
        OpenReportOfStudy();
}

void frmMain::NewReportFromStudy() {
    using ReportRecord::FieldText;
    FlexGrid* g = MSHFlexGrid1();
    bool isNumber = false;
    const qint64 uid = g->TextMatrix(g->RowSel(), StdPatientUid).trimmed().toLongLong(&isNumber);
    const QueryResult r =
        isNumber ? OpenQuery(QStringLiteral("select * from Patient a,Study b where a.PatientUID=b.PatientUID and "
                                            "a.PatientUID=?"),
                             {uid})
                 : QueryResult();
    if (!isNumber || r.ErrorNumber() != 0) {
        MsgBox(isNumber ? r.ErrorDescription() : ModADOconnect::NoRowsText, vb::vbCritical,
               QStringLiteral("系统错误"));
        return;
    }
    const Recordset& row = *r.Data();
    DataRecord& f = DataRecord::Get();
    f.Text1()->SetText(FieldText(row.Fields(0)));
    f.Text2()->SetText(FieldText(row.Fields(9)));
    f.Text3()->SetText(FieldText(row.Fields(2)));
    f.Text4()->SetText(FieldText(row.Fields(21)));
    f.Text9()->SetText(FieldText(row.Fields(28)));

    const QString sex = f.Text3()->Text().trimmed();
    if (sex == QLatin1String("M"))
        f.Text3()->SetText(QStringLiteral("男"));
    else if (sex == QLatin1String("F"))
        f.Text3()->SetText(QStringLiteral("女"));
    else if (sex == QLatin1String("O"))
        f.Text3()->SetText(QString());

    // A DICOM age: digits and a unit letter (045Y). An age whose digits do
    // not read as a number is left as received, for the user to correct.
    const QString age = f.Text4()->Text();
    if (!age.isEmpty()) {
        const QChar unit = age.back();
        if (unit == QLatin1Char('Y'))
            f.ComboAge()->SetText(QStringLiteral("岁"));
        else if (unit == QLatin1Char('M'))
            f.ComboAge()->SetText(QStringLiteral("月"));
        else if (unit == QLatin1Char('D'))
            f.ComboAge()->SetText(QStringLiteral("天"));
        const QVariant number = ReportRecord::NumberValue(age.left(age.size() - 1));
        if (!number.isNull()) f.Text4()->SetText(QString::number(qint64(number.toDouble())));
    }

    BuildImageTree(uid);
    f.SetEditFieldsEnabled(true);
    enable(f.Addpic(), true);
    // The new report starts without images: the slot files of an earlier
    // report go, and no flag is left over from one.
    ResetImageFolder();
    for (int i = 0; i < 4; ++i) ImageSlotFlags[size_t(i)] = false;
    for (ThemedButton* b : {f.ButtnNew(), f.ButtnEnable(), f.ButtnDel(), f.ButtnCopy(), f.ButtnPrint()})
        enable(b, false);
    f.SetViewSytle(QStringLiteral("1"));
    f.UpdateTable = true;
    f.Savebj = QStringLiteral("insert");
    f.UpdateId = QString();
    f.Show(true);
}

void frmMain::OpenReportOfStudy() {
    FlexGrid* g = MSHFlexGrid1();
    if (!LoadReportIntoEditor(g->TextMatrix(g->RowSel(), StdReportKey), ReportHandOff::StudyReport)) return;
    DataRecord::Get().Show(true);
}

void frmMain::BuildImageTree(qint64 patientUid) { ImageTree::BuildImageTree(DataRecord::Get().TreeView1(), patientUid); }

void frmMain::BuildViewerImageTree(qint64 patientUid) {
    ImageTree::BuildImageTree(FrmDcmview::Get().TreeView1(), patientUid);
}

void frmMain::ResetImageFolder() { ReportImages::ResetImageFolder(true); }

// The receiver finds data.mdb in its working folder, so it is started in the
// program folder, whatever folder the workstation was started from. Its
// start is not waited for, and a missing program shows nothing.
void frmMain::图像接收_Click() {
    Shell::Execute(QStringLiteral("Open"), App::File(QStringLiteral("pelquin")), QString(), App::Path(),
                   Shell::SW_SHOWNORMAL);
}
