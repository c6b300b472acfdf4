#include "editor/ReportLoader.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "editor/DataRecord.h"
#include "editor/ReportImages.h"
#include "editor/ReportRecord.h"
#include "editor/ReportStore.h"
#include "platform/msgbox.h"
#include <QDate>

using namespace Mmain;
using namespace ReportRecord;

namespace {
bool isView(ReportHandOff m) {
    return m == ReportHandOff::MainView || m == ReportHandOff::PriorView || m == ReportHandOff::QueryView ||
           m == ReportHandOff::StudyReport;
}
bool isCopy(ReportHandOff m) { return m == ReportHandOff::MainCopy || m == ReportHandOff::PriorCopy; }

void enable(ThemedButton* b, bool on) { b->SetDispProperty(ThemedButton::DispEnabled, on ? -1 : 0); }

void write(QWidget* box, const QString& text) {
    if (auto* t = qobject_cast<ThemedTextBox*>(box))
        t->SetText(text);
    else if (auto* a = qobject_cast<ThemedTextArea*>(box))
        a->SetText(text);
    else if (auto* c = qobject_cast<ComboBox*>(box))
        c->SetText(text);
}

// The fields in the order they are written: the department before the
// requesting doctor, whose list a change of department refills.
void writeFields(DataRecord& f, const Recordset& row, ReportHandOff mode) {
    const bool view = isView(mode), copy = isCopy(mode);
    const QString today = IsoDate(QDate::currentDate());
    struct Field {
        QWidget* box;
        QString text;
    };
    const Field fields[] = {
        {f.Text1(), row.Text(obligate5)},
        {f.Text2(), row.Text(brname)},
        {f.Text3(), row.Text(sex)},
        {f.Text4(), FieldText(row.Fields(age))},
        {f.ComboAge(), row.Text(ageunit)},
        {f.Text5(), row.Text(bedid)},
        {f.Text6(), row.Text(sectionoffice)},
        {f.Text7(), row.Text(utpatientid)},
        {f.Text8(), row.Text(inpatientid)},
        {f.Text9(), copy ? today : DateText(row.Fields(pgdate))},
        {f.Text10(), FieldText(row.Fields(obligate1))},
        {f.Text11(), row.Text(pgdr)},
        {f.Text12(), copy ? CurrentUserName : row.Text(rpdr)},
        {f.Text13(), FeeText(row.Fields(times))},
        {f.Combopart(), row.Text(part)},
        {f.Combojs(), row.Text(checktechnique)},
        {f.Text14(), row.Text(checkname)},
        {f.Text15(), row.Text(checksymptom)},
        {f.Text16(), row.Text(checkconclusion)},
        {f.Text17(), row.Text(obligate2)},
        {f.Text18(), row.Text(obligate3)},
        {f.Text19(), row.Text(obligate4)},
    };
    for (const Field& field : fields) {
        // A report on view is locked before its values go in; the reporting
        // doctor keeps its state in every mode.
        if (view && field.box != f.Text12()) field.box->setEnabled(false);
        write(field.box, field.text);
    }
}

// Each slot's source reference, split into its path and frame boxes. A
// reference that does not split into exactly two parts is reported once and
// leaves that slot's boxes empty.
void writeReferences(DataRecord& f, const Recordset& row) {
    for (int n = 1; n <= 4; ++n) {
        const QString ref = row.Text(PicRef(n));
        if (ref.isEmpty()) continue;
        if (!f.SetImageSourceRef(n - 1, ref))
            MsgBox(QStringLiteral("图像数据调入出错，一副图象未能打开"), vb::vbCritical, QStringLiteral("提示"));
    }
}

// The pictures: each stored JPEG becomes its slot's working file and
// picture. The slot files of the report shown before go first; a flag is
// left set exactly for a slot that now holds a picture.
void writePictures(DataRecord& f, const Recordset& row) {
    ReportImages::ResetImageFolder(true);
    for (int n = 1; n <= 4; ++n) {
        const QByteArray jpeg = row.Fields(PicJpg(n)).toByteArray();
        if (row.IsNull(PicJpg(n)) || jpeg.isEmpty()) continue;
        // A picture that cannot be written or read is reported; its slot
        // stays empty.
        if (!f.LoadImageSlotBytes(n - 1, jpeg))
            MsgBox(QStringLiteral("图像数据调入出错，一副图象未能打开"), vb::vbCritical, QStringLiteral("提示"));
    }
    for (int k = 0; k < 4; ++k) ImageSlotFlags[size_t(k)] = f.ImageSlotFilled(k);
}

void setButtons(DataRecord& f, ReportHandOff mode) {
    const bool edit = UserRights[1];
    switch (mode) {
    case ReportHandOff::MainView:
    case ReportHandOff::QueryView:
    case ReportHandOff::PriorView:
        for (ThemedButton* b : {f.ButtnNew(), f.ButtnEnable(), f.ButtnDel(), f.ButtnCopy()}) enable(b, edit);
        if (mode == ReportHandOff::PriorView) enable(f.ButtnPrint(), true);
        for (ThemedButton* b : {f.ButtnSave(), f.Buttnmbzr(), f.ButtnSwmb(), f.ButtnClear(), f.Addpic()})
            enable(b, false);
        break;
    case ReportHandOff::StudyReport:
        for (ThemedButton* b :
             {f.ButtnNew(), f.ButtnSave(), f.ButtnCopy(), f.Buttnmbzr(), f.ButtnSwmb(), f.ButtnClear(), f.Addpic()})
            enable(b, false);
        break;
    case ReportHandOff::MainCopy:
    case ReportHandOff::MainModify:
        f.SetEditFieldsEnabled(true);
        enable(f.Addpic(), true);
        for (ThemedButton* b : {f.ButtnNew(), f.ButtnEnable(), f.ButtnDel(), f.ButtnCopy(), f.ButtnPrint()})
            enable(b, false);
        break;
    case ReportHandOff::PriorCopy:
        for (ThemedButton* b : {f.ButtnNew(), f.ButtnEnable(), f.ButtnDel(), f.ButtnCopy(), f.ButtnPrint()})
            enable(b, false);
        for (ThemedButton* b : {f.ButtnSave(), f.Buttnmbzr(), f.ButtnSwmb(), f.ButtnClear()}) enable(b, true);
        break;
    }
}

void setMembers(DataRecord& f, ReportHandOff mode, const QString& key) {
    const bool copy = isCopy(mode);
    const bool listed = mode != ReportHandOff::PriorView && mode != ReportHandOff::QueryView;
    f.SetViewSytle(mode == ReportHandOff::StudyReport ? QStringLiteral("1") : QStringLiteral("0"));
    f.UpdateTable = listed;
    f.Savebj = copy ? QStringLiteral("insert") : QStringLiteral("update");
    f.UpdateId = copy ? QString() : key;
}
}

bool LoadReportIntoEditor(const QString& key, ReportHandOff mode) {
    // The row is read first: a report that cannot be read leaves the editor
    // exactly as it was, its pictures included.
    bool isNumber = false;
    const qint64 ctid = key.trimmed().toLongLong(&isNumber);
    const QueryResult r = isNumber ? ModADOconnect::OpenQuery(QStringLiteral("select * from reports where ctid=?"), {ctid})
                                   : QueryResult();
    if (!isNumber || r.ErrorNumber() != 0) {
        MsgBox(isNumber ? r.ErrorDescription() : ModADOconnect::NoRowsText, vb::vbCritical,
               QStringLiteral("系统错误"));
        return false;
    }
    const Recordset& row = *r.Data();
    DataRecord& f = DataRecord::Get();
    // The key handed over is the row's own.
    const QString rowKey = row.Text(ReportRecord::ctid);

    // Only now the image area of the report shown before is emptied.
    f.EmptyImageSlots();
    f.ClearViewer();
    writeFields(f, row, mode);
    bool hasStudy = false;
    const qint64 study = qint64(row.Fields(obligate6).toDouble(&hasStudy));
    // The prior-reports dialog and the query form open every series of the
    // study; the main window's hand-offs show them closed.
    const bool openSeries =
        mode == ReportHandOff::PriorView || mode == ReportHandOff::PriorCopy || mode == ReportHandOff::QueryView;
    if (hasStudy && study > 0)
        f.BuildImageTree(study, openSeries ? ImageTree::SeriesNodes::Expanded : ImageTree::SeriesNodes::Collapsed);
    writeReferences(f, row);
    writePictures(f, row);
    setButtons(f, mode);
    setMembers(f, mode, rowKey);
    f.LoadedStamp = ReportStore::ReportStamp(row);
    f.LoadedStampId = rowKey;
    return true;
}
