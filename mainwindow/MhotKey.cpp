/*
 * Queues an announced study's id in list mode 2 and keeps the time of its first notice, so a
 * repeated notice does not lengthen the retry period.
 */
#include "mainwindow/MhotKey.h"
#include "core/Mmain.h"
#include "mainwindow/frmMain.h"

namespace MhotKey {
int64_t MainWindowProc(uint32_t uMsg, int64_t wParam, int64_t) {
    if (uMsg == WM_NEW_STUDY && Mmain::MainListMode == 2) {
        frmMain& f = frmMain::Get();
        const QString id = QString::number(wParam);
        PendingPatientUids = PendingPatientUids.isEmpty() ? id : PendingPatientUids + "|" + id;
        if (!f.PendingSince.contains(id)) f.PendingSince.insert(id, f.FeedClock.elapsed());
        f.StartFeedTimer();
    }
    return 0;
}
}
