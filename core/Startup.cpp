#include "core/Startup.h"
#include "core/ModADOconnect.h"
#include "core/ModCreateDNS.h"
#include "core/Mmain.h"
#include "platform/app.h"
#include "platform/msgbox.h"
#include <QApplication>

namespace Startup {
int Main() {
    ModCreateDNS::CreateDsn("Zolvent", App::File("data.mdb"));
    try {
        ModADOconnect::OpenConnection();
    } catch (const DbOpenError& e) {
        MsgBox(QString::number(e.Number) + "\n" + e.Description, vb::vbCritical);
        return 1;
    }
    Mmain::LoadTheme();
    Mmain::LoadHospitalName();
    Mmain::LoadListIndex();
    return 0;
}
}
