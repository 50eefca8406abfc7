#include "window/launcher_entry.h"

#include <QDBusConnection>
#include <QDBusMessage>

void LauncherEntry::Show(double fraction) {
    Update({{QStringLiteral("progress"), fraction}, {QStringLiteral("progress-visible"), true}});
    shown_ = true;
}

void LauncherEntry::Hide() {
    if (!shown_) return;
    Update({{QStringLiteral("progress-visible"), false}});
    shown_ = false;
}

// An object of the program's own sends the signal, and the desktop finds the
// entry by the desktop entry named in it. The session bus is looked for at
// the first update, once a run lasts, so the program's start never waits for
// it; Qt keeps the connection, or the lack of one, for the updates after.
void LauncherEntry::Update(const QVariantMap& properties) {
    QDBusMessage update =
        QDBusMessage::createSignal(QStringLiteral("/org/tamsel/Tamsel"),
                                   QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    update << QStringLiteral("application://" TAMSEL_APPLICATION_ID ".desktop") << properties;
    QDBusConnection::sessionBus().send(update);
}
