#include "core/Startup.h"
#include "core/ModADOconnect.h"
#include "core/ModCreateDNS.h"
#include "core/Mmain.h"
#include "core/login.h"
#include "platform/app.h"
#include "platform/forms.h"
#include "platform/msgbox.h"
#include "platform/singleinstance.h"
#include <QApplication>
#include <memory>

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
