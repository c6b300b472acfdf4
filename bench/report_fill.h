#pragma once
// Makes the large database that the query and statistics benchmarks search:
// a copy of the delivered data.mdb with N reports spread evenly over ten
// years (2016-01-01 to 2025-12-31), written by SQLite itself in one
// statement (a recursive series), with the table's indexes dropped while the
// rows go in and made again afterwards. A million reports take some seconds.
// Both benchmarks also start and time alike: Run and FormAgainstBare.
#include "bench/support.h"
#include "core/Mmain.h"
#include <QCommandLineParser>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

namespace ReportFill {

inline const QDate First(2016, 1, 1);
inline const QDate Last(2025, 12, 31);
inline int Days() { return int(First.daysTo(Last)) + 1; }

inline const QStringList Departments{"内科", "外科", "骨科", "儿科", "妇产科", "急诊科", "五官科", "体检中心"};
inline const QStringList Requesting{"王建国", "李秀英", "张伟", "刘洋", "陈志强", "杨丽", "赵敏", "黄磊", "周静", "吴芳"};
inline const QStringList Reporting{"王医生", "李医生", "赵医生", "刘医生", "陈医生", "杨医生"};
inline const QStringList Parts{"胸部", "腹部", "头颅", "颈椎", "胸椎", "腰椎", "骨盆", "上肢", "下肢", "消化道", "泌尿系"};
inline const QStringList Surnames{"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴", "徐", "孙", "马", "朱", "胡"};
inline const QStringList Given{"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰", "涛", "明", "超"};
inline const QStringList Conclusions{"两肺未见明显异常。", "右下肺炎症，建议治疗后复查。", "腰椎退行性变。",
                                     "左膝关节骨质增生。", "心影增大，请结合临床。", "未见骨折征象。"};
inline const char* Findings =
    "胸廓对称，气管居中，两肺纹理清晰，未见明显实质性病变，两肺门不大，心影大小形态正常，"
    "两膈面光整，肋膈角锐利。";

// "case <expr> when 0 then 'a' when 1 then 'b' ... end" over a list.
inline QString pick(const QString& expr, const QStringList& values) {
    QString s = "(case (" + expr + ") % " + QString::number(values.size());
    for (int i = 0; i < values.size(); ++i) s += QString(" when %1 then '%2'").arg(i).arg(values[i]);
    return s + " end)";
}

inline bool exec(sqlite3* db, const QString& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n  in: %.200s\n", err ? err : "?", sql.toUtf8().constData());
        sqlite3_free(err);
        return false;
    }
    return true;
}

// Copies delivered (the build's data.mdb) to path and fills it.
inline bool Make(const QString& delivered, const QString& path, int reports) {
    QFile::remove(path);
    if (!QFile::copy(delivered, path)) return false;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return false;
    QElapsedTimer t;
    t.start();
    bool ok = exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; PRAGMA cache_size=-200000;");
    // The indexes are made again once the rows are in: much faster than
    // keeping them up to date row by row.
    std::vector<QString> indexes, names;
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "select name, sql from sqlite_master where type='index' and tbl_name='reports' "
                               "and sql is not null", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            indexes.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))));
            names.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
        }
        sqlite3_finalize(st);
    }
    for (const QString& n : names) ok = ok && exec(db, "drop index " + n);
    // Three independent hashes of the row number pick the values.
    const QString h1 = "((i * 2654435761) % 1000003)", h2 = "((i * 40503 + 12345) % 999983)",
                  h3 = "((i * 69069 + 1) % 1048573)";
    const QString day = QString("date('%1', '+' || (i * %2 / %3) || ' days')")
                            .arg(First.toString(Qt::ISODate)).arg(Days()).arg(reports);
    const QString name = pick(h1 + " / 7", Surnames) + " || " + pick(h2 + " / 11", Given) + " || " +
                         "(case when " + h3 + " % 3 = 0 then '' else " + pick(h3 + " / 5", Given) + " end)";
    const QString insert =
        QString("with recursive n(i) as (select 0 union all select i + 1 from n where i < %1) "
                "insert into reports (brname, sex, age, ageunit, bedid, sectionoffice, utpatientid, inpatientid, "
                "pgdate, rpdate, pgdr, rpdr, facility, times, part, checktechnique, checkname, checksymptom, "
                "checkconclusion, obligate1, obligate2, obligate3, obligate4, obligate5, obligate6, obligate8) "
                "select %2, (case when %3 % 2 = 0 then '男' else '女' end), 1 + %4 % 90, '岁', "
                "'1390000' || (1000 + %3 % 9000), %5, %6, 'ZY' || (100000 + i), %7, %7, %8, %9, 'DR', "
                "30 + (%3 % 340) * 0.5, %10, 'DR', %10 || '正位片', '%11' || %10 || '检查号' || i || '。', %12, 1, "
                "(%4 % 60) || '床', 'MZ' || (200000 + i), '阴性', 'X' || substr('000000' || (i + 1), -7), 0, "
                "'Y' from n")
            .arg(reports - 1)
            .arg(name, h1, h2, pick(h1 + " / 3", Departments), pick(h2 + " / 13", Requesting), day,
                 pick(h3 + " / 7", Reporting), pick(h1 + " / 17", Reporting))
            .arg(pick(h2 + " / 19", Parts), QString::fromUtf8(Findings), pick(h3 + " / 23", Conclusions));
    ok = ok && exec(db, "begin") && exec(db, insert);
    for (const QString& sql : indexes) ok = ok && exec(db, sql);
    ok = ok && exec(db, "commit") && exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
    std::printf("made %d reports over %d days in %.1f s\n", reports, Days(), t.elapsed() / 1000.0);
    return ok;
}

// The start of a query benchmark: its options read (--reports, --runs,
// --keep), then the program working in its folder (the kept one, else a
// temporary one) on a database of that many reports, made there when it is
// missing, with the build's options.ini, its theme, every right and message
// boxes answered. ok is false when the database could not be made.
class Run {
public:
    explicit Run(const QCoreApplication& app) {
        QCommandLineParser p;
        p.addHelpOption();
        p.addOptions({{"reports", "Reports to make.", "n", "1000000"},
                      {"runs", "Timed runs of each measurement.", "n", "9"},
                      {"keep", "Keep the filled database in this folder (reused when present).", "dir"}});
        p.process(app);
        reports = p.value("reports").toInt();
        runs = std::max(3, p.value("runs").toInt());
        const QString folder = p.isSet("keep") ? p.value("keep") : m_tmp.path();
        QDir().mkpath(folder + "/img");
        dbPath = folder + "/data.mdb";
        if (!QFile::exists(dbPath) && !Make(QCoreApplication::applicationDirPath() + "/data.mdb", dbPath, reports))
            return;
        Bench::CopyDelivered("options.ini", folder);
        Bench::OpenProgramFolder(folder);
        MsgBoxTest::Install();
        Mmain::LoadTheme();
        for (auto& r : Mmain::UserRights) r = true;
        ok = true;
    }
    int reports = 0, runs = 0;
    QString dbPath;
    bool ok = false;

private:
    QTemporaryDir m_tmp;
};

// Each value as the text it is bound as.
inline QStringList TextParams(const QVariantList& params) {
    QStringList l;
    for (const QVariant& v : params) l << v.toString();
    return l;
}

struct Timing {
    double form, bare;
};

// The medians of `runs` runs of the form's step and of the bare query, taken
// in turn; a first run of both, not counted, warms the caches.
inline Timing FormAgainstBare(int runs, const std::function<void()>& form, const std::function<double()>& bare) {
    std::vector<double> f, b;
    for (int i = 0; i < runs + 1; ++i) {
        const double ms = Bench::TimeMs(form);
        const double bm = bare();
        if (i > 0) f.push_back(ms), b.push_back(bm);
    }
    return {Bench::Median(f), Bench::Median(b)};
}

// The bare query and the median under the names the query benchmarks use.
inline double Bare(const QString& path, const QString& sql, const QStringList& params, int* rows) {
    return Bench::BareQuery(path, sql, params, rows);
}
using Bench::Median;
}
