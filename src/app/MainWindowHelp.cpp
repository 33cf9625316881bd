// The help menu, the links of the window, the About dialog and the update check.
#include "app/MainWindow.h"

namespace pagewell {

void TMainForm::connectHelpCommands()
{
}

void TMainForm::startUpdateCheck()
{
}

} // namespace pagewell
