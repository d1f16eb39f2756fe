#pragma once
// Answers the next modal dialog of a given type that the code under test shows, as a user would
// (answerNextDialog), or acts on it once when it shows (onNextDialog).
//
// The watch reacts to the dialog's show event rather than polling with a timer: the 3D view
// repaints continuously, and under load that stream of posted paint requests can hold timers off
// for as long as the dialog is open. The answer is posted again until the dialog has closed (a file
// dialog's folder view loads on a thread of its own and may still change the typed name as it
// arrives). The watch ends when the returned record is dropped, so a dialog that never came cannot
// leak the watch into a later test.
#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

// What the answered dialog showed.
struct DialogWatch {
    bool answered = false;
    QString title;
    QString text;        // a message box's text
    QStringList filters; // a file dialog's name filters
    QPointer<QObject> watcher;
    QPointer<QWidget> dialog; // the dialog once it has been shown
    // Stops waiting for a dialog (for a call that was expected to show none).
    void disarm() {
        if (watcher) watcher->deleteLater();
    }
};

template <typename D> class NextDialogAnswer : public QObject {
public:
    // With `repeat`, the answer is posted again until the dialog has closed; without, it runs once.
    NextDialogAnswer(std::weak_ptr<DialogWatch> watch, std::function<void(D*, DialogWatch&)> answer,
                     bool repeat = true)
        : watch_(std::move(watch)), answer_(std::move(answer)), repeat_(repeat) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || dialog_) return false;
        auto* dialog = qobject_cast<D*>(watched);
        if (!dialog) return false;
        qApp->removeEventFilter(this);
        const std::shared_ptr<DialogWatch> watch = watch_.lock();
        if (!watch) {
            deleteLater();
            return false;
        }
        dialog_ = dialog;
        watch->dialog = dialog;
        watch->answered = true;
        watch->title = dialog->windowTitle();
        postAnswer();
        return false;
    }

private:
    void postAnswer() {
        QMetaObject::invokeMethod(
            this,
            [this] {
                const std::shared_ptr<DialogWatch> watch = watch_.lock();
                if (!watch || !dialog_ || !dialog_->isVisible()) {
                    deleteLater();
                    return;
                }
                answer_(dialog_, *watch);
                if (repeat_)
                    postAnswer();
                else
                    deleteLater();
            },
            Qt::QueuedConnection);
    }

    std::weak_ptr<DialogWatch> watch_;
    std::function<void(D*, DialogWatch&)> answer_;
    bool repeat_ = true;
    QPointer<D> dialog_;
};

template <typename D>
std::shared_ptr<DialogWatch> answerNextDialog(std::function<void(D*, DialogWatch&)> answer) {
    auto watch = std::make_shared<DialogWatch>();
    watch->watcher = new NextDialogAnswer<D>(watch, std::move(answer));
    return watch;
}

// Runs `act` once on the next dialog of type D, just after it is shown (for a modal dialog, inside its
// own event loop), without answering it.
template <typename D> std::shared_ptr<DialogWatch> onNextDialog(std::function<void(D*, DialogWatch&)> act) {
    auto watch = std::make_shared<DialogWatch>();
    watch->watcher = new NextDialogAnswer<D>(watch, std::move(act), false);
    return watch;
}

// Picks `path` in the next file dialog and accepts, or cancels when `path` is empty.
inline std::shared_ptr<DialogWatch> answerNextFileDialog(const QString& path) {
    return answerNextDialog<QFileDialog>([path](QFileDialog* dialog, DialogWatch& watch) {
        watch.filters = dialog->nameFilters();
        if (path.isEmpty()) {
            dialog->reject();
        } else {
            dialog->selectFile(path);
            static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, as Save does
        }
    });
}

// Clicks `button` in the next message box.
inline std::shared_ptr<DialogWatch> answerNextMessageBox(QMessageBox::StandardButton button) {
    return answerNextDialog<QMessageBox>([button](QMessageBox* box, DialogWatch& watch) {
        watch.text = box->text();
        if (QAbstractButton* target = box->button(button)) target->click();
    });
}
