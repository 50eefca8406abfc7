// Records the progress that programs put on their task bar entries: the
// signals com.canonical.Unity.LauncherEntry.Update on the session bus, heard
// through a connection of its own, as a dock would hear them.
#pragma once

#include <vector>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace tamsel::testing {

class LauncherSignals final : public QObject {
    Q_OBJECT

public:
    struct Update {
        QString path;  // of the sending object
        QString signature;
        QString application;
        QVariantMap properties;
    };

    LauncherSignals() {
        bus_.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                     QStringLiteral("Update"), this, SLOT(Record(QDBusMessage)));
    }
    ~LauncherSignals() override { QDBusConnection::disconnectFromBus(bus_.name()); }

    bool IsConnected() const { return bus_.isConnected(); }
    const std::vector<Update>& updates() const { return updates_; }

private slots:
    void Record(const QDBusMessage& message) {
        const QVariantList arguments = message.arguments();
        updates_.push_back({message.path(), message.signature(), arguments.value(0).toString(),
                            qdbus_cast<QVariantMap>(arguments.value(1))});
    }

private:
    QDBusConnection bus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("dock"));
    std::vector<Update> updates_;
};

}  // namespace tamsel::testing
