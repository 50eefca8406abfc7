/*
 * Installs on a path box an event filter that the box owns. A drag is accepted while it carries a
 * local file, and a drop puts that file's path in the box. Every other event, or a drag without a
 * file, returns false and so goes on to the box's own handling.
 */
#include "window/file_drop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {

// The local path of the first file a drag carries; empty when it carries
// none (text, or an address that is no local file).
QString DroppedPath(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return {};
    const QList<QUrl> urls = data->urls();
    // Only the first address counts; toLocalFile gives an empty string for one that is not a file
    // address.
    return urls.isEmpty() ? QString() : urls.first().toLocalFile();
}

class FileDropFilter final : public QObject {
public:
    explicit FileDropFilter(QLineEdit* box) : QObject(box), box_(box) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove:
                return AcceptIfFile(static_cast<QDropEvent*>(event));
            case QEvent::Drop:
                return Take(static_cast<QDropEvent*>(event));
            default:
                return QObject::eventFilter(watched, event);
        }
    }

private:
    static bool AcceptIfFile(QDropEvent* event) {
        if (DroppedPath(event->mimeData()).isEmpty()) return false;
        event->acceptProposedAction();
        return true;
    }

    bool Take(QDropEvent* event) {
        const QString path = DroppedPath(event->mimeData());
        if (path.isEmpty()) return false;
        box_->setText(path);
        event->acceptProposedAction();
        return true;
    }

    QLineEdit* box_;
};

}  // namespace

void AcceptFileDrops(QLineEdit* box) {
    box->setAcceptDrops(true);
    box->installEventFilter(new FileDropFilter(box));
}
