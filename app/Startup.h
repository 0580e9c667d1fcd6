#pragma once

#include <QString>

#include <functional>
#include <memory>

class QIcon;
class QLocale;
class QObject;
class QTranslator;
class QWidget;
class Updater;

// The program's own single-instance identifier; the window's caption too.
inline const QString updaterIdentifier = QStringLiteral("Quorvex Update");

// A window that lives beside the updater for the run (the demo's bench); made once the updater
// exists, destroyed before it.
using CompanionFactory = std::function<std::unique_ptr<QWidget>(Updater& updater)>;

// What a start hands to the instance that runs: its first argument, made absolute when it names a
// file, since the running instance has a folder of its own; empty without arguments.
QString handedOverArgument(int argc, char** argv);
// Opens in `window`, as a package, each argument a later start hands over through `source` (the
// application or its instance channel: whatever has the signal messageReceived(QString)).
void openHandedOverArguments(QObject& source, Updater& window);

// "Tahoma" 8 points for every widget that sets no font of its own.
void setApplicationFont();

// Loads the window's translation into `language`; false where there is none (English, say).
bool loadTranslation(QTranslator& translator, const QLocale& language);

// The program's icon, in every size it is drawn in.
QIcon applicationIcon();

// The whole life of the program: single instance, font, main window, event loop. Returns the
// process's exit status, always 0.
int runUpdaterApplication(int argc, char** argv, const QString& identifier, const CompanionFactory& companion = {});
