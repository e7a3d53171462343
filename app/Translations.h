// Qt's own texts (the standard file dialogs, message-box buttons, context
// menus of text fields) in the program's language, whatever the system
// locale: the operator reads Chinese everywhere in the window.
#pragma once

class QCoreApplication;

// Installs Qt's Chinese translations on `app`; false when they are not
// installed (Qt's English texts stay then).
bool InstallQtTranslations(QCoreApplication& app);
