// A stand-in for the receiver: records one or more received studies as
// Patient and Study rows of a data.mdb and announces each to a running
// workstation with message 0x466, as the receiver does after it has stored a
// new study. Used to see the study list's live feed without a DICOM sender.
//
//   fake_receiver --db PATH [--name NAME] [--patient-id ID] [--sex M|F|O]
//                 [--age 045Y] [--modality CR] [--date yyyy-mm-dd]
//                 [--time hh:mm:ss] [--count N] [--no-send] [--send-only UID]
//                 [--timeout MS]
//
// Prints one line per study: the PatientUID and whether a window took the
// notice ("sent", "no window", "timed out" or "not sent").
#include "core/ModADOconnect.h"
#include "platform/winmsg.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QUuid>
#include <cstdio>

namespace {
constexpr uint32_t WM_NEW_STUDY = 0x466;
const QString WorkstationCaption = QStringLiteral("Kelvora");

QString notify(qint64 uid, int timeoutMs) {
    const WinMsg::Window w = WinMsg::FindWindow(WorkstationCaption);
    if (!w) return QStringLiteral("no window");
    return WinMsg::SendMessage(w, WM_NEW_STUDY, uid, 0, nullptr, timeoutMs) ? QStringLiteral("sent")
                                                                           : QStringLiteral("timed out");
}

QVariant orNull(const QString& s) { return s.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(s); }
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription("Records received studies and announces them to the workstation.");
    p.addHelpOption();
    const QDateTime now = QDateTime::currentDateTime();
    p.addOptions({
        {"db", "The data.mdb to write.", "path"},
        {"name", "Patient name.", "text", QStringLiteral("测试病人")},
        {"patient-id", "Patient ID (a number is added when --count > 1).", "text", "P0001"},
        {"sex", "Sex code.", "code", "M"},
        {"age", "Patient age as received.", "text", "045Y"},
        {"modality", "Modality.", "text", "CR"},
        {"date", "Receive date.", "yyyy-mm-dd", now.date().toString(Qt::ISODate)},
        {"time", "Receive time.", "hh:mm:ss", now.time().toString("hh:mm:ss")},
        {"count", "Number of studies.", "n", "1"},
        {"no-send", "Write the rows but announce nothing."},
        {"send-only", "Write nothing; announce this PatientUID.", "uid"},
        {"timeout", "Time-out of each notice in ms.", "ms", QString::number(WinMsg::DefaultTimeoutMs)},
    });
    p.process(app);
    const int timeoutMs = p.value("timeout").toInt();

    if (p.isSet("send-only")) {
        const qint64 uid = p.value("send-only").toLongLong();
        std::printf("%lld %s\n", static_cast<long long>(uid), qPrintable(notify(uid, timeoutMs)));
        return 0;
    }
    if (!p.isSet("db")) {
        std::fprintf(stderr, "--db is required\n");
        return 2;
    }
    ModADOconnect::SetDatabasePath(p.value("db"));
    try {
        ModADOconnect::OpenConnection();
    } catch (const DbOpenError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Description));
        return 1;
    }
    const int count = std::max(1, p.value("count").toInt());
    for (int i = 0; i < count; ++i) {
        QString patientId = p.value("patient-id");
        if (count > 1) patientId += QString::number(i + 1);
        QueryResult r = ModADOconnect::ExecuteSql(
            "insert into Patient (PatientID, PatientsSex, PatientsName) values (?, ?, ?)",
            {patientId, orNull(p.value("sex")), orNull(p.value("name"))});
        if (r.ErrorNumber() != 0) {
            std::fprintf(stderr, "Patient: %s\n", qPrintable(r.ErrorDescription()));
            return 1;
        }
        const qint64 uid = r.LastInsertId();
        const QString studyUid = "1.2.826.0.1.3680043.2." + QUuid::createUuid().toString(QUuid::Id128).left(20);
        r = ModADOconnect::ExecuteSql(
            "insert into Study (PatientID, StudyInstanceUID, PatientsAge, Modality, AccessDate, AccessTime, "
            "Status, PatientUID) values (?, ?, ?, ?, ?, ?, Null, ?)",
            {patientId, studyUid, orNull(p.value("age")), orNull(p.value("modality")), p.value("date"),
             p.value("time"), uid});
        if (r.ErrorNumber() != 0) {
            std::fprintf(stderr, "Study: %s\n", qPrintable(r.ErrorDescription()));
            return 1;
        }
        const QString outcome = p.isSet("no-send") ? QStringLiteral("not sent") : notify(uid, timeoutMs);
        std::printf("%lld %s\n", static_cast<long long>(uid), qPrintable(outcome));
        std::fflush(stdout);
    }
    ModADOconnect::CloseConnection();
    return 0;
}
