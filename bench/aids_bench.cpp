// Vocabulary suggestion benchmark: with 10,000 vocabulary terms, the time
// from a keystroke in the findings box of the report editor to the
// suggestion panel repainted as the user sees it (the labels captioned,
// flowed, the panel sized and painted), against the bare SQLite LIKE query of
// the same character (the same statement, every row read through the sqlite3
// library on one connection kept for the run) in the same run; target at
// most 2 times. Characters found in many terms (more than the thousand
// listed), in some and in none are timed apart; the first keystroke that has
// to make the labels, and the keystroke with the panel laid out but not yet
// painted, are printed too.
//
//   aids_bench [--terms N] [--runs N]
#include "bench/support.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "editor/DataRecord.h"
#include "platform/app.h"
#include "platform/msgbox.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QInputMethodEvent>
#include <QTemporaryDir>
#include <cstdio>

namespace {
// Terms made of a place, a sign and a degree, as radiologists write them,
// with a category of a few words.
bool fillVocabulary(int terms) {
    const QStringList places{"左肺上叶", "右肺下叶", "两肺门", "纵隔", "心影", "主动脉弓", "左侧膈面", "右侧肋膈角",
                             "颈椎", "胸椎", "腰椎", "骶髂关节", "左膝关节", "右髋关节", "肝区", "胆囊区", "双肾区",
                             "膀胱区", "鼻窦", "颅骨", "肩关节", "腕关节", "踝关节", "跟骨"};
    const QStringList signs{"斑片状模糊影", "结节状高密度影", "条索状影", "纹理增多", "骨质增生", "骨质疏松",
                            "间隙变窄", "透亮度增高", "钙化灶", "积液", "气液平面", "结石影", "软组织肿胀",
                            "骨折线", "生理曲度变直", "边缘毛糙"};
    const QStringList degrees{"", "，较前吸收", "，较前进展", "，请结合临床", "，建议复查", "，未见明显异常"};
    const QStringList categories{"胸部 肺", "胸部 心脏", "脊柱", "骨关节", "腹部", "头颅", "结论", "建议"};
    ModADOconnect::Transaction tx;
    if (tx.Begun().ErrorNumber() != 0) return false;
    for (int i = 0; i < terms; ++i) {
        const QString name = places[i % places.size()] + signs[(i / places.size()) % signs.size()] +
                             degrees[(i / (places.size() * signs.size())) % degrees.size()] +
                             (i >= places.size() * signs.size() * degrees.size() ? QString::number(i) : QString());
        const QueryResult r = ModADOconnect::ExecuteSql("insert into zymc (name, fl) values (?, ?)",
                                                        {name, categories[i % categories.size()]});
        if (r.ErrorNumber() != 0) return false;
    }
    return tx.Commit().ErrorNumber() == 0;
}

// One character typed into the box, as the input method commits it.
void keystroke(QWidget* box, const QString& ch) {
    QInputMethodEvent commit;
    commit.setCommitString(ch);
    QCoreApplication::sendEvent(box, &commit);
}
}

int main(int argc, char** argv) {
    Bench::OffscreenUnlessDisplay();
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOptions({{"terms", "Vocabulary terms to add.", "n", "10000"},
                  {"runs", "Timed runs of each measurement.", "n", "21"}});
    p.process(app);
    const int terms = p.value("terms").toInt();
    const int runs = std::max(3, p.value("runs").toInt());

    QTemporaryDir tmp;
    const QString folder = tmp.path();
    const QString dbPath = folder + "/data.mdb";
    if (!Bench::MakeProgramFolder(folder)) return 1;
    MsgBoxTest::Install();
    Mmain::LoadTheme();
    Mmain::CurrentUserName = QStringLiteral("系统管理员");
    for (auto& r : Mmain::UserRights) r = true;
    if (!fillVocabulary(terms)) {
        std::printf("could not fill the vocabulary\n");
        return 1;
    }

    DataRecord& f = DataRecord::Get();
    f.SetEditFieldsEnabled(true);
    f.Show();
    QCoreApplication::processEvents();
    ThemedTextArea* box = f.Text15();
    box->setFocus();
    QCoreApplication::processEvents();

    const QString capped = QStringLiteral(
        "select name from zymc where name like ?1 escape '\\' or fl like ?1 escape '\\' order by id limit %1")
                               .arg(DataRecord::SuggestionLimit);
    const QString whole = QStringLiteral("select * from zymc where name like ?1 or fl like ?1 order by id");

    const QueryResult all = ModADOconnect::OpenQuery("select count(*) from zymc");
    std::printf("vocabulary: %d terms added, %lld in all; median of %d runs, warm cache\n\n", terms,
                all.HasData() ? all.Data()->At(0, 0).toLongLong() : -1LL, runs);
    struct Case {
        const char* title;
        QString ch;
    };
    const Case cases[] = {{"common (影)", QStringLiteral("影")},
                          {"some (钙)", QStringLiteral("钙")},
                          {"few (跟)", QStringLiteral("跟")},
                          {"none (龘)", QStringLiteral("龘")}};

    // The first keystroke of the run makes the labels it needs.
    {
        box->SetText(QString());
        QElapsedTimer t;
        t.start();
        keystroke(box, cases[0].ch);
        std::printf("first keystroke, making %d labels: %.2f ms\n\n", f.SuggestionLabelCount, t.nsecsElapsed() / 1e6);
    }
    const Bench::BareDb bareDb(dbPath);
    bool met = true;
    for (const Case& c : cases) {
        std::vector<double> typed, painted, bare, bareWhole;
        int shown = 0, rows = 0, wholeRows = 0;
        // Each timed keystroke follows one of another character, so that the
        // labels change their captions and places as they do while typing.
        const QString before = &c == &cases[0] ? cases[1].ch : cases[0].ch;
        for (int i = 0; i < runs + 1; ++i) {
            box->SetText(QString());
            keystroke(box, before);
            box->SetText(QString());
            QCoreApplication::processEvents();
            QElapsedTimer t;
            t.start();
            keystroke(box, c.ch);
            const double ms = t.nsecsElapsed() / 1e6;
            f.Piczymc()->repaint();
            const double withPaint = t.nsecsElapsed() / 1e6;
            shown = 0;
            for (int k = 0; k < f.SuggestionLabelCount; ++k) shown += f.Labelzych(k)->Caption().isEmpty() ? 0 : 1;
            const QString pattern = QLatin1Char('%') + c.ch + QLatin1Char('%');
            const double b = bareDb.Query(capped, {pattern}, &rows);
            const double bw = bareDb.Query(whole, {pattern}, &wholeRows);
            if (i > 0) typed.push_back(ms), painted.push_back(withPaint), bare.push_back(b), bareWhole.push_back(bw);
        }
        const double tm = Bench::Median(typed), pm = Bench::Median(painted);
        const double bm = Bench::Median(bare), bwm = Bench::Median(bareWhole);
        // What the user sees is the panel repainted: that is the figure
        // measured against the bare query.
        const double ratio = pm / bm;
        met = met && ratio <= 2.0;
        std::printf("%s: %d suggestions shown, %d terms match\n", c.title, shown, wholeRows);
        std::printf("  keystroke to panel repainted         %8.3f ms\n", pm);
        std::printf("  bare sqlite3, same statement         %8.3f ms (%d rows)\n", bm, rows);
        std::printf("  ratio %.2f (target <= 2)\n", ratio);
        std::printf("  keystroke to panel laid out, unpainted %6.3f ms (ratio %.2f)\n", tm, tm / bm);
        std::printf("  bare sqlite3, every match, no limit  %8.3f ms\n\n", bwm);
    }
    std::printf("%s\n", met ? "all within the target" : "NOT within the target");
    f.SetEditFieldsEnabled(false);
    f.ButtnSave()->setEnabled(false);
    f.Unload();
    return 0;
}
