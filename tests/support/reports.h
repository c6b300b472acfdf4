#pragma once
// Reports, studies and report images made straight in the open database, for
// the tests of the report road. Header only: the receiver's tests, which
// link no editor, share the support folder.
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "editor/DataRecord.h"
#include "mainwindow/frmMain.h"
#include "platform/storagepaths.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include <QBuffer>
#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace ReportTest {

// A reports row with the named columns set; returns its key.
inline qint64 AddReport(const QVariantMap& fields) {
    QStringList names, marks;
    QVariantList values;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        names << it.key();
        marks << "?";
        values << it.value();
    }
    const QueryResult r = ModADOconnect::ExecuteSql(
        "insert into reports (" + names.join(',') + ") values (" + marks.join(',') + ")", values);
    if (r.ErrorNumber() != 0) qWarning() << r.ErrorDescription();
    return r.LastInsertId();
}

// A received study: its Patient and Study rows (PatientID "ID-" + name,
// StudyInstanceUID "1.2." + the new PatientUID); returns the PatientUID.
inline qint64 AddStudy(const QString& name, const QVariant& sex, const QString& date, const QVariant& status,
                       const QString& age = "045Y", const QString& modality = "CR") {
    const QueryResult r = ModADOconnect::ExecuteSql(
        "insert into Patient (PatientID, PatientsSex, PatientsName) values (?,?,?)", {"ID-" + name, sex, name});
    const qint64 uid = r.LastInsertId();
    ModADOconnect::ExecuteSql("insert into Study (PatientID, StudyInstanceUID, PatientsAge, Modality, AccessDate, "
                              "AccessTime, Status, PatientUID) values (?,?,?,?,?,?,?,?)",
                              {"ID-" + name, "1.2." + QString::number(uid), age, modality, date, "08:30:00", status,
                               uid});
    return uid;
}

// A file of four bytes at path, its folders made; false when that fails.
inline bool Touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("DICM") == 4;
}

// A catalogued image of the study (its dcmImage row, and its Series row when
// the series is new), with its file where the receiver puts it; returns the
// file's path.
inline QString AddImage(const QString& receiveFolder, qint64 uid, const QString& modality, const QString& series,
                        const QString& sop) {
    const QueryResult s =
        ModADOconnect::OpenQuery("select StudyInstanceUID,PatientID from Study where PatientUID=?", {uid});
    const QString study = s.Data()->Text(0), patient = s.Data()->Text(1);
    ModADOconnect::ExecuteSql("insert into dcmImage (SOPInstanceUID,SeriesInstanceUID,StudyInstanceUID,Modality,"
                              "InstanceNumber,SeriesNumber) values (?,?,?,?,?,?)",
                              {sop, study + "." + series, study, modality, "1", series});
    if (ModADOconnect::OpenQuery("select 1 from Series where SeriesInstanceUID=?", {study + "." + series})
            .ErrorNumber() != 0)
        ModADOconnect::ExecuteSql("insert into Series (Modality,SeriesInstanceUID,SeriesNumber,"
                                  "ReferencedStudyComponent) values (?,?,?,?)",
                                  {modality, study + "." + series, series, study});
    const QString path = ReceivedFiles::ImagePath(receiveFolder, modality, patient, series, sop);
    Touch(path);
    return path;
}

// One column of a reports row, by name; invalid when there is no such row.
inline QVariant Column(qint64 ctid, const QString& column) {
    const QueryResult r = ModADOconnect::OpenQuery("select " + column + " from reports where ctid=?", {ctid});
    return r.ErrorNumber() == 0 ? r.Data()->Fields(0) : QVariant();
}

// The Null of a text column.
inline QVariant Null() { return QVariant(QMetaType(QMetaType::QString)); }

// A small JPEG whose content varies with seed.
inline QByteArray Jpeg(int seed, int width = 40, int height = 30) {
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(QColor::fromHsv((seed * 47) % 360, 200, 200));
    QPainter p(&img);
    p.drawText(2, height / 2, QString::number(seed));
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG");
    return bytes;
}

// Fills the editor's required fields with values that pass its checks and
// enables the fields, as for a new report.
inline void FillValidReport(DataRecord& f) {
    f.SetEditFieldsEnabled(true);
    f.Text1()->SetText("X2024001");
    f.Text2()->SetText("张三");
    f.Text3()->SetText("男");
    f.Text4()->SetText("45");
    f.ComboAge()->SetText("岁");
    f.Text9()->SetText(QDate::currentDate().toString(Qt::ISODate));
    f.Text10()->SetText("1");
    f.Text12()->SetText("王医生");
    f.Text13()->SetText("");
    f.Combopart()->SetText("胸部");
    f.Text15()->SetText("两肺纹理清晰。");
    f.Text16()->SetText("胸部未见异常。");
}

// The enabled state of the editor's buttons, in a fixed order, as a word of
// 0 and 1: New Enable Copy Save Del mbzr Swmb Clear Print Addpic.
inline QString ButtonWord(DataRecord& f) {
    QString s;
    for (ThemedButton* b : {f.ButtnNew(), f.ButtnEnable(), f.ButtnCopy(), f.ButtnSave(), f.ButtnDel(), f.Buttnmbzr(),
                            f.ButtnSwmb(), f.ButtnClear(), f.ButtnPrint(), f.Addpic()})
        s += b->isEnabled() ? '1' : '0';
    return s;
}

// The main window shown on its report list (1) or its study list (2), as its
// list buttons switch to them.
inline frmMain& ShowMainList(int list) {
    Mmain::MainListMode = 0;
    frmMain& m = frmMain::Get();
    m.Show();
    if (list == 1)
        m.BtnList1_Click();
    else
        m.BtnList2_Click();
    return m;
}

// The editor as the editor's tests start on it: the administrator signed
// in, the form laid out for a 1024 x 768 screen, on its first page with the
// layout fixed, the first assist tab and the first description category.
inline DataRecord& EditorAtStart() {
    SignIn(QStringLiteral("系统管理员"));
    Forms::SetScreenSize({1024, 768});
    DataRecord& f = DataRecord::Get();
    f.EditorPage = 0;
    f.LayoutFollowsWindow = 0;
    f.AssistTab = 0;
    f.DescriptionCategory = 0;
    return f;
}

// Closes the editor without its question about an unsaved report.
inline void CloseEditor(DataRecord& f) {
    if (!f.IsLoaded()) return;
    f.ButtnSave()->setEnabled(false);
    f.Unload();
}
inline void CloseEditor() { CloseEditor(DataRecord::Get()); }

// How the editor's tests start: StartFormTest, then signed in as 王医生 with
// no image slot marked as filled. False when the program folder could not be
// made.
inline bool StartEditorTest(std::unique_ptr<ProgramFolder>& folder, std::unique_ptr<MsgBoxCatcher>& boxes) {
    if (!StartFormTest(folder, boxes)) return false;
    SignIn(QStringLiteral("王医生"));
    Mmain::ImageSlotFlags.fill(false);
    return true;
}
// And how they end: the editor closed without its question, then EndFormTest.
inline void EndEditorTest(std::unique_ptr<ProgramFolder>& folder, std::unique_ptr<MsgBoxCatcher>& boxes) {
    CloseEditor();
    EndFormTest(folder, boxes);
}
}
