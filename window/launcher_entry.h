// The program's entry in the desktop's task bar or dock, on which desktops
// that offer it show a run's progress: KDE Plasma's task manager and the
// docks follow the signal com.canonical.Unity.LauncherEntry.Update on the
// session bus. Without a session bus nothing is sent.
#pragma once

#include <QVariantMap>

class LauncherEntry {
public:
    // Shows a bar on the entry, `fraction` (0 to 1) of it full.
    void Show(double fraction);
    // Takes the bar away, if one is shown.
    void Hide();

private:
    static void Update(const QVariantMap& properties);

    bool shown_ = false;
};
