// Answers a modal dialog from a timer, the way a person would, while the
// click that opened it waits for it to close.
#pragma once

#include <functional>

#include <QApplication>
#include <QTimer>

namespace tamsel::testing {

// Calls `answer` once, on the first modal dialog of type Dialog that shows
// up while this object lives.
template <class Dialog>
class OnModal {
public:
    explicit OnModal(std::function<void(Dialog&)> answer) {
        QObject::connect(&poll_, &QTimer::timeout, [this, answer = std::move(answer)] {
            auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            poll_.stop();
            shown_ = true;
            answer(*dialog);
        });
        poll_.start(5);
    }

    bool Shown() const { return shown_; }

private:
    QTimer poll_;
    bool shown_ = false;
};

}  // namespace tamsel::testing
