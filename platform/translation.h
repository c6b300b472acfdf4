#pragma once

// Qt's own dialogs and buttons (file, folder, font and colour dialogs, the
// standard buttons of message boxes) speak Chinese: both programs install
// Qt's Chinese translation before their first window. True when it loaded.
namespace Translation {
bool InstallQtChinese();
}
