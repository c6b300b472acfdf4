#include "core/Startup.h"
#include "core/DatabaseUpdateWindow.h"
#include "core/ModADOconnect.h"
#include "core/ModCreateDNS.h"
#include "core/Mmain.h"
#include "core/Modini.h"
#include "core/login.h"
#include "platform/app.h"
#include "platform/forms.h"
#include "platform/msgbox.h"
#include "platform/singleinstance.h"
#include "platform/storageaside.h"
#include "platform/storagepaths.h"
#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <memory>

// The delivered schema is built into the program; naming its resource here
// keeps the linker from leaving it out of a static library.
static void initSchemaResource() { Q_INIT_RESOURCE(schema); }

namespace Startup {
namespace {
std::unique_ptr<SingleInstance> g_guard;
QString g_guardKey;

// A copy of the program is the program file in its folder; the lock is
// keyed on it.
bool isOnlyCopy() {
    const QString key = App::File("kelvora");
    if (!g_guard || g_guardKey != key) {
        g_guard = std::make_unique<SingleInstance>(key);
        g_guardKey = key;
    }
    return g_guard->TryAcquire();
}
}

QString OpenErrorText(int number, const QString& description) {
    return QStringLiteral("实时错误 '%1':").arg(number) + "\r\n\r\n" + description;
}

QStringList AddMissingIndexes() {
    initSchemaResource();
    QFile f(QStringLiteral(":/db/schema.sql"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QString schema = QString::fromUtf8(f.readAll());
    schema.remove(QRegularExpression(QStringLiteral("--[^\n]*")));
    QSet<QString> present;
    const QueryResult have = ModADOconnect::OpenQuery(QStringLiteral("select name from sqlite_master where type='index'"));
    if (have.ErrorNumber() == 0)
        for (Recordset& r = *have.Data(); !r.Eof(); r.MoveNext()) present.insert(r.Text(0).toLower());
    static const QRegularExpression create(QStringLiteral("^\\s*CREATE\\s+INDEX\\s+(\\w+)(.*)$"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    QList<QRegularExpressionMatch> missing;
    for (const QString& statement : schema.split(u';')) {
        const QRegularExpressionMatch m = create.match(statement);
        if (m.hasMatch() && !present.contains(m.captured(1).toLower())) missing << m;
    }
    QStringList made;
    if (missing.isEmpty()) return made;
    // An index of a table of many years takes seconds to make, and no form
    // shows yet: a window says what is going on, and stays drawn while each
    // statement runs or waits for another workstation making the same
    // indexes (its window shows meanwhile too).
    std::unique_ptr<DatabaseUpdateWindow> window;
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        window = std::make_unique<DatabaseUpdateWindow>(int(missing.size()));
        window->show();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // Long enough for another workstation to make them all.
        ModADOconnect::SetStatementPump(
            [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }, 120000);
    }
    for (const QRegularExpressionMatch& m : std::as_const(missing)) {
        // Another copy of the program may make it meanwhile.
        const QString sql = QStringLiteral("CREATE INDEX IF NOT EXISTS ") + m.captured(1) + m.captured(2);
        const QueryResult r = ModADOconnect::ExecuteSql(sql);
        if (r.ErrorNumber() == 0) made << m.captured(1);
        // Held elsewhere past the wait: the others would wait as long in vain.
        if (ModADOconnect::IsBusyRefusal(r)) break;
        if (window) {
            window->SetDone(window->Done() + 1);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    }
    if (window) {
        ModADOconnect::SetStatementPump({});
        QApplication::restoreOverrideCursor();
        window->hide();
    }
    return made;
}

void ReportOpenError(const DbOpenError& e) {
    MsgBox(OpenErrorText(e.Number, e.Description), vb::vbCritical, QStringLiteral("Kelvora"));
}

void EndProgram(int exitCode) {
    if (QCoreApplication::instance()) QCoreApplication::exit(exitCode);
}

Outcome Begin() {
    if (!isOnlyCopy()) {
        MsgBox(QStringLiteral("此程式已经在执行中！"), vb::vbCritical, QStringLiteral("对不起"));
        return AlreadyRunning;
    }
    ModCreateDNS::CreateDsn(QStringLiteral("Zolvent"), App::File("data.mdb"));
    try {
        ModADOconnect::OpenConnection();
    } catch (const DbOpenError& e) {
        ReportOpenError(e);
        return NoDatabase;
    }
    Mmain::LoadTheme();
    Mmain::LoadHospitalName();
    Mmain::LoadListIndex();
    // After the theme, which the window of a long update is drawn in.
    AddMissingIndexes();
    // The files that a study delete ending half-way left aside go back or go.
    const QString dir = Modini::ReadIni("input", "dir", "", Modini::IniPath()).trimmed();
    if (!dir.isEmpty())
        ReceivedFiles::SettleSetAside(ModADOconnect::DatabasePath(), ReceivedFiles::ReceiveFolderPath(dir));
    login::Get().Show();
    return Started;
}

int Main() {
    // The program ends when its last form unloads, not when a window
    // closes: message boxes before the first form and a form unloaded
    // while another is about to show must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    Form::SetOnLastFormUnloaded([] { EndProgram(0); });
    switch (Begin()) {
    case Started: break;
    case AlreadyRunning: return 0;
    case NoDatabase: return 1;
    }
    const int code = QApplication::exec();
    ModADOconnect::CloseConnection();
    ReleaseGuard();
    return code;
}

void ReleaseGuard() {
    if (g_guard) g_guard->Release();
    g_guard.reset();
    g_guardKey.clear();
}
}
