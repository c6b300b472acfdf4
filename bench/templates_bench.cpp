// Template manager benchmark: how long the real template manager takes to
// open and to list a body part's templates on a large template catalogue,
// against the same statements stepped through with the sqlite3 library.
//
// It fills a copy of the delivered data.mdb with 10,000 templates over 50
// body parts and 500 categories (10 categories a part, 20 templates a
// category) and times, each as the median of several warm runs:
//   - opening: the manager's load (theme, item captions, the tree of parts
//     and categories, the template grid, the part list), then unloading;
//   - a part clicked: the part's 200 templates listed in the grid and the
//     first one shown (its part picked, the part's categories listed);
//   - a category clicked: its 20 templates listed and the first one shown;
//   - the same statements run bare: prepared, every row stepped, every
//     column read as text, on one connection kept for the run;
// the program's round and the bare round taken in turn. It prints both and
// their ratios.
//
//   templates_bench [--runs N] [--keep DIR]
#include "bench/support.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Startup.h"
#include "dictionaries/FrmMBmanager.h"
#include "platform/app.h"
#include "platform/msgbox.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr int Parts = 50, CategoriesPerPart = 10, TemplatesPerCategory = 20;

const char* Findings =
    "胸廓对称，气管居中，两肺纹理清晰，未见明显实质性病变，两肺门不大，心影大小形态正常，"
    "两膈面光整，肋膈角锐利。所见骨质结构未见明显异常。";

bool fill(const QString& path) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench-fill");
    db.setDatabaseName(path);
    if (!db.open()) return false;
    QSqlQuery q(db);
    q.exec("PRAGMA journal_mode=WAL");
    q.exec("PRAGMA synchronous=OFF");
    db.transaction();
    q.exec("delete from templet");
    q.exec("delete from assortpart");
    q.exec("delete from bodypart");
    QSqlQuery part(db), category(db), templ(db);
    part.prepare("insert into bodypart(partid,partname) values(?,?)");
    category.prepare("insert into assortpart(assortid,assortname,partid) values(?,?,?)");
    templ.prepare("insert into templet(assortid,checkname,checksymptom,checkconclusion) values(?,?,?,?)");
    int assortid = 0;
    for (int p = 1; p <= Parts; ++p) {
        part.addBindValue(p);
        part.addBindValue(QStringLiteral("部位%1").arg(p));
        if (!part.exec()) return false;
        for (int c = 0; c < CategoriesPerPart; ++c) {
            ++assortid;
            category.addBindValue(assortid);
            category.addBindValue(QStringLiteral("部位%1分类%2").arg(p).arg(c + 1));
            category.addBindValue(p);
            if (!category.exec()) return false;
        }
    }
    // Templates are written category by category in turn, so that a part's
    // templates lie spread over the table as years of use leave them.
    for (int t = 0; t < TemplatesPerCategory; ++t)
        for (int a = 1; a <= assortid; ++a) {
            templ.addBindValue(a);
            templ.addBindValue(QStringLiteral("检查%1").arg(a));
            templ.addBindValue(QString::fromUtf8(Findings));
            templ.addBindValue(QStringLiteral("模板%1的诊断意见第%2条。").arg(a).arg(t + 1));
            if (!templ.exec()) {
                std::fprintf(stderr, "template insert: %s\n", qPrintable(templ.lastError().text()));
                return false;
            }
        }
    db.commit();
    q.exec("ANALYZE");
    q.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    q.finish();
    part.finish();
    category.finish();
    templ.finish();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("bench-fill");
    return true;
}

// The bare statements one after the other: prepared, every row stepped,
// every column read; the rows of all of them.
double bare(sqlite3* db, const QStringList& statements, int* rows) {
    double ms = 0;
    int count = 0;
    for (const QString& sql : statements) {
        int n = 0;
        ms += Bench::BareQuery(db, sql, {}, &n);
        count += n;
    }
    if (rows) *rows = count;
    return ms;
}
}

int main(int argc, char** argv) {
    Bench::OffscreenUnlessDisplay();
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOptions({{"runs", "Timed runs of each measurement.", "n", "25"},
                  {"keep", "Keep the filled database in this folder (reused when present).", "dir"}});
    p.process(app);
    const int runs = std::max(3, p.value("runs").toInt());

    QTemporaryDir tmp;
    const QString folder = p.isSet("keep") ? p.value("keep") : tmp.path();
    QDir().mkpath(folder + "/img");
    const QString dbPath = folder + "/data.mdb";
    if (!QFile::exists(dbPath)) {
        if (!Bench::CopyDelivered("data.mdb", folder)) {
            std::fprintf(stderr, "no delivered data.mdb beside the program\n");
            return 1;
        }
        if (!fill(dbPath)) {
            std::fprintf(stderr, "filling the catalogue failed\n");
            return 1;
        }
    }
    Bench::CopyDelivered("options.ini", folder);
    Bench::OpenProgramFolder(folder);
    // A kept catalogue of an earlier build gets the indexes the program adds
    // at its start.
    Startup::AddMissingIndexes();
    MsgBoxTest::Install();
    Mmain::LoadTheme();
    for (auto& r : Mmain::UserRights) r = true;

    const int part = Parts / 2;
    // The part's middle category.
    const int category = (part - 1) * CategoriesPerPart + CategoriesPerPart / 2;
    const QString partKey = QStringLiteral("ro%1").arg(part), categoryKey = QStringLiteral("xu%1").arg(category);

    // The bare statements of each step: prepared, every row stepped, every
    // column read, on one connection kept for the run.
    const Bench::BareDb bareDb(dbPath);
    const QStringList openStatements{
        "select * from bgxm order by xmid",
        "select partid,partname from bodypart order by partid",
        "select a.assortid,a.assortname,b.partid from assortpart a, bodypart b where a.partid=b.partid "
        "order by a.assortid",
        "select partid,partname from bodypart"};
    // A node's list, its first template read with its names, and the
    // categories of its part.
    auto firstOf = [](const QString& sql, int id) {
        const QueryResult r = ModADOconnect::OpenQuery(sql, {id});
        return r.ErrorNumber() == 0 ? r.Data()->Text(0) : QStringLiteral("0");
    };
    const QString read = "select a.*,b.assortname,c.partname,c.partid from templet a, assortpart b, bodypart c where "
                         "a.assortid=b.assortid and b.partid=c.partid and  mbid=";
    const QStringList partStatements{
        QStringLiteral("select a.mbid,a.checkconclusion from templet a, assortpart b where a.assortid=b.assortid "
                       "and b.partid=%1 order by mbid")
            .arg(part),
        read + firstOf("select a.mbid from templet a, assortpart b where a.assortid=b.assortid and b.partid=? "
                       "order by mbid limit 1",
                       part),
        QStringLiteral("select assortid,assortname from assortpart where partid=%1").arg(part)};
    const QStringList categoryStatements{
        QStringLiteral("select mbid,checkconclusion from templet where assortid=%1 order by mbid").arg(category),
        read + firstOf("select mbid from templet where assortid=? order by mbid limit 1", category),
        QStringLiteral("select assortid,assortname from assortpart where partid=%1").arg(part)};

    FrmMBmanager& f = FrmMBmanager::Get();
    std::vector<double> open, clicked, clickedCategory, bareOpen, bareClick, bareCategory;
    int templates = 0, categoryTemplates = 0, nodes = 0, openRows = 0, clickRows = 0, categoryRows = 0;
    // The program's round and the bare round in turn; the first of each
    // warms the caches and is not counted.
    for (int i = 0; i < runs + 1; ++i) {
        QElapsedTimer t;
        t.start();
        f.Load();
        const double o = t.nsecsElapsed() / 1e6;
        t.restart();
        f.ClickNode(partKey);
        const double c = t.nsecsElapsed() / 1e6;
        templates = f.MSHFlexGrid1()->Rows() - 1;
        t.restart();
        f.ClickNode(categoryKey);
        const double cc = t.nsecsElapsed() / 1e6;
        categoryTemplates = f.MSHFlexGrid1()->Rows() - 1;
        nodes = f.TreeView1()->Count();
        f.Unload();
        // Between openings the program's event loop runs, as it does for a user.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        const double bo = bare(bareDb.Handle(), openStatements, &openRows);
        const double bc = bare(bareDb.Handle(), partStatements, &clickRows);
        const double bcc = bare(bareDb.Handle(), categoryStatements, &categoryRows);
        if (i > 0) {
            open.push_back(o), clicked.push_back(c), clickedCategory.push_back(cc);
            bareOpen.push_back(bo), bareClick.push_back(bc), bareCategory.push_back(bcc);
        }
    }

    const double mo = Bench::Median(open), mc = Bench::Median(clicked), mcc = Bench::Median(clickedCategory);
    const double bo = Bench::Median(bareOpen), bc = Bench::Median(bareClick), bcc = Bench::Median(bareCategory);
    std::printf("catalogue: %d parts, %d categories, %d templates; tree of %d nodes; part %d lists %d templates, "
                "category %d lists %d\n",
                Parts, Parts * CategoriesPerPart, Parts * CategoriesPerPart * TemplatesPerCategory, nodes, part,
                templates, category, categoryTemplates);
    std::printf("median of %d runs, warm cache, program and bare in turn\n\n", runs);
    std::printf("opening the manager          %8.2f ms   bare statements %8.2f ms (%d rows)   ratio %.2f\n", mo, bo,
                openRows, mo / bo);
    std::printf("clicking a part              %8.2f ms   bare statements %8.2f ms (%d rows)   ratio %.2f\n", mc, bc,
                clickRows, mc / bc);
    std::printf("clicking a category          %8.2f ms   bare statements %8.2f ms (%d rows)   ratio %.2f\n", mcc, bcc,
                categoryRows, mcc / bcc);
    std::printf("opening and a part           %8.2f ms   bare statements %8.2f ms              ratio %.2f (target <= 2)\n",
                mo + mc, bo + bc, (mo + mc) / (bo + bc));
    return 0;
}
