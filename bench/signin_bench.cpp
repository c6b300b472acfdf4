// Sign-in benchmark: how long the sign-in form takes to refuse a code, for a
// code that does not exist and for existing users with each kind of stored
// password, so that the times can be compared: a refusal should take the
// same time whether the code exists or not. The median of the runs, each one
// click of the sign-in button.
//
//   signin_bench [--runs N]
#include "bench/support.h"
#include "core/UserPassword.h"
#include "core/login.h"
#include "platform/themedtextbox.h"
#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv) {
    Bench::OffscreenUnlessDisplay();
    QApplication app(argc, argv);
    int runs = 21;
    const QStringList args = app.arguments();
    if (const qsizetype i = args.indexOf("--runs"); i >= 0 && i + 1 < args.size()) runs = args[i + 1].toInt();
    QTemporaryDir dir;
    if (!dir.isValid() || !Bench::MakeProgramFolder(dir.path())) return 1;
    MsgBoxTest::Install([](const MsgBoxRecord& r) { return MsgBoxTest::DefaultAnswer(r.Buttons); });

    struct Case {
        const char* name;
        const char* code;
        QVariant stored;  // invalid: no such user
    };
    const QString hash = UserPassword::Stored("Secret1").toString();
    QString bigCount = hash;
    bigCount.replace(QStringLiteral("$%1$").arg(UserPassword::Iterations), "$9999999$");
    const QList<Case> cases{
        {"unknown code", "nobody", QVariant()},
        {"hash, wrong password", "hashed", hash},
        {"Null, a password typed", "nopw", QVariant(QMetaType::fromType<QString>())},
        {"clear, wrong password", "clear", QString("Secret1")},
        {"tagged, count 9999999", "bigcount", bigCount},
    };
    for (const Case& c : cases)
        if (c.stored.isValid())
            ModADOconnect::ExecuteSql("insert into user values (?, 'bench', ?, 1, 0, 0, 0, 0, 0, 0, 0)",
                                      {QString(c.code), c.stored});

    login& f = login::Get();
    std::printf("median of %d refused sign-ins, typed \"Secret2\"\n\n%-28s %10s\n", runs, "case", "ms");
    for (const Case& c : cases) {
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            f.Text1()->SetText(c.code);
            f.Text2()->SetText("Secret2");
            ms.push_back(Bench::TimeMs([&] { f.buttonlogin_Click(); }));
        }
        std::printf("%-28s %10.2f\n", c.name, Bench::Median(ms));
    }
    f.Unload();
    return 0;
}
